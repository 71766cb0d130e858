/*
 * Keeps whole records in a byte ring and their offsets and sizes in a ring of slots, so no record
 * is split across the arena's end. insert copies records in until the input, the slots or the
 * arena space run out; get copies the oldest out while more than the low watermark are held, or
 * regardless of it once an end-of-stream record is in.
 */
#include "copy_limit.h"

#include <cstddef>
#include <cstring>

#include "builders/bytes.h"

namespace wexlor::bench {

using builders::getLe32;

CopyLimit::CopyLimit(uint64_t lowWatermark, uint64_t arenaBytes, uint64_t maxRecords)
    : lowWatermark_(lowWatermark), arena_(arenaBytes), slots_(maxRecords) {
    // Touch every page once, so that the first run does not pay for faulting them in.
    std::memset(arena_.data(), 0, arena_.size());
}

WexlorStatus CopyLimit::insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream,
                               uint64_t* consumed) {
    *endOfStream = 0;
    *consumed = 0;
    // The first insert after an end of stream starts afresh and drops records not yet retrieved.
    if (endOfStream_) {
        count_ = firstSlot_ = writeOffset_ = readOffset_ = 0;
        endOfStream_ = false;
    }
    uint64_t at = 0;
    while (size - at >= WEXLOR_RECORD_HEADER_SIZE) {
        const uint64_t recordSize =
            uint64_t{getLe32(buffer + at + offsetof(WexlorRecordHeader, recordLength))} +
            WEXLOR_RECORD_LENGTH_OFFSET;
        if (recordSize > size - at) return WEXLOR_INVALID_RECORD;
        if (count_ == slots_.size()) return WEXLOR_QUEUE_FULL;
        // The arena is a ring of whole records: one that does not fit before its end starts
        // again at the front, if the oldest record has left room there.
        uint64_t offset = writeOffset_;
        // With records held, equal offsets mean no room, not an empty arena: in 100 bytes with the
        // oldest at 40 and the writer at 90, a 40-byte record wraps to 0 and leaves both at 40.
        const bool writerBehind = count_ != 0 && writeOffset_ <= readOffset_;
        if (writerBehind) {
            if (offset + recordSize > readOffset_) return WEXLOR_QUEUE_FULL;
        } else if (offset + recordSize > arena_.size()) {
            offset = 0;
            if (count_ != 0 && recordSize > readOffset_) return WEXLOR_QUEUE_FULL;
        }
        std::memcpy(arena_.data() + offset, buffer + at, recordSize);
        slots_[(firstSlot_ + count_) % slots_.size()] = Slot{offset, recordSize};
        // get leaves readOffset_ stale when it empties the queue, so the next record in sets it.
        if (count_ == 0) readOffset_ = offset;
        ++count_;
        writeOffset_ = offset + recordSize;
        at += recordSize;
        *consumed = at;
        if (getLe32(buffer + at - recordSize + offsetof(WexlorRecordHeader, recordType)) ==
            WEXLOR_END_OF_STREAM_TYPE) {
            endOfStream_ = true;
            *endOfStream = 1;
            break;
        }
    }
    return WEXLOR_OK;
}

WexlorStatus CopyLimit::get(uint8_t* buffer, uint64_t size, uint64_t* written) {
    if (count_ < lowWatermark_ && !endOfStream_) return WEXLOR_BELOW_LOW_WATERMARK;
    // Signed because an end of stream lets this go negative: 3 held against a watermark of 10
    // gives -7.
    int64_t allowance = static_cast<int64_t>(count_ - lowWatermark_);
    uint64_t taken = 0;
    while (count_ != 0 && (allowance > 0 || endOfStream_)) {
        const Slot slot = slots_[firstSlot_];
        if (slot.size > size - taken) break;
        std::memcpy(buffer + taken, arena_.data() + slot.offset, slot.size);
        taken += slot.size;
        firstSlot_ = (firstSlot_ + 1) % slots_.size();
        --count_;
        --allowance;
        if (count_ != 0) readOffset_ = slots_[firstSlot_].offset;
    }
    *written = taken;
    return WEXLOR_OK;
}

}  // namespace wexlor::bench
