// A Wexlor handle for tests, driven through the C interface.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support/output_records.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {

struct InsertResult {
    WexlorStatus status = -1;
    uint64_t consumed = 0;
    uint8_t endOfStream = 0;
};

struct GetResult {
    WexlorStatus status = -1;
    std::vector<OutputRecord> records;
    uint64_t written = 0;
};

class Handle {
public:
    Handle(uint64_t low, uint64_t high, uint32_t mode) {
        EXPECT_EQ(Wexlor_CreateHandle(&handle_, low, high, mode), WEXLOR_OK);
    }
    ~Handle() {
        if (handle_ != nullptr) Wexlor_DestroyHandle(&handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    WexlorHandle* raw() const { return handle_; }

    InsertResult insert(const builders::Bytes& buffer) {
        InsertResult r;
        r.status =
            Wexlor_InsertFrames(handle_, buffer.data(), buffer.size(), &r.endOfStream, &r.consumed);
        return r;
    }

    // Retrieves into a buffer of bufferSize bytes and parses what was written.
    GetResult get(uint64_t bufferSize = 1 << 20, bool singleRecord = false) {
        GetResult r;
        std::vector<uint8_t> buffer(bufferSize);
        r.status =
            Wexlor_GetFrames(handle_, buffer.data(), bufferSize, singleRecord ? 1 : 0, &r.written);
        if (r.status == WEXLOR_OK) r.records = parseRecords(buffer.data(), r.written);
        return r;
    }

    WexlorStatistics statistics() const {
        WexlorStatistics s{};
        EXPECT_EQ(Wexlor_GetStatistics(handle_, &s), WEXLOR_OK);
        return s;
    }

private:
    WexlorHandle* handle_ = nullptr;
};

// Timestamps of records, in order, for compact comparisons.
inline std::vector<uint64_t> timestampsOf(const std::vector<OutputRecord>& records) {
    std::vector<uint64_t> out;
    for (const OutputRecord& r : records) out.push_back(r.header.timestamp);
    return out;
}

// The tag byte that frameRecord() puts in each frame (frame byte 14).
inline std::vector<int> tagsOf(const std::vector<OutputRecord>& records) {
    std::vector<int> out;
    for (const OutputRecord& r : records) out.push_back(r.frame.size() > 14 ? r.frame[14] : -1);
    return out;
}

}  // namespace wexlor::test
