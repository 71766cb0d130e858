// The 48-byte header that opens every input and output record.
#pragma once

#include <cstdint>

#include "frames/byte_order.h"
#include "frames/record_fields.h"
#include "wexlor/wexlor.h"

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

struct FrameRecordHeader {
    uint32_t reserved0 = 0;
    uint32_t recordLength = 0;
    uint32_t recordType = 0;
    uint32_t reserved12 = 0;
    uint64_t timestamp = 0;
    uint64_t reserved24 = 0;
    uint32_t frameKind = 0;
    uint32_t dataLength = 0;
    uint32_t recordFlags = 0;
    uint32_t reserved44 = 0;

    // Reads the 48 little-endian header bytes at p.
    static FrameRecordHeader readFrom(const uint8_t* p) noexcept {
        FrameRecordHeader h;
        h.reserved0 = loadLittleEndian32(p + record_field::kReserved0);
        h.recordLength = loadLittleEndian32(p + record_field::kRecordLength);
        h.recordType = loadLittleEndian32(p + record_field::kRecordType);
        h.reserved12 = loadLittleEndian32(p + record_field::kReserved12);
        h.timestamp = loadLittleEndian64(p + record_field::kTimestamp);
        h.reserved24 = loadLittleEndian64(p + record_field::kReserved24);
        h.frameKind = loadLittleEndian32(p + record_field::kFrameKind);
        h.dataLength = loadLittleEndian32(p + record_field::kDataLength);
        h.recordFlags = loadLittleEndian32(p + record_field::kRecordFlags);
        h.reserved44 = loadLittleEndian32(p + record_field::kReserved44);
        return h;
    }
    // Writes the header as 48 little-endian bytes at p.
    void writeTo(uint8_t* p) const noexcept {
        storeLittleEndian32(p + record_field::kReserved0, reserved0);
        storeLittleEndian32(p + record_field::kRecordLength, recordLength);
        storeLittleEndian32(p + record_field::kRecordType, recordType);
        storeLittleEndian32(p + record_field::kReserved12, reserved12);
        storeLittleEndian64(p + record_field::kTimestamp, timestamp);
        storeLittleEndian64(p + record_field::kReserved24, reserved24);
        storeLittleEndian32(p + record_field::kFrameKind, frameKind);
        storeLittleEndian32(p + record_field::kDataLength, dataLength);
        storeLittleEndian32(p + record_field::kRecordFlags, recordFlags);
        storeLittleEndian32(p + record_field::kReserved44, reserved44);
    }

    // The bytes the whole record spans: recordLength + 8, never overflowing.
    uint64_t recordSize() const noexcept {
        return uint64_t{recordLength} + WEXLOR_RECORD_LENGTH_OFFSET;
    }
    bool isEndOfStream() const noexcept { return recordType == WEXLOR_END_OF_STREAM_TYPE; }
    bool hasFcs() const noexcept { return frameKind != WEXLOR_FRAME_KIND_WITHOUT_FCS; }
};

}  // namespace wexlor
