// Collation of SOME/IP-TP segments over IPv4 and IPv6 (mode 1 with WEXLOR_COLLATE_IPV6): as
// SomeIpTpSegments collates them over IPv4, and over IPv6 when the UDP header stands directly
// behind the fixed IPv6 header (or behind one Authentication Header, as over IPv4). Both versions
// share one table and one expiry, and the IP version is part of the key, so their messages never
// mix.
#pragma once

#include "frames/byte_order.h"
#include "frames/ip_view.h"
#include "frames/someip_header.h"
#include "frames/someip_view.h"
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
    if (!ip.hasIpv6Header()) {
        // IPv4, and every frame without a whole IPv6 header, as the IPv4 collation reads them.
        TpSegmentKey ipv4;
        const CollationOutcome outcome = SomeIpTpSegments::read(record, ipv4, piece);
        if (outcome == CollationOutcome::kTaken) key = DualStackTpSegmentKey(ipv4);
        return outcome;
    }
    // The steps of SomeIpTpSegments::read over IPv6, which has no IPv4 fragment to pass first.
    SomeIpHeader first;
    uint64_t udpOffset = 0;
    switch (readSomeIpContent(ip, &first, &udpOffset)) {
        case SomeIpContent::kNoMessage:
            return CollationOutcome::kRefused;
        case SomeIpContent::kNoUdp:
        case SomeIpContent::kMalformed:
            return CollationOutcome::kPassed;
        case SomeIpContent::kMessages:
            break;
    }
    if (!first.isTpSegment()) return CollationOutcome::kPassed;
    const uint8_t* const udp = ip.l3() + udpOffset;
    key = DualStackTpSegmentKey(
        TpSegmentKey::makeMessageKey(first.serviceId, first.methodId, first.clientId),
        ip.ipv6Destination(), ip.ipv6Source(), loadBigEndian16(udp), first.sessionId);
    piece = segmentPieceOf(first, udp, record);
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
