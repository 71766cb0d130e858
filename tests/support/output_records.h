// Reading back the records that Wexlor_GetFrames wrote, for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "builders/bytes.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {

// One record as it came out of Wexlor_GetFrames.
struct OutputRecord {
    WexlorRecordHeader header{};
    builders::Bytes frame;  // dataLength bytes behind the header, as far as the span holds them
    uint64_t span = 0;      // recordLength + 8
};

// Splits bytes written by Wexlor_GetFrames into records; fails the test on a malformed run.
std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size);

}  // namespace wexlor::test
