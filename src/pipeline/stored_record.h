// A record as the arena holds it: its 48-byte header followed by its dataLength frame bytes,
// exactly as it arrived. These read the few header fields the pipeline needs, in place, where
// WexlorRecordHeader places them (its layout is the record's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/byte_order.h"
#include "pipeline/collation_policy.h"
#include "pipeline/record_arena.h"
#include "wexlor/wexlor.h"

namespace wexlor {

inline uint64_t timestampOf(const uint8_t* record) noexcept {
    return loadLittleEndian64(record + offsetof(WexlorRecordHeader, timestamp));
}
// The record's span, recordLength + 8.
inline uint64_t spanOf(const uint8_t* record) noexcept {
    return uint64_t{loadLittleEndian32(record + offsetof(WexlorRecordHeader, recordLength))} +
           WEXLOR_RECORD_LENGTH_OFFSET;
}
// The bytes kept of a frame record: header and frame bytes.
inline std::size_t storedLength(const uint8_t* record) noexcept {
    return std::size_t{WEXLOR_RECORD_HEADER_SIZE} +
           loadLittleEndian32(record + offsetof(WexlorRecordHeader, dataLength));
}
// Stands for the end-of-stream record in the queue: its header is kept by the stream, not in
// the arena, since nothing of it is reproduced but its header and up to 8 zero bytes.
inline constexpr RecordRef kEndOfStreamRef{UINT32_MAX, 0};
// Whether a queued reference stands for the end-of-stream record rather than a stored one.
inline bool isEndOfStream(const RecordRef& record) noexcept {
    return record.chunk == kEndOfStreamRef.chunk;
}

// Writes the bits of recordFlags that the every-frame option owns: WEXLOR_CONTINUATION_FLAG
// clear and the verdict in WEXLOR_VERDICT_MASK. The other bits stay as they came.
inline void writeOwnedFlags(uint8_t* record, Verdict verdict) noexcept {
    // The field is little-endian: the continuation flag lies in its first byte, the verdict in
    // the low half of its second.
    record[offsetof(WexlorRecordHeader, recordFlags)] &=
        static_cast<uint8_t>(~WEXLOR_CONTINUATION_FLAG);
    uint8_t& second = record[offsetof(WexlorRecordHeader, recordFlags) + 1];
    second = static_cast<uint8_t>((second & 0xF0) |
                                  ((static_cast<uint32_t>(verdict) & WEXLOR_VERDICT_MASK) >> 8));
}

// Adds WEXLOR_CONTINUATION_FLAG to the record's recordFlags.
inline void markContinuation(uint8_t* record) noexcept {
    // The flag lies in the field's low byte, which is its first: the field is little-endian.
    record[offsetof(WexlorRecordHeader, recordFlags)] |= WEXLOR_CONTINUATION_FLAG;
}

}  // namespace wexlor
