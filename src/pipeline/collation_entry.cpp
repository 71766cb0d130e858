#include "pipeline/collation_entry.h"

namespace wexlor {

void CollationEntry::restart(uint16_t newInstanceId) noexcept {
    pieces.clear();
    bytesReceived = 0;
    bytesExpected = 0;
    instanceId = newInstanceId;
}

void addPiece(CollationEntry& entry, uint32_t offset, uint64_t payloadLength,
              std::unique_ptr<EthernetContainer>& frame) {
    auto [slot, inserted] = entry.pieces.try_emplace(offset);  // the only step that can throw
    if (!inserted) entry.bytesReceived -= slot->second.payloadLength;
    entry.bytesReceived += payloadLength;
    if (offset != 0) frame->addRecordFlags(kContinuationFlag);
    slot->second.frame = std::move(frame);
    slot->second.payloadLength = payloadLength;
}

bool completesWith(const CollationEntry& entry, uint32_t offset, uint64_t payloadLength,
                   bool lastPiece) noexcept {
    const auto stored = entry.pieces.find(offset);
    const uint64_t replaced = stored != entry.pieces.end() ? stored->second.payloadLength : 0;
    const uint64_t received = entry.bytesReceived - replaced + payloadLength;
    const uint64_t expected = lastPiece ? uint64_t{offset} + payloadLength : entry.bytesExpected;
    return received == expected;
}

void emitPieces(CollationEntry& entry, CompletedFrames& completed) {
    if (entry.pieces.empty()) return;
    completed.reserve(entry.pieces.size());
    const uint64_t key = entry.pieces.begin()->second.frame->timestamp();
    for (auto& [offset, piece] : entry.pieces) completed.insert(key, piece.frame);
    entry.pieces.clear();
}

}  // namespace wexlor
