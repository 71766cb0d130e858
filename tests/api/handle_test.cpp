// Creation, destruction, reset and statistics of handles through the C interface.
#include <gtest/gtest.h>

#include <cstring>

#include "builders/record.h"
#include "support/handle.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

// Drives the life of a handle through the C functions: creation from a table of arguments,
// destruction, a damaged first word, flushing, and the counters before and after records go in.
// Tests that watch the caller's pointer variable call the functions on a bare pointer, while the
// statistics tests and one flush test go through the Handle wrapper. Each test makes the handles
// it uses, so no state passes between tests. The address below is only compared, not dereferenced;
// being neither null nor a real handle, it shows whether a failed creation wrote to the variable.
WexlorHandle* const kSentinel = reinterpret_cast<WexlorHandle*>(0x1234);

struct CreateCase {
    const char* name;
    uint64_t low, high;
    uint32_t mode;
    WexlorStatus expected;
    bool handleNulled;  // *handleOut set to null (true) or left untouched (false); ignored on
                        // WEXLOR_OK
};

TEST(CreateHandle, ChecksWatermarksBeforeTheMode) {
    // The rows fix the order of the checks. With 5 and 0 the status names the high watermark, so
    // zero is tested before low is compared with high, as 5 > 0 would otherwise blame the low one.
    // With 0 and 0 the low watermark is named, so its zero test precedes both the high one and the
    // equality test.
    const CreateCase cases[] = {
        {"both watermarks 0", 0, 0, WEXLOR_MODE_TIME_ORDER, WEXLOR_INVALID_LOW_WATERMARK, false},
        {"high watermark 0", 5, 0, WEXLOR_MODE_TIME_ORDER, WEXLOR_INVALID_HIGH_WATERMARK, false},
        {"low above high", 5, 3, WEXLOR_MODE_TIME_ORDER, WEXLOR_INVALID_LOW_WATERMARK, false},
        {"equal watermarks", 5, 5, WEXLOR_MODE_TIME_ORDER, WEXLOR_WATERMARKS_EQUAL, false},
        {"watermarks tested before the mode", 0, 0, 9, WEXLOR_INVALID_LOW_WATERMARK, false},
        {"mode 0", 1, 2, 0, WEXLOR_INVALID_MODE, true},
        {"mode 5", 1, 2, 5, WEXLOR_INVALID_MODE, true},
        {"mode 1", 1, 2, WEXLOR_MODE_SOMEIP_TP, WEXLOR_OK, false},
        {"mode 2", 1, 2, WEXLOR_MODE_TIME_ORDER, WEXLOR_OK, false},
        {"mode 3", 1, 2, WEXLOR_MODE_IPV4_FRAGMENTS, WEXLOR_OK, false},
        {"mode 4", 1, 2, WEXLOR_MODE_TIME_ORDER_COMPAT, WEXLOR_OK, false},
        {"largest watermarks", UINT64_MAX - 1, UINT64_MAX, WEXLOR_MODE_TIME_ORDER, WEXLOR_OK,
         false},
    };
    for (const CreateCase& c : cases) {
        // Set anew for each row, so a pointer left by the previous row cannot pass for an
        // untouched variable.
        WexlorHandle* handle = kSentinel;
        EXPECT_EQ(Wexlor_CreateHandle(&handle, c.low, c.high, c.mode), c.expected) << c.name;
        if (c.expected == WEXLOR_OK) {
            // These two stop the test, because the destroy call below must not be handed null or
            // the made-up address.
            ASSERT_NE(handle, nullptr) << c.name;
            ASSERT_NE(handle, kSentinel) << c.name;
            EXPECT_EQ(Wexlor_DestroyHandle(&handle), WEXLOR_OK) << c.name;
        } else {
            EXPECT_EQ(handle, c.handleNulled ? nullptr : kSentinel) << c.name;
        }
    }
    // The other arguments are valid, so the status can only come from the null out-pointer.
    EXPECT_EQ(Wexlor_CreateHandle(nullptr, 1, 2, WEXLOR_MODE_TIME_ORDER), WEXLOR_INVALID_ARGUMENT);
}

