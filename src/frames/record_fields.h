// Where each field of the 48-byte record header lies, in bytes from the record's first byte.
// Every field is little-endian. The offsets are those of WexlorRecordHeader, which the checks
// below hold them to, so that the record format is spelled out here once.
#pragma once

#include <cstddef>

#include "wexlor/wexlor.h"

namespace wexlor::record_field {

inline constexpr std::size_t kReserved0 = 0;
inline constexpr std::size_t kRecordLength = 4;
inline constexpr std::size_t kRecordType = 8;
inline constexpr std::size_t kReserved12 = 12;
inline constexpr std::size_t kTimestamp = 16;   // 64 bits
inline constexpr std::size_t kReserved24 = 24;  // 64 bits
inline constexpr std::size_t kFrameKind = 32;
inline constexpr std::size_t kDataLength = 36;
inline constexpr std::size_t kRecordFlags = 40;
inline constexpr std::size_t kReserved44 = 44;

static_assert(offsetof(WexlorRecordHeader, reserved0) == kReserved0);
static_assert(offsetof(WexlorRecordHeader, recordLength) == kRecordLength);
static_assert(offsetof(WexlorRecordHeader, recordType) == kRecordType);
static_assert(offsetof(WexlorRecordHeader, reserved12) == kReserved12);
static_assert(offsetof(WexlorRecordHeader, timestamp) == kTimestamp);
static_assert(offsetof(WexlorRecordHeader, reserved24) == kReserved24);
static_assert(offsetof(WexlorRecordHeader, frameKind) == kFrameKind);
static_assert(offsetof(WexlorRecordHeader, dataLength) == kDataLength);
static_assert(offsetof(WexlorRecordHeader, recordFlags) == kRecordFlags);
static_assert(offsetof(WexlorRecordHeader, reserved44) == kReserved44);
static_assert(sizeof(WexlorRecordHeader) == WEXLOR_RECORD_HEADER_SIZE);

}  // namespace wexlor::record_field
