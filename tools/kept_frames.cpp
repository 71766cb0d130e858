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

void KeptFrames::offered(const uint8_t* record, const WexlorRecordHeader& header) {
    const uint64_t arrival = header.reserved24;
    const std::size_t span = static_cast<std::size_t>(WexlorRecord_Span(&header));
    if (slots_.empty()) firstSlot_ = arrival;
    if (arrival != firstSlot_ + slots_.size()) return;  // arrival numbers rise one by one
    Chunk& chunk = chunkFor(span);
    std::memcpy(chunk.bytes.get() + chunk.used, record, span);
    Slot slot;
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

void KeptFrames::refused(uint64_t arrival) {
    if (Slot* slot = slotOf(arrival)) {
        std::vector<uint8_t> record = copyOf(*slot);
        forget(*slot);
        const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
        refused_.push_back({header.timestamp, arrival, std::move(record)});
    } else if (moved_.count(arrival) != 0) {
        std::vector<uint8_t> record = std::move(moved_[arrival]);
        moved_.erase(arrival);
        --inFlight_;
        const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
        refused_.push_back({header.timestamp, arrival, std::move(record)});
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
            if (slot.live) moved_[firstSlot_] = copyOf(slot);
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
        if (!slots_[static_cast<std::size_t>(i)].live) continue;
        std::vector<uint8_t> record = copyOf(slots_[static_cast<std::size_t>(i)]);
        frames.push_back(
            {WexlorRecord_ReadHeader(record.data()).timestamp, firstSlot_ + i, std::move(record)});
    }
    for (auto& [arrival, record] : moved_) {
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
