#include "kept_frames.h"

#include <algorithm>
#include <cstring>

#include "wexlor/wexlor_record.h"

namespace wexlor_cli {

KeptFrames::Chunk& KeptFrames::chunkFor(std::size_t span) {
    if (!chunks_.empty() && chunks_.back().capacity - chunks_.back().used >= span) {
        return chunks_.back();
    }
    Chunk chunk;
    if (!spare_.empty() && spare_.back().capacity >= span) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    } else {
        chunk.capacity = span > kChunkBytes ? span : kChunkBytes;
        chunk.bytes.reset(new uint8_t[chunk.capacity]);
    }
    chunk.used = 0;
    chunk.live = 0;
    chunks_.push_back(std::move(chunk));
    return chunks_.back();
}

void KeptFrames::offered(const uint8_t* record, const WexlorRecordHeader& header,
                         uint64_t position) {
    const uint64_t arrival = header.reserved24;
    const bool reference = source_ != nullptr && position != RecordBatch::kNoPosition;
    const std::size_t span = reference ? WEXLOR_RECORD_HEADER_SIZE + 8
                                       : static_cast<std::size_t>(WexlorRecord_Span(&header));
    if (slots_.empty()) firstSlot_ = arrival;
    if (arrival != firstSlot_ + slots_.size()) return;  // arrival numbers rise one by one
    Chunk& chunk = chunkFor(span);
    uint8_t* kept = chunk.bytes.get() + chunk.used;
    if (reference) {
        std::memcpy(kept, record, WEXLOR_RECORD_HEADER_SIZE);
        std::memcpy(kept + WEXLOR_RECORD_HEADER_SIZE, &position, sizeof position);
    } else {
        std::memcpy(kept, record, span);
    }
    Slot slot;
    slot.reference = reference;
    slot.chunk = firstChunk_ + chunks_.size() - 1;
    slot.offset = static_cast<uint32_t>(chunk.used);
    slot.span = static_cast<uint32_t>(span);
    slot.live = true;
    chunk.used += span;
    ++chunk.live;
    chunk.lastArrival = arrival;
    slots_.push_back(slot);
    ++inFlight_;
    trim(arrival);
}

KeptFrames::Slot* KeptFrames::slotOf(uint64_t arrival) {
    if (arrival < firstSlot_ || arrival - firstSlot_ >= slots_.size()) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(arrival - firstSlot_)];
    return slot.live ? &slot : nullptr;
}

std::vector<uint8_t> KeptFrames::copyOf(const Slot& slot) const {
    const uint8_t* bytes = chunks_[static_cast<std::size_t>(slot.chunk - firstChunk_)].bytes.get();
    return std::vector<uint8_t>(bytes + slot.offset, bytes + slot.offset + slot.span);
}

void KeptFrames::forget(Slot& slot) {
    slot.live = false;
    --chunks_[static_cast<std::size_t>(slot.chunk - firstChunk_)].live;
    --inFlight_;
}

std::vector<uint8_t> KeptFrames::recordOf(bool reference, std::vector<uint8_t> kept) const {
    if (!reference) return kept;
    uint64_t position = 0;
    std::memcpy(&position, kept.data() + WEXLOR_RECORD_HEADER_SIZE, sizeof position);
    return source_->reread(WexlorRecord_ReadHeader(kept.data()), position);
}

void KeptFrames::noteRefused(uint64_t arrival, std::vector<uint8_t> record) {
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
    refused_.push_back({header.timestamp, arrival, std::move(record)});
}

void KeptFrames::refused(uint64_t arrival) {
    if (Slot* slot = slotOf(arrival)) {
        std::vector<uint8_t> record = recordOf(slot->reference, copyOf(*slot));
        forget(*slot);
        noteRefused(arrival, std::move(record));
    } else {
        const auto moved = moved_.find(arrival);
        if (moved == moved_.end()) return;
        std::vector<uint8_t> record =
            recordOf(moved->second.reference, std::move(moved->second.bytes));
        moved_.erase(moved);
        --inFlight_;
        noteRefused(arrival, std::move(record));
    }
}

void KeptFrames::released(const uint8_t*, const WexlorRecordHeader& header) {
    const uint64_t arrival = header.reserved24;
    if (Slot* slot = slotOf(arrival)) {
        forget(*slot);
    } else if (moved_.erase(arrival) != 0) {
        --inFlight_;
    }
}

void KeptFrames::trim(uint64_t newestArrival) {
    while (chunks_.size() > 1) {
        Chunk& oldest = chunks_.front();
        const bool behind = newestArrival - oldest.lastArrival > window_;
        if (oldest.live != 0 && !behind) return;
        // Every slot of this chunk lies before the next chunk's first one.
        while (!slots_.empty() && slots_.front().chunk == firstChunk_) {
            Slot& slot = slots_.front();
            if (slot.live) moved_[firstSlot_] = {slot.reference, copyOf(slot)};
            slots_.pop_front();
            ++firstSlot_;
        }
        if (spare_.size() < 4) spare_.push_back(std::move(oldest));
        chunks_.pop_front();
        ++firstChunk_;
    }
}

std::vector<UnreleasedFrame> KeptFrames::takeRefused() {
    std::vector<UnreleasedFrame> refused = std::move(refused_);
    refused_.clear();
    return refused;
}

std::vector<UnreleasedFrame> KeptFrames::takeUnreleased() {
    std::vector<UnreleasedFrame> frames = takeRefused();
    for (uint64_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (!slot.live) continue;
        std::vector<uint8_t> record = recordOf(slot.reference, copyOf(slot));
        frames.push_back(
            {WexlorRecord_ReadHeader(record.data()).timestamp, firstSlot_ + i, std::move(record)});
    }
    for (auto& [arrival, moved] : moved_) {
        std::vector<uint8_t> record = recordOf(moved.reference, std::move(moved.bytes));
        frames.push_back(
            {WexlorRecord_ReadHeader(record.data()).timestamp, arrival, std::move(record)});
    }
    slots_.clear();
    moved_.clear();
    chunks_.clear();
    inFlight_ = 0;
    std::sort(frames.begin(), frames.end(), [](const UnreleasedFrame& a, const UnreleasedFrame& b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.arrival < b.arrival;
    });
    return frames;
}

}  // namespace wexlor_cli