TEST(DestroyHandle, RejectsNullAndClearsTheCallersVariable) {
    EXPECT_EQ(Wexlor_DestroyHandle(nullptr), WEXLOR_INVALID_ARGUMENT);
    WexlorHandle* handle = nullptr;
    EXPECT_EQ(Wexlor_DestroyHandle(&handle), WEXLOR_INVALID_ARGUMENT);

    ASSERT_EQ(Wexlor_CreateHandle(&handle, 1, 10, WEXLOR_MODE_TIME_ORDER), WEXLOR_OK);
    // Two records are queued so that destruction has something to release.
    const Bytes records = concat({frameRecord(1), frameRecord(2)});
    uint8_t ended = 0;
    uint64_t consumed = 0;
    ASSERT_EQ(Wexlor_InsertFrames(handle, records.data(), records.size(), &ended, &consumed),
              WEXLOR_OK);
    EXPECT_EQ(Wexlor_DestroyHandle(&handle),
              WEXLOR_OK);  // releases the records it holds (LeakSanitizer)
    EXPECT_EQ(handle, nullptr);
    // The first destruction cleared the variable, so a second call meets null and is refused
    // instead of freeing the block twice.
    EXPECT_EQ(Wexlor_DestroyHandle(&handle), WEXLOR_INVALID_ARGUMENT);
}

// The handle's first word is its magic number; overwriting it makes the handle corrupted.
void corrupt(WexlorHandle* handle) { std::memset(static_cast<void*>(handle), 0x5A, 8); }
// The array reference makes the compiler insist on exactly 8 bytes. They must have been saved from
// this same handle before it was overwritten.
void repair(WexlorHandle* handle, const uint8_t (&saved)[8]) {
    std::memcpy(static_cast<void*>(handle), saved, 8);
}

TEST(CorruptedHandle, IsReportedByEveryFunctionAfterItsPointerChecks) {
    WexlorHandle* handle = nullptr;
    ASSERT_EQ(Wexlor_CreateHandle(&handle, 1, 10, WEXLOR_MODE_TIME_ORDER), WEXLOR_OK);
    uint8_t saved[8];
    std::memcpy(saved, static_cast<void*>(handle), 8);
    corrupt(handle);

    uint8_t buffer[256] = {};
    // Nonzero start values, so that the later zeros prove the call cleared them.
    uint8_t ended = 7;
    uint64_t count = 99;
    WexlorStatistics stats{};
    EXPECT_EQ(Wexlor_FlushBuffers(handle), WEXLOR_CORRUPTED_HANDLE);
    EXPECT_EQ(Wexlor_GetStatistics(handle, &stats), WEXLOR_CORRUPTED_HANDLE);
    // The handle is still corrupted here, yet the null pointer decides the status: the pointer
    // check comes first.
    EXPECT_EQ(Wexlor_GetStatistics(handle, nullptr), WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_InsertFrames(handle, buffer, sizeof buffer, &ended, &count),
              WEXLOR_CORRUPTED_HANDLE);
    // Both outputs are cleared even though the handle is refused, so a host that ignores the
    // status does not advance by a stale count.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(Wexlor_InsertFrames(handle, buffer, sizeof buffer, nullptr, &count),
              WEXLOR_INVALID_ARGUMENT);
    // bytesWritten is tested before the magic word, the buffer after it.
    EXPECT_EQ(Wexlor_GetFrames(handle, buffer, sizeof buffer, 0, nullptr), WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_GetFrames(handle, nullptr, sizeof buffer, 0, &count), WEXLOR_CORRUPTED_HANDLE);

    repair(handle, saved);
    // Success with the saved word back in place shows that the refusals above hung on that word
    // alone.
    EXPECT_EQ(Wexlor_FlushBuffers(handle), WEXLOR_OK);
    corrupt(handle);
    EXPECT_EQ(Wexlor_DestroyHandle(&handle), WEXLOR_CORRUPTED_HANDLE);  // released all the same
    EXPECT_EQ(handle, nullptr);
}

