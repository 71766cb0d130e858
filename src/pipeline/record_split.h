// Splitting a caller's buffer into records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/frame_layout.h"
#include "frames/frame_record_header.h"
#include "frames/ip_view.h"

namespace wexlor {

// One record of a buffer as the split sees it. Only its header has been read.
struct RecordView {
    const uint8_t* start = nullptr;  // first byte of the record
    FrameRecordHeader header;
    uint64_t size = 0;          // recordLength + 8
    bool withinBuffer = false;  // all `size` bytes lie inside the buffer

    // The record's own lengths can be trusted: its header and frame bytes fit in its span.
    // An end-of-stream record needs room for its header only.
    bool lengthsAgree() const noexcept {
        const uint64_t needed = header.isEndOfStream()
                                    ? uint64_t{WEXLOR_RECORD_HEADER_SIZE}
                                    : uint64_t{WEXLOR_RECORD_HEADER_SIZE} + header.dataLength;
        return size >= needed;
    }
    // The bytes of a frame record that are kept: its header and frame bytes, not what trails
    // them in its span.
    std::size_t storedLength() const noexcept {
        return std::size_t{WEXLOR_RECORD_HEADER_SIZE} + header.dataLength;
    }
};

// The header queries over the frame of a record whose frame bytes lie in the buffer.
inline IpView ipViewOf(const RecordView& record) noexcept {
    const uint8_t* const frame = record.start + kRecordHeaderSize;
    const uint32_t length = record.header.dataLength;
    const bool fcs = record.header.hasFcs();
    return IpView(frame, length, fcs, locateLayer3(frame, length, fcs, false));
}

// Walks the records of a buffer in order: a record begins wherever at least 48 bytes remain,
// and the next one recordLength + 8 bytes later. A tail of 1 to 47 bytes is no record. The walk
// stops behind a record that reaches or runs past the end, and behind a record shorter than its
// own header (recordLength < 40), whose successor cannot be located. Of a record that runs past
// the end only its header, which lies inside the buffer, is read.
class RecordSplit {
public:
    RecordSplit(const uint8_t* buffer, uint64_t bufferSize) noexcept
        : buffer_(buffer), size_(bufferSize) {}

    // Fills record with the next record and returns true, or returns false at the end.
    bool next(RecordView& record) noexcept {
        if (offset_ >= size_ || size_ - offset_ < WEXLOR_RECORD_HEADER_SIZE) return false;
        record.start = buffer_ + offset_;
        record.header = FrameRecordHeader::readFrom(record.start);
        record.size = record.header.recordSize();
        const uint64_t remaining = size_ - offset_;
        record.withinBuffer = record.size <= remaining;
        // A record shorter than its own header leaves the next record's position unknown (it
        // would begin inside this header), so the walk ends with it.
        const bool nextKnown = record.withinBuffer && record.size >= WEXLOR_RECORD_HEADER_SIZE;
        offset_ = nextKnown ? offset_ + record.size : size_;
        return true;
    }

private:
    const uint8_t* buffer_;
    uint64_t size_;
    uint64_t offset_ = 0;
};

inline RecordSplit splitRecords(const uint8_t* buffer, uint64_t bufferSize) noexcept {
    return RecordSplit(buffer, bufferSize);
}

}  // namespace wexlor
