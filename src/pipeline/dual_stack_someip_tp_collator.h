// Collation of SOME/IP-TP segments over IPv4 and IPv6 (mode 1 with WEXLOR_COLLATE_IPV6): as
// SomeIpTpSegments collates them over IPv4, and over IPv6 when the UDP header stands directly
// behind the fixed IPv6 header (or behind one Authentication Header, as over IPv4). Both versions
// share one table and one expiry, and the IP version is part of the key, so their messages never
// mix.
#pragma once

#include "frames/byte_order.h"
#include "frames/ip_view.h"
#include "frames/someip_header.h"
#include "pipeline/collation_outcome.h"
#include "pipeline/dual_stack_tp_segment_key.h"
#include "pipeline/group_collator.h"
#include "pipeline/record_split.h"
#include "pipeline/someip_tp_collator.h"

namespace wexlor {

// What makes a record a segment of a SOME/IP-TP message over IPv4 or IPv6.
struct DualStackSomeIpTpSegments {
    using Key = DualStackTpSegmentKey;

    // As SomeIpTpSegments::read, with segments over IPv6 UDP taken too. Extension headers in
    // front of the UDP header (other than one AH), and IPv6 fragments, hold no UDP header that
    // is read: such frames are passed.
    static CollationOutcome read(const RecordView& record, Key& key, PieceOffer& piece) noexcept;
};

using DualStackSomeIpTpCollator = GroupCollator<DualStackSomeIpTpSegments>;

[[gnu::always_inline]] inline CollationOutcome DualStackSomeIpTpSegments::read(
    const RecordView& record, Key& key, PieceOffer& piece) noexcept {
    const IpView ip = ipViewOf(record);
    SomeIpHeader first;
    const uint8_t* udp = nullptr;
    const CollationOutcome outcome = SomeIpTpSegments::readSegment(record, ip, first, udp, piece);
    if (outcome != CollationOutcome::kTaken) return outcome;
    const uint64_t messageKey =
        TpSegmentKey::makeMessageKey(first.serviceId, first.methodId, first.clientId);
    const uint16_t sourcePort = loadBigEndian16(udp);
    if (ip.isIpv4()) {
        key = DualStackTpSegmentKey(TpSegmentKey{messageKey, ip.ipv4DestinationWord(),
                                                 ip.ipv4SourceWord(), sourcePort, first.sessionId});
    } else {
        // A UDP header was found, so the whole fixed IPv6 header is there.
        key = DualStackTpSegmentKey(messageKey, ip.ipv6Destination(), ip.ipv6Source(), sourcePort,
                                    first.sessionId);
    }
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