// Unlike destruction, which refuses null, flushing treats it as nothing to do.
TEST(FlushBuffers, AcceptsANullHandle) { EXPECT_EQ(Wexlor_FlushBuffers(nullptr), WEXLOR_OK); }

TEST(Statistics, FreshHandleReportsZeros) {
    Handle h(3, 100, WEXLOR_MODE_TIME_ORDER);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.receivedFrames, 0u);
    EXPECT_EQ(s.collatedFrames, 0u);
    EXPECT_EQ(s.collatedBytes, 0u);
    EXPECT_EQ(s.queuedFrames, 0u);
    EXPECT_EQ(s.queuedBytes, 0u);
    EXPECT_EQ(s.availableFrames, 0u);
}

// Timestamps rise by one from first: a count of 10 with the default gives 1 to 10. Each record
// spans 108 bytes, a 48-byte header and 60 frame bytes.
Bytes recordsWithTimestamps(int count, uint64_t first = 1) {
    Bytes out;
    for (int i = 0; i < count; ++i) append(out, frameRecord(first + static_cast<uint64_t>(i)));
    return out;
}

TEST(Statistics, AvailableFramesFollowsTheLowWatermarkUntilTheEndOfStream) {
    {
        Handle h(3, 100, WEXLOR_MODE_TIME_ORDER);
        ASSERT_EQ(h.insert(recordsWithTimestamps(10)).status, WEXLOR_OK);
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.queuedFrames, 10u);
        EXPECT_EQ(s.queuedBytes, 10u * 108u);
        // Three of the ten records are held back by the low watermark, which leaves 10 - 3 = 7.
        EXPECT_EQ(s.availableFrames, 7u);
    }
    {
        Handle h(3, 100, WEXLOR_MODE_TIME_ORDER);
        ASSERT_EQ(h.insert(recordsWithTimestamps(2)).status, WEXLOR_OK);
        // Two records are fewer than the low watermark of 3; the result must be 0, not an unsigned
        // 2 - 3 that wraps to a huge number.
        EXPECT_EQ(h.statistics().availableFrames, 0u);
        ASSERT_EQ(h.insert(endOfStreamRecord()).status, WEXLOR_OK);
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.queuedFrames, 3u);  // the two records and the end-of-stream record
        EXPECT_EQ(s.availableFrames, 3u);
        // The end-of-stream record is counted as queued and available but not as received.
        EXPECT_EQ(s.receivedFrames, 2u);
    }
}

TEST(FlushBuffers, DiscardsEverythingButKeepsReceivedFrames) {
    Handle h(1, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(recordsWithTimestamps(4)).status, WEXLOR_OK);
    ASSERT_EQ(h.insert(endOfStreamRecord()).status, WEXLOR_OK);
    // Four frames and the end-of-stream record are queued at this point, so each zero below except
    // collatedFrames and collatedBytes is a change made by the flush.
    ASSERT_EQ(Wexlor_FlushBuffers(h.raw()), WEXLOR_OK);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.receivedFrames, 4u);
    EXPECT_EQ(s.collatedFrames, 0u);
    EXPECT_EQ(s.collatedBytes, 0u);
    EXPECT_EQ(s.queuedFrames, 0u);
    EXPECT_EQ(s.queuedBytes, 0u);
    EXPECT_EQ(s.availableFrames, 0u);
    // The end of stream is gone too: retrieval is below the low watermark again.
    EXPECT_EQ(h.get().status, WEXLOR_BELOW_LOW_WATERMARK);
}

}  // namespace
}  // namespace wexlor::test
