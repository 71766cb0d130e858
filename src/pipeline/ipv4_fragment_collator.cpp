#include "pipeline/ipv4_fragment_collator.h"

#include "frames/ip_view.h"

namespace wexlor {

CollationOutcome Ipv4FragmentCollator::offer(const RecordView& record, RecordArena& arena,
                                             OutputQueue& queue, uint64_t window) {
    const uint64_t recordNumber = beginOffer(window, arena);
    const IpView ip = ipViewOf(record);
    // The protocol is the IPv4 header's own, not one looked up past an Authentication Header.
    // An AH covers the whole datagram and is fragmented with it: only the first fragment starts
    // with the AH, the others carry protocol 51 in front of plain payload bytes, and the offsets
    // count the AH's bytes. Looking past it would take the first fragment and pass (or misread)
    // the others, so the datagram could never complete and its first fragment would be held
    // until the reset discarded it. Fragments of such datagrams are queued as they come.
    const uint64_t headerSize = ip.ipv4HeaderSize();
    if (headerSize == 0 || ip.ipv4Protocol() != kIpProtocolUdp || !ip.isFragment() ||
        ip.dontFragment()) {
        return CollationOutcome::kPassed;
    }
    const IpFragmentKey key{ip.ipv4Identification(), ip.ipv4SourceWord(), ip.ipv4DestinationWord(),
                            kIpProtocolUdp};
    PieceOffer piece;
    piece.offset = ip.fragmentOffset();
    // Counted from the end of the IPv4 header, where the fragment offsets count from, and
    // without the fill of a minimum-size frame.
    piece.payloadLength = static_cast<uint32_t>(ip.ipv4FragmentPayloadLength());
    piece.payloadStart = static_cast<uint32_t>(ip.l3() + headerSize - record.start);
    piece.last = !ip.moreFragments();
    collate(key, piece, record, recordNumber, arena, queue);
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
