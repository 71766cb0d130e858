// Building input records and Ethernet frames for tests (the builders in tests/builders), and
// reading output records back.
#pragma once

#include <cstdint>
#include <vector>

#include "builders/bytes.h"
#include "builders/ethernet_frame.h"
#include "builders/frame_record.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {

using Bytes = builders::Bytes;

using builders::append;
using builders::appendBe16;
using builders::appendBe32;
using builders::concat;
using builders::endOfStreamRecord;
using builders::ethernetFrame;
using builders::frameRecord;
using builders::makeRecord;
using builders::recordOfSpan;
using builders::RecordSpec;

// One record as it came out of Wexlor_GetFrames.
struct OutputRecord {
    WexlorRecordHeader header{};
    Bytes frame;        // dataLength bytes behind the header, as far as the span holds them
    uint64_t span = 0;  // recordLength + 8
};

// Splits bytes written by Wexlor_GetFrames into records; fails the test on a malformed run.
std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size);

}  // namespace wexlor::test
