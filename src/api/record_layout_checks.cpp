// The layouts the public header promises, checked where the library is compiled: a record header
// and the statistics block are 48 bytes each, every field at the offset its comment gives, with
// no padding, so that hosts may memcpy them. tests/c/record_layout_test.c checks the same from C.
#include <cstddef>
#include <cstdint>

#include "wexlor/wexlor.h"

namespace {

static_assert(sizeof(WexlorStatus) == 4, "WexlorStatus is a 32-bit integer");

static_assert(sizeof(WexlorRecordHeader) == WEXLOR_RECORD_HEADER_SIZE,
              "the record header struct is the 48 bytes that open a record");
static_assert(offsetof(WexlorRecordHeader, reserved0) == 0, "reserved0 at offset 0");
static_assert(offsetof(WexlorRecordHeader, recordLength) == 4, "recordLength at offset 4");
static_assert(offsetof(WexlorRecordHeader, recordType) == 8, "recordType at offset 8");
static_assert(offsetof(WexlorRecordHeader, reserved12) == 12, "reserved12 at offset 12");
static_assert(offsetof(WexlorRecordHeader, timestamp) == 16, "timestamp at offset 16");
static_assert(offsetof(WexlorRecordHeader, reserved24) == 24, "reserved24 at offset 24");
static_assert(offsetof(WexlorRecordHeader, frameKind) == 32, "frameKind at offset 32");
static_assert(offsetof(WexlorRecordHeader, dataLength) == 36, "dataLength at offset 36");
static_assert(offsetof(WexlorRecordHeader, recordFlags) == 40, "recordFlags at offset 40");
static_assert(offsetof(WexlorRecordHeader, reserved44) == 44, "reserved44 at offset 44");

static_assert(sizeof(WexlorStatistics) == 48, "the statistics are six 64-bit counters");
static_assert(offsetof(WexlorStatistics, receivedFrames) == 0, "receivedFrames at offset 0");
static_assert(offsetof(WexlorStatistics, collatedFrames) == 8, "collatedFrames at offset 8");
static_assert(offsetof(WexlorStatistics, collatedBytes) == 16, "collatedBytes at offset 16");
static_assert(offsetof(WexlorStatistics, queuedFrames) == 24, "queuedFrames at offset 24");
static_assert(offsetof(WexlorStatistics, queuedBytes) == 32, "queuedBytes at offset 32");
static_assert(offsetof(WexlorStatistics, availableFrames) == 40, "availableFrames at offset 40");

}  // namespace
