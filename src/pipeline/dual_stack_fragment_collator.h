// Collation of IPv4 and IPv6 fragments (mode 3 with WEXLOR_COLLATE_IPV6): the fragment records
// of one UDP datagram of either version are held back until the payload of the whole datagram
// is present, then leave together, in offset order, under the timestamp of the lowest-offset
// fragment. Both versions share one table, one numbering of the records offered and so one
// expiry, and the IP version is part of the key, so their groups never mix.
#pragma once

#include "frames/ip_view.h"
#include "frames/ipv6_fragment_view.h"
#include "pipeline/collation_outcome.h"
#include "pipeline/dual_stack_fragment_key.h"
#include "pipeline/group_collator.h"
#include "pipeline/ipv4_fragment_collator.h"
#include "pipeline/record_split.h"

namespace wexlor {

// What makes a record a piece of an IPv4 or an IPv6 datagram.
struct DualStackFragments {
    using Key = DualStackFragmentKey;

    // IPv4 frames as Ipv4Fragments reads them. An IPv6 frame is taken when its Fragment header
    // names UDP and lies behind at most two Hop-by-Hop, Routing or Destination Options headers
    // within the packet that its Payload Length bounds (ipv6_fragment_view.h), and it is not an
    // atomic fragment; kPassed for every other record.
    static CollationOutcome read(const RecordView& record, Key& key, PieceOffer& piece) noexcept;
};

using DualStackFragmentCollator = GroupCollator<DualStackFragments>;

[[gnu::always_inline]] inline CollationOutcome DualStackFragments::read(
    const RecordView& record, Key& key, PieceOffer& piece) noexcept {
    const IpView ip = ipViewOf(record);
    if (ip.isIpv4()) {
        IpFragmentKey ipv4;
        const CollationOutcome outcome = Ipv4Fragments::readView(record, ip, ipv4, piece);
        if (outcome == CollationOutcome::kTaken) key = DualStackFragmentKey(ipv4);
        return outcome;
    }
    const Ipv6Fragment fragment = findIpv6Fragment(ip);
    // An atomic fragment is a whole datagram (RFC 6946): there is nothing to wait for.
    if (!fragment.found || fragment.atomic()) return CollationOutcome::kPassed;
    key = DualStackFragmentKey(ip.ipv6Source(), ip.ipv6Destination(), fragment.identification);
    piece.offset = fragment.offset;
    // Up to the end that the Payload Length gives: neither Ethernet fill nor the FCS.
    piece.payloadLength = fragment.payloadLength;
    piece.payloadStart = static_cast<uint32_t>(ip.l3() + fragment.payloadOffset - record.start);
    piece.last = !fragment.moreFragments;
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
