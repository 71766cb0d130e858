#include "pipeline/someip_tp_collator.h"

#include "frames/byte_order.h"
#include "frames/ip_view.h"
#include "frames/someip_view.h"

namespace wexlor {

CollationOutcome SomeIpTpCollator::offer(const RecordView& record, RecordArena& arena,
                                         OutputQueue& queue, uint64_t window) {
    const uint64_t recordNumber = beginOffer(window, arena);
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
    const TpSegmentKey key{
        TpSegmentKey::makeMessageKey(first.serviceId, first.methodId, first.clientId),
        ip.ipv4DestinationWord(), ip.ipv4SourceWord(), loadBigEndian16(udp), first.sessionId};
    PieceOffer piece;
    // The offset has 28 bits, so in bytes it still fits in 32.
    piece.offset = first.tpOffset * kSomeIpTpOffsetUnit;
    piece.payloadLength = first.length - kSomeIpLengthFieldEnd - kSomeIpTpHeaderSize;
    // Behind the UDP header, the message's header and its TP header; the message lies in the
    // frame, its payload with it.
    piece.payloadStart = static_cast<uint32_t>(udp + kUdpHeaderSize + kSomeIpHeaderSize +
                                               kSomeIpTpHeaderSize - record.start);
    piece.last = (first.tpFlags & kSomeIpTpMoreSegments) == 0;
    collate(key, piece, record, recordNumber, arena, queue);
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
