// Collation of IPv4 fragments (mode 3): the fragment records of one UDP datagram are held back
// until the payload of the whole datagram is present, then leave together, in offset order,
// under the timestamp of the lowest-offset fragment.
#pragma once

#include "frames/ip_view.h"
#include "pipeline/collation_outcome.h"
#include "pipeline/group_collator.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/record_split.h"

namespace wexlor {

// What makes a record a piece of an IPv4 datagram.
struct Ipv4Fragments {
    using Key = IpFragmentKey;

    // kTaken, with the key and the piece, when the record's frame is a fragment of an IPv4
    // datagram whose header names UDP and that does not have Don't Fragment set; kPassed for
    // every other record.
    static CollationOutcome read(const RecordView& record, Key& key, PieceOffer& piece) noexcept;
    // The same, with the record's frame already in view.
    static CollationOutcome readView(const RecordView& record, const IpView& ip, Key& key,
                                     PieceOffer& piece) noexcept;
};

using Ipv4FragmentCollator = GroupCollator<Ipv4Fragments>;

[[gnu::always_inline]] inline CollationOutcome Ipv4Fragments::read(const RecordView& record,
                                                                   Key& key,
                                                                   PieceOffer& piece) noexcept {
    return readView(record, ipViewOf(record), key, piece);
}

[[gnu::always_inline]] inline CollationOutcome Ipv4Fragments::readView(const RecordView& record,
                                                                       const IpView& ip, Key& key,
                                                                       PieceOffer& piece) noexcept {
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
    key = IpFragmentKey{ip.ipv4Identification(), ip.ipv4SourceWord(), ip.ipv4DestinationWord(),
                        kIpProtocolUdp};
    piece.offset = ip.fragmentOffset();
    // Counted from the end of the IPv4 header, where the fragment offsets count from, and
    // without the fill of a minimum-size frame.
    piece.payloadLength = static_cast<uint32_t>(ip.ipv4FragmentPayloadLength());
    piece.payloadStart = static_cast<uint32_t>(ip.l3() + headerSize - record.start);
    piece.last = !ip.moreFragments();
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
