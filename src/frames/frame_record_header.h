// The 48-byte header that opens every input and output record, as the library holds it: the
// public WexlorRecordHeader, read and written by the public record codec (wexlor_record.h), so
// that the layout and its reading are written once, with the questions the pipeline asks of it.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

namespace wexlor {

// The zero bytes behind the header of an end-of-stream record that comes out.
inline constexpr uint64_t kEndOfStreamZeroBytes =
    WEXLOR_END_OF_STREAM_OUTPUT_SIZE - WEXLOR_RECORD_HEADER_SIZE;

// The zero bytes an end-of-stream record of `span` bytes (at least its header) comes out with
// behind its header: 8, or fewer when the span is shorter. Nothing else of its span is written.
inline uint64_t endOfStreamZeroBytes(uint64_t span) noexcept {
    const uint64_t room = span - WEXLOR_RECORD_HEADER_SIZE;
    return room < kEndOfStreamZeroBytes ? room : kEndOfStreamZeroBytes;
}

struct FrameRecordHeader : WexlorRecordHeader {
    // Every field 0.
    FrameRecordHeader() noexcept : WexlorRecordHeader{} {}
    explicit FrameRecordHeader(const WexlorRecordHeader& header) noexcept
        : WexlorRecordHeader(header) {}

    // Reads the 48 little-endian header bytes at p.
    static FrameRecordHeader readFrom(const uint8_t* p) noexcept {
        return FrameRecordHeader(WexlorRecord_ReadHeader(p));
    }
    // Writes the header as 48 little-endian bytes at p.
    void writeTo(uint8_t* p) const noexcept { WexlorRecord_WriteHeader(p, this); }

    // The bytes the whole record spans: recordLength + 8, never overflowing.
    uint64_t recordSize() const noexcept { return WexlorRecord_Span(this); }
    bool isEndOfStream() const noexcept { return WexlorRecord_IsEndOfStream(this) != 0; }
    bool hasFcs() const noexcept { return frameKind != WEXLOR_FRAME_KIND_WITHOUT_FCS; }
};

}  // namespace wexlor
