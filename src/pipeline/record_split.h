// Splitting a caller's buffer into records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/frame_layout.h"
#include "frames/frame_record_header.h"
#include "frames/ip_view.h"
#include "wexlor/wexlor_record.h"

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

// Walks the records of a buffer by the rule of WexlorRecord_Next: a record begins wherever at
// least 48 bytes remain, and the next one recordLength + 8 bytes later; a tail of 1 to 47 bytes
// is no record. Where that walk stops at a record whose header lies in the buffer, insertion
// still sees it, and the split ends behind it: a record that runs past the end (withinBuffer is
// false; an end-of-stream record is taken even then, from its header alone) and a record
// shorter than its own header (recordLength < 40), whose successor cannot be located. Of a
// record that runs past the end only its header is read.
class RecordSplit {
public:
    RecordSplit(const uint8_t* buffer, uint64_t bufferSize) noexcept {
        WexlorRecord_Begin(&records_, buffer, bufferSize);
    }

    // Fills record with the next record and returns true, or returns false at the end.
    bool next(RecordView& record) noexcept {
        const int step = WexlorRecord_Next(&records_, &record.start, &record.header);
        record.size = record.header.recordSize();
        record.withinBuffer = true;
        return step == WEXLOR_RECORDS_NEXT || stopAt(step, record);
    }

private:
    // Where WexlorRecord_Next stops: hands out the record there when its header lies in the
    // buffer, and ends the split behind it.
    bool stopAt(int step, RecordView& record) noexcept {
        const bool headerInBuffer =
            records_.size - records_.offset >= uint64_t{WEXLOR_RECORD_HEADER_SIZE};
        records_.offset = records_.size;
        record.withinBuffer = step != WEXLOR_RECORDS_CUT;
        return step != WEXLOR_RECORDS_END && headerInBuffer;
    }

    WexlorRecordIterator records_;
};

}  // namespace wexlor
