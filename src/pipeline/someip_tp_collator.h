// Collation of SOME/IP-TP segments (mode 1): the segment records of one message are held back
// until the payload of the whole message is present, then leave together, in offset order,
// under the timestamp of the lowest-offset segment.
#pragma once

#include "frames/byte_order.h"
#include "frames/ip_view.h"
#include "frames/someip_view.h"
#include "pipeline/collation_outcome.h"
#include "pipeline/group_collator.h"
#include "pipeline/record_split.h"
#include "pipeline/tp_segment_key.h"

namespace wexlor {

// What makes a record a segment of a SOME/IP-TP message.
struct SomeIpTpSegments {
    using Key = TpSegmentKey;

    // Looks at the SOME/IP messages of the record's UDP payload: kTaken, with the key and the
    // piece, when it is an IPv4 UDP frame whose first message is a SOME/IP-TP segment; kRefused
    // for a UDP frame that holds no message at all (UDP Length of 8 or less, or a payload of 1 to
    // 15 bytes); kPassed for every other record, malformed SOME/IP data included. The Session ID
    // is part of the key, so the segments of two messages of one sender never mix, whatever
    // their order.
    static CollationOutcome read(const RecordView& record, Key& key, PieceOffer& piece) noexcept;
};

using SomeIpTpCollator = GroupCollator<SomeIpTpSegments>;

// The piece a segment is: its offset, its payload's length and place, and whether it is the
// message's last. `first` is the frame's first message, whose UDP header starts at `udp`; the
// message lies in the frame, its payload with it.
inline PieceOffer segmentPieceOf(const SomeIpHeader& first, const uint8_t* udp,
                                 const RecordView& record) noexcept {
    PieceOffer piece;
    // The offset has 28 bits, so in bytes it still fits in 32.
    piece.offset = first.tpOffset * kSomeIpTpOffsetUnit;
    piece.payloadLength = first.length - kSomeIpLengthFieldEnd - kSomeIpTpHeaderSize;
    // Behind the UDP header, the message's header and its TP header.
    piece.payloadStart = static_cast<uint32_t>(udp + kUdpHeaderSize + kSomeIpHeaderSize +
                                               kSomeIpTpHeaderSize - record.start);
    piece.last = (first.tpFlags & kSomeIpTpMoreSegments) == 0;
    return piece;
}

[[gnu::always_inline]] inline CollationOutcome SomeIpTpSegments::read(const RecordView& record,
                                                                      Key& key,
                                                                      PieceOffer& piece) noexcept {
    const IpView ip = ipViewOf(record);
    // A later fragment of an IPv4 datagram starts with the datagram's data, not with a UDP
    // header, so it holds no SOME/IP message to read; it is queued as it came. (The first
    // fragment's UDP Length claims more than the frame holds, so it passes as malformed.)
    if (ip.fragmentOffset() != 0) return CollationOutcome::kPassed;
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
    // Only the first message decides, and only segments carried over IPv4 UDP are collated.
    if (!ip.isIpv4() || !first.isTpSegment()) return CollationOutcome::kPassed;

    const uint8_t* const udp = ip.l3() + udpOffset;
    key = TpSegmentKey{
        TpSegmentKey::makeMessageKey(first.serviceId, first.methodId, first.clientId),
        ip.ipv4DestinationWord(), ip.ipv4SourceWord(), loadBigEndian16(udp), first.sessionId};
    piece = segmentPieceOf(first, udp, record);
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
