/*
 * Holds on to offered records until they are known to have come out, so that those that never do
 * can still be written. Each gets a slot in arrival order, holding either a position in the source
 * or a place in a memory chunk. A release or refusal ends the slot, trim clears the front and
 * moves long-held records to moved_, and takeUnreleased collects the rest. Slots and chunks are
 * found by subtracting firstSlot_ or firstChunk_, so both counters must advance with each removal
 * from the front.
 */
#include "kept_frames.h"

#include <algorithm>
#include <cstring>

#include "wexlor/wexlor_record.h"

namespace wexlor_cli {

// The result refers either to the frame's own bytes or to scratch, so it lasts only until the
// frame changes or scratch is used again.
const std::vector<uint8_t>& recordOf(const UnreleasedFrame& frame, RecordSource& source,
                                     std::vector<uint8_t>& scratch) {
    if (!frame.record.empty()) return frame.record;
    scratch = source.reread(frame.arrival, frame.timestamp, frame.position);
    return scratch;
}

// Returns a chunk with at least span free bytes in a row, as a record is never split. Only the
// newest chunk is tried; space left in older ones stays unused.
KeptFrames::Chunk& KeptFrames::chunkFor(std::size_t span) {
    if (!chunks_.empty() && chunks_.back().capacity - chunks_.back().used >= span) {
        return chunks_.back();
    }
    Chunk chunk;
    if (!spare_.empty() && spare_.back().capacity >= span) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    } else {
        // A record larger than kChunkBytes gets a chunk of exactly its own size.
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
    if (slots_.empty()) firstSlot_ = arrival;
    if (arrival != firstSlot_ + slots_.size()) return;  // arrival numbers rise one by one
    Slot slot;
    slot.timestamp = header.timestamp;
    slot.linkTag = header.reserved12;
    slot.live = true;
    // A record that can be read again costs only a slot; the bytes are copied when there is no
    // source or no position.
    if (source_ != nullptr && position != RecordBatch::kNoPosition) {
        slot.reference = true;
        slot.where = position;
    } else {
        const std::size_t span = static_cast<std::size_t>(WexlorRecord_Span(&header));
        Chunk& chunk = chunkFor(span);
        std::memcpy(chunk.bytes.get() + chunk.used, record, span);
        // Chunk numbers keep counting as old chunks leave, so this stays valid: with firstChunk_ 7
        // and 3 chunks, the newest is number 9, found at index 2.
        slot.where = firstChunk_ + chunks_.size() - 1;
        slot.offset = static_cast<uint32_t>(chunk.used);
        slot.span = static_cast<uint32_t>(span);
        chunk.used += span;
        ++chunk.live;
    }
    slots_.push_back(slot);
    trim(arrival);
}

KeptFrames::Slot* KeptFrames::slotOf(uint64_t arrival) {
    // The first test keeps the unsigned subtraction from wrapping for arrivals already trimmed.
    // With firstSlot_ 100 and 5 slots, 100 to 104 are in range.
    if (arrival < firstSlot_ || arrival - firstSlot_ >= slots_.size()) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(arrival - firstSlot_)];
    return slot.live ? &slot : nullptr;
}

// Ends the slot and returns its bytes. The copy is made before trim can recycle the chunk, whose
// live count has just dropped.
std::vector<uint8_t> KeptFrames::take(uint64_t arrival, Slot& slot) {
    slot.live = false;
    if (slot.reference) return source_->reread(arrival, slot.timestamp, slot.where);
    Chunk& chunk = chunks_[static_cast<std::size_t>(slot.where - firstChunk_)];
    --chunk.live;
    const uint8_t* bytes = chunk.bytes.get() + slot.offset;
    return std::vector<uint8_t>(bytes, bytes + slot.span);
}

std::vector<uint8_t> KeptFrames::take(uint64_t arrival, Moved& moved) {
    return moved.reference.live ? take(arrival, moved.reference) : std::move(moved.copy);
}

// The bytes are fetched at once, even for a reference, because the header is read from them. An
// arrival no longer held is ignored.
void KeptFrames::refused(uint64_t arrival) {
    std::vector<uint8_t> record;
    if (Slot* slot = slotOf(arrival)) {
        record = take(arrival, *slot);
    } else {
        const auto moved = moved_.find(arrival);
        if (moved == moved_.end()) return;
        record = take(arrival, moved->second);
        moved_.erase(moved);
    }
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
    refused_.push_back({header.timestamp, arrival, std::move(record), 0, header.reserved12});
}

void KeptFrames::released(const uint8_t*, const WexlorRecordHeader& header) {
    const uint64_t arrival = header.reserved24;
    if (Slot* slot = slotOf(arrival)) {
        slot->live = false;
        // Just the count drops; the memory is reclaimed by the next trim.
        if (!slot->reference) --chunks_[static_cast<std::size_t>(slot->where - firstChunk_)].live;
    } else if (!moved_.empty()) {
        moved_.erase(arrival);
    }
}

void KeptFrames::trim(uint64_t newestArrival) {
    // Records that came out leave the front at once; one kept longer than the window is moved
    // aside (read again or copied out of its chunk), as it may never come out.
    while (!slots_.empty() && (!slots_.front().live || newestArrival - firstSlot_ > window_)) {
        Slot& front = slots_.front();
        if (front.live && front.reference) {
            moved_[firstSlot_].reference = front;
        } else if (front.live) {
            moved_[firstSlot_].copy = take(firstSlot_, front);
        }
        slots_.pop_front();
        ++firstSlot_;
    }
    // The last chunk always stays, as chunkFor may still be filling it. Up to 4 emptied chunks are
    // kept for reuse, the others are freed.
    while (chunks_.size() > 1 && chunks_.front().live == 0) {
        if (spare_.size() < 4) spare_.push_back(std::move(chunks_.front()));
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
    // References go out with an empty record and their position, so recordOf reads them later, one
    // at a time, rather than all being loaded here.
    auto add = [&](uint64_t arrival, Slot& slot) {
        if (slot.reference) {
            frames.push_back({slot.timestamp, arrival, {}, slot.where, slot.linkTag});
        } else {
            frames.push_back({slot.timestamp, arrival, take(arrival, slot), 0, slot.linkTag});
        }
    };
    for (uint64_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.live) add(firstSlot_ + i, slot);
    }
    for (auto& [arrival, moved] : moved_) {
        if (moved.reference.live) {
            add(arrival, moved.reference);
        } else {
            const WexlorRecordHeader header = WexlorRecord_ReadHeader(moved.copy.data());
            frames.push_back(
                {header.timestamp, arrival, std::move(moved.copy), 0, header.reserved12});
        }
    }
    slots_.clear();
    moved_.clear();
    chunks_.clear();
    // Refused, slotted and moved frames were appended one group after another, so they need a
    // common order.
    std::sort(frames.begin(), frames.end(),
              [](const UnreleasedFrame& a, const UnreleasedFrame& b) { return a.key() < b.key(); });
    return frames;
}

}  // namespace wexlor_cli
