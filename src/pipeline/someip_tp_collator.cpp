#include "pipeline/someip_tp_collator.h"

#include <cassert>
#include <stdexcept>
#include <vector>

#include "api/preprocessing_context.h"
#include "pipeline/collation_step.h"

namespace wexlor {
namespace {

constexpr uint8_t kIpProtocolUdp = 17;

}  // namespace

bool collateTpSegment(PreprocessingContext& context, std::unique_ptr<EthernetContainer>& frame,
                      const SomeIpMessage& first) {
    assert(first.isTpSegment() && first.length >= kSomeIpLengthFieldEnd + kSomeIpTpHeaderSize);
    const TpSegmentKey key{
        TpSegmentKey::makeMessageKey(first.serviceId, first.methodId, first.clientId),
        frame->getIpv4DestinationAddress(), frame->getIpv4SourceAddress(),
        frame->getUdpSourcePort()};
    // The offset has 28 bits, so in bytes it still fits in 32.
    const uint32_t offset = first.tpOffset * kSomeIpTpOffsetUnit;
    const uint32_t payloadLength = first.length - kSomeIpLengthFieldEnd - kSomeIpTpHeaderSize;

    const bool lastSegment = (first.tpFlags & kSomeIpTpMoreSegments) == 0;

    // Room for the whole message is made before the frame is stored, so that once it is stored
    // nothing can fail: emitting moves the pieces into space that already exists. Otherwise a
    // complete message could be left in the table, where nothing would ever emit it.
    const auto reserveIfCompleting = [&](const CollationEntry& e) {
        if (!completesWith(e, offset, payloadLength, lastSegment)) return;
        const bool replaces = e.pieces.count(offset) != 0;
        context.tpCompletedFrames.reserve(e.pieces.size() + (replaces ? 0 : 1));
    };
    auto& table = context.tpSegmentTable;
    const auto [slot, inserted] = table.try_emplace(key);
    CollationEntry& entry = slot->second;
    if (inserted || entry.instanceId != first.sessionId) {
        // A new message under this key. Its first piece goes into an entry of its own, which
        // then replaces the old one and so discards what was collected for the previous
        // session; running out of memory on the way leaves the table and the frame untouched.
        CollationEntry next;
        next.restart(first.sessionId);
        try {
            reserveIfCompleting(next);
            addPiece(next, offset, payloadLength, frame);
        } catch (...) {
            if (inserted) table.erase(slot);
            throw;
        }
        entry = std::move(next);
    } else {
        reserveIfCompleting(entry);
        addPiece(entry, offset, payloadLength, frame);
    }

    if (lastSegment) {
        // Summed in 64 bits: a last segment at the top of the 32-bit offset range ends past
        // 4 GiB, and a wrapped sum would claim a small message that stray pieces could match.
        entry.bytesExpected = uint64_t{offset} + payloadLength;
    }
    if (!entry.isComplete()) return false;

    emitPieces(entry, context.tpCompletedFrames);
    // Removed, so that a sender that keeps its Session ID for the next message under the same
    // key has that message collated afresh.
    table.erase(slot);
    return true;
}

CollationOutcome offerSomeIpSegment(PreprocessingContext& context,
                                    std::unique_ptr<EthernetContainer>& frame) {
    // A later fragment of an IPv4 datagram starts with the datagram's data, not with a UDP
    // header, so it holds no SOME/IP message to read; it is queued as it came. (The first
    // fragment's UDP Length claims more than the frame holds, so it passes as malformed.)
    if (frame->getFragmentOffset() != 0) return CollationOutcome::kPassed;
    try {
        const std::vector<SomeIpMessage> messages = frame->getSomeIpMessages();
        if (messages.empty()) return CollationOutcome::kRefused;
        // Only the first message decides, and only segments carried over IPv4 UDP are collated.
        if (frame->getEtherType(true) != kEtherTypeIpv4 ||
            frame->getTransportProtocol(true) != kIpProtocolUdp ||
            !messages.front().isTpSegment()) {
            return CollationOutcome::kPassed;
        }
        if (collateTpSegment(context, frame, messages.front())) {
            context.drainCompletedFrames(context.tpCompletedFrames);
        }
        return CollationOutcome::kTaken;
    } catch (const std::runtime_error&) {
        // Not IP, not UDP, or malformed SOME/IP data: the frame is queued as it came. Only the
        // parsing and the protocol tests raise this; should the collator ever do so after
        // taking the frame, the frame is its and must not be queued as well.
        return frame != nullptr ? CollationOutcome::kPassed : CollationOutcome::kTaken;
    }
}

}  // namespace wexlor
