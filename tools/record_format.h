// The 48-byte record header in its little-endian wire form, read and written byte by byte so
// that the host works the same on any byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "wexlor/wexlor.h"

namespace wexlor_cli {

inline uint32_t loadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint64_t loadLittleEndian64(const uint8_t* bytes) {
    return static_cast<uint64_t>(loadLittleEndian32(bytes)) |
           static_cast<uint64_t>(loadLittleEndian32(bytes + 4)) << 32;
}

inline void storeLittleEndian32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void storeLittleEndian64(uint8_t* bytes, uint64_t value) {
    storeLittleEndian32(bytes, static_cast<uint32_t>(value));
    storeLittleEndian32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// On a little-endian host the header struct is the record's first 48 bytes (it has no padding),
// so one copy reads or writes it; elsewhere each field is assembled byte by byte.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
static_assert(sizeof(WexlorRecordHeader) == WEXLOR_RECORD_HEADER_SIZE,
              "the header struct has padding");

inline WexlorRecordHeader decodeRecordHeader(const uint8_t* bytes) {
    WexlorRecordHeader header{};
    if (kLittleEndianHost) {
        std::memcpy(&header, bytes, sizeof header);
        return header;
    }
    header.reserved0 = loadLittleEndian32(bytes + 0);
    header.recordLength = loadLittleEndian32(bytes + 4);
    header.recordType = loadLittleEndian32(bytes + 8);
    header.reserved12 = loadLittleEndian32(bytes + 12);
    header.timestamp = loadLittleEndian64(bytes + 16);
    header.reserved24 = loadLittleEndian64(bytes + 24);
    header.frameKind = loadLittleEndian32(bytes + 32);
    header.dataLength = loadLittleEndian32(bytes + 36);
    header.recordFlags = loadLittleEndian32(bytes + 40);
    header.reserved44 = loadLittleEndian32(bytes + 44);
    return header;
}

inline void encodeRecordHeader(const WexlorRecordHeader& header, uint8_t* bytes) {
    if (kLittleEndianHost) {
        std::memcpy(bytes, &header, sizeof header);
        return;
    }
    storeLittleEndian32(bytes + 0, header.reserved0);
    storeLittleEndian32(bytes + 4, header.recordLength);
    storeLittleEndian32(bytes + 8, header.recordType);
    storeLittleEndian32(bytes + 12, header.reserved12);
    storeLittleEndian64(bytes + 16, header.timestamp);
    storeLittleEndian64(bytes + 24, header.reserved24);
    storeLittleEndian32(bytes + 32, header.frameKind);
    storeLittleEndian32(bytes + 36, header.dataLength);
    storeLittleEndian32(bytes + 40, header.recordFlags);
    storeLittleEndian32(bytes + 44, header.reserved44);
}

// The bytes a record spans: recordLength + 8, in 64 bits.
inline uint64_t recordSpan(const WexlorRecordHeader& header) {
    return static_cast<uint64_t>(header.recordLength) + WEXLOR_RECORD_LENGTH_OFFSET;
}

inline bool isEndOfStream(const WexlorRecordHeader& header) {
    return header.recordType == WEXLOR_END_OF_STREAM_TYPE;
}

}  // namespace wexlor_cli
