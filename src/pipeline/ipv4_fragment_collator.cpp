#include "pipeline/ipv4_fragment_collator.h"

#include <cassert>

#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"
#include "pipeline/ipv4_fragment_key.h"

namespace wexlor {
namespace {

constexpr uint8_t kIpProtocolUdp = 17;

}  // namespace

bool collateIpv4Fragment(PreprocessingContext& context, std::unique_ptr<EthernetContainer>& frame) {
    assert(frame->getEtherType(true) == kEtherTypeIpv4 && frame->isFragment() &&
           !frame->isDontFragmentSet());
    // None of these throws for an IPv4 UDP frame: answering protocol 17 means that the whole
    // IPv4 header lies within the frame. The payload is counted from the end of the IPv4
    // header, where the fragment offsets count from, and without the fill of a minimum-size frame.
    const IpFragmentKey key{frame->getIpv4Identification(), frame->getIpv4SourceAddress(),
                            frame->getIpv4DestinationAddress(), kIpProtocolUdp};
    const uint64_t payloadLength = frame->getIpv4FragmentPayloadLength();
    const uint32_t offset = frame->getFragmentOffset();
    const bool lastFragment = !frame->isMoreFragmentsSet();

    auto& table = context.ipFragmentTable;
    const auto [slot, inserted] = table.try_emplace(key);
    CollationEntry& entry = slot->second;
    bool complete = false;
    try {
        if (inserted) entry.restart(key.identification);
        complete = completesWith(entry, offset, payloadLength, lastFragment);
        // Room for the whole group is made before the frame is stored, so that once it is
        // stored nothing can fail: emitting moves the pieces into space that already exists.
        if (complete) {
            const bool replaces = entry.pieces.count(offset) != 0;
            context.ipCompletedFrames.reserve(entry.pieces.size() + (replaces ? 0 : 1));
        }
        addPiece(entry, offset, payloadLength, frame);
    } catch (...) {
        // An entry made for this fragment alone must not stay behind empty.
        if (inserted) table.erase(slot);
        throw;
    }
    if (lastFragment) entry.bytesExpected = uint64_t{offset} + payloadLength;
    assert(complete == entry.isComplete());
    if (!complete) return false;

    emitPieces(entry, context.ipCompletedFrames);
    table.erase(slot);
    return true;
}

CollationOutcome offerIpv4Fragment(PreprocessingContext& context,
                                   std::unique_ptr<EthernetContainer>& frame) {
    // No test here can throw: the protocol is asked of IPv4 frames only, and a frame whose IPv4
    // header is not all there answers protocol 0 and no fragment, so it is queued unchanged.
    //
    // The protocol is the IPv4 header's own, not one looked up past an Authentication Header.
    // An AH covers the whole datagram and is fragmented with it: only the first fragment starts
    // with the AH, the others carry protocol 51 in front of plain payload bytes, and the offsets
    // count the AH's bytes. Looking past it would take the first fragment and pass (or misread)
    // the others, so the datagram could never complete and its first fragment would be held
    // until the reset discarded it. Fragments of such datagrams are queued as they come.
    if (frame->getEtherType(true) != kEtherTypeIpv4 ||
        frame->getTransportProtocol(false) != kIpProtocolUdp || !frame->isFragment() ||
        frame->isDontFragmentSet()) {
        return CollationOutcome::kPassed;
    }
    if (collateIpv4Fragment(context, frame)) {
        // On bad_alloc the group waits in ipCompletedFrames for the next drain; the frame is
        // already the collator's, so the record still counts as taken.
        context.drainCompletedFrames(context.ipCompletedFrames);
    }
    return CollationOutcome::kTaken;
}

}  // namespace wexlor
