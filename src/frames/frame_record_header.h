// The 48-byte header that opens every input and output record.
#pragma once

#include <cstdint>

#include "wexlor/wexlor.h"

namespace wexlor {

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
    static FrameRecordHeader readFrom(const uint8_t* p) noexcept;
    // Writes the header as 48 little-endian bytes at p.
    void writeTo(uint8_t* p) const noexcept;

    // The bytes the whole record spans: recordLength + 8, never overflowing.
    uint64_t recordSize() const noexcept { return uint64_t{recordLength} + kRecordLengthOffset; }
    bool isEndOfStream() const noexcept { return recordType == kEndOfStreamType; }
    bool hasFcs() const noexcept { return frameKind != kFrameKindWithoutFcs; }
};

}  // namespace wexlor
