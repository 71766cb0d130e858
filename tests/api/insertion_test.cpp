// Insertion of buffers of records through Wexlor_InsertFrames: splitting, refusals, the end of
// stream and the reset after it, and the counters.
#include <gtest/gtest.h>

#include "builders/record.h"
#include "support/handle.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

TEST(InsertFrames, ChecksItsArgumentsInOrder) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    const Bytes record = frameRecord(5);
    uint8_t ended = 9;
    uint64_t consumed = 9;
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), record.data(), record.size(), nullptr, &consumed),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), record.data(), record.size(), &ended, nullptr),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_InsertFrames(nullptr, record.data(), record.size(), &ended, &consumed),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(consumed, 0u);  // the out-parameters are cleared before the handle is tested
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), nullptr, record.size(), &ended, &consumed),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), record.data(), 0, &ended, &consumed),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(h.statistics().receivedFrames, 0u);
}

TEST(InsertFrames, ShortBufferHoldsNoRecordButStillResetsAnEndedStream) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    for (uint64_t size : {1u, 20u, 47u}) {
        const Bytes buffer(size, 0);
        const InsertResult r = h.insert(buffer);
        EXPECT_EQ(r.status, WEXLOR_OK) << size;
        EXPECT_EQ(r.consumed, 0u) << size;
        EXPECT_EQ(r.endOfStream, 0) << size;
    }
    EXPECT_EQ(h.statistics().receivedFrames, 0u);

    ASSERT_EQ(h.insert(concat({frameRecord(1), endOfStreamRecord()})).endOfStream, 1);
    EXPECT_EQ(h.statistics().queuedFrames, 2u);
    EXPECT_EQ(h.insert(Bytes(10, 0)).status, WEXLOR_OK);
    EXPECT_EQ(h.statistics().queuedFrames, 0u);
}

TEST(InsertFrames, IgnoresATailShorterThanAHeader) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    const Bytes buffer = concat({recordOfSpan(1, 100), recordOfSpan(2, 60), Bytes(20, 0)});
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_EQ(r.consumed, 160u);
    EXPECT_EQ(h.statistics().receivedFrames, 2u);
    EXPECT_EQ(h.statistics().queuedBytes, 160u);
}

TEST(InsertFrames, RefusesARecordThatRunsPastTheBufferAndKeepsTheOthers) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    Bytes buffer = concat({recordOfSpan(1, 100), recordOfSpan(2, 100)});
    buffer.resize(150);  // the second record declares 100 bytes but only 50 are there
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_INVALID_RECORD);
    EXPECT_EQ(r.consumed, 100u);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.receivedFrames, 2u);
    EXPECT_EQ(s.queuedFrames, 1u);
}

struct LengthCase {
    const char* name;
    RecordSpec fields;
    WexlorStatus expected;
    bool endsSplit = false;  // the record behind cannot be located, so it is not examined
};

// Records whose own lengths cannot be trusted are refused. The record behind one is still
// handled, unless the refused record is shorter than its own header: then the next record would
// begin inside that header, and the rest of the buffer is not examined.
TEST(InsertFrames, RefusesRecordsWhoseLengthsDisagree) {
    auto fields = [](uint32_t frameBytes, std::optional<uint32_t> recordLength,
                     std::optional<uint32_t> dataLength, uint32_t type = 1, uint32_t trailing = 0) {
        RecordSpec s;
        s.timestamp = 7;
        s.frame = Bytes(frameBytes, 0x11);
        s.recordLength = recordLength;
        s.dataLength = dataLength;
        s.recordType = type;
        s.trailingBytes = trailing;
        return s;
    };
    const LengthCase cases[] = {
        {"frame bytes run past the record", fields(60, 100, 70), WEXLOR_INVALID_RECORD},
        {"dataLength far beyond the record", fields(60, 100, 0xFFFFFFFF), WEXLOR_INVALID_RECORD},
        {"record shorter than its header", fields(0, 39, 0), WEXLOR_INVALID_RECORD, true},
        {"recordLength 0", fields(0, 0, 0), WEXLOR_INVALID_RECORD, true},
        {"end of stream shorter than its header", fields(0, 32, 0, WEXLOR_END_OF_STREAM_TYPE),
         WEXLOR_INVALID_RECORD, true},
        {"frame bytes exactly fill the record", fields(60, 100, 60), WEXLOR_OK},
        {"trailing bytes behind the frame", fields(60, 110, 60, 1, 10), WEXLOR_OK},
        {"empty frame", fields(0, 40, 0), WEXLOR_OK},
    };
    for (const LengthCase& c : cases) {
        Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
        Bytes record = makeRecord(c.fields);
        // makeRecord sizes the bytes by the frame; give the record exactly its declared span.
        record.resize(
            uint64_t{*c.fields.recordLength} + 8 < 48 ? 48 : uint64_t{*c.fields.recordLength} + 8,
            0);
        const Bytes buffer = concat({record, frameRecord(9, 60, 0x42)});
        const InsertResult r = h.insert(buffer);
        EXPECT_EQ(r.status, c.expected) << c.name;
        const uint64_t follower = c.endsSplit ? 0 : 1;
        EXPECT_EQ(h.statistics().queuedFrames, follower + (c.expected == WEXLOR_OK ? 1 : 0))
            << c.name;
        EXPECT_EQ(h.statistics().receivedFrames, 1u + follower) << c.name;
        EXPECT_EQ(r.consumed, follower * 108u + (c.expected == WEXLOR_OK ? record.size() : 0))
            << c.name;
    }
}

TEST(InsertFrames, EndOfStreamInTheMiddleEndsTheBuffer) {
    Handle h(5, 100, WEXLOR_MODE_TIME_ORDER);
    const Bytes buffer = concat({frameRecord(30, 60, 1), frameRecord(20, 60, 2),
                                 endOfStreamRecord(1), frameRecord(10, 60, 3)});
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_EQ(r.endOfStream, 1);
    EXPECT_EQ(r.consumed, 2u * 108u + 56u);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.receivedFrames, 2u);  // neither the end-of-stream record nor the one behind it
    EXPECT_EQ(s.queuedFrames, 3u);
    EXPECT_EQ(s.queuedBytes, 2u * 108u + 56u);

    // Everything comes out although fewer than lowWatermark are queued; end of stream last
    // although its timestamp is the smallest.
    const GetResult g = h.get();
    ASSERT_EQ(g.status, WEXLOR_OK);
    ASSERT_EQ(g.records.size(), 3u);
    EXPECT_EQ(tagsOf(g.records)[0], 2);
    EXPECT_EQ(tagsOf(g.records)[1], 1);
    EXPECT_EQ(g.records[2].header.recordType, uint32_t{WEXLOR_END_OF_STREAM_TYPE});
    EXPECT_EQ(g.records[2].header.timestamp, 1u);
    EXPECT_EQ(g.records[2].span, 56u);
}

TEST(InsertFrames, EndOfStreamRunningPastTheBufferIsStillTaken) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    Bytes buffer = concat({frameRecord(1), endOfStreamRecord(0, 200)});
    buffer.resize(108 + 48);  // only the end-of-stream header is present
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_EQ(r.endOfStream, 1);
    EXPECT_EQ(r.consumed, 108u + 208u);
    EXPECT_EQ(h.statistics().queuedBytes, 108u + 208u);

    // It comes out as its header and 8 zero bytes, spanning its full declared size.
    std::vector<uint8_t> out(1024, 0xAB);
    uint64_t written = 0;
    ASSERT_EQ(Wexlor_GetFrames(h.raw(), out.data(), out.size(), 0, &written), WEXLOR_OK);
    EXPECT_EQ(written, 108u + 208u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[108 + 48 + i], 0) << i;
    EXPECT_EQ(out[108 + 56], 0xAB);  // the rest of its span is not written
}

TEST(InsertFrames, ShortEndOfStreamRecordIsWrittenWithinItsSpan) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    const Bytes eos = endOfStreamRecord(0, 44);  // spans 52 bytes: header and 4 more
    ASSERT_EQ(h.insert(eos).endOfStream, 1);
    std::vector<uint8_t> out(100, 0xAB);
    uint64_t written = 0;
    ASSERT_EQ(Wexlor_GetFrames(h.raw(), out.data(), out.size(), 0, &written), WEXLOR_OK);
    EXPECT_EQ(written, 52u);
    for (int i = 48; i < 52; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[52], 0xAB);
}

TEST(InsertFrames, FullQueueRefusesTheRestOfTheBuffer) {
    Handle h(1, 3, WEXLOR_MODE_TIME_ORDER);
    Bytes buffer;
    for (int i = 0; i < 5; ++i) append(buffer, frameRecord(static_cast<uint64_t>(i)));
    const InsertResult r = h.insert(buffer);
    EXPECT_EQ(r.status, WEXLOR_QUEUE_FULL);
    EXPECT_EQ(r.consumed, 3u * 108u);
    EXPECT_EQ(h.statistics().receivedFrames, 5u);
    EXPECT_EQ(h.statistics().queuedFrames, 3u);
}

TEST(InsertFrames, FullQueueRefusesAnEndOfStreamRecordAndCountsIt) {
    Handle h(1, 2, WEXLOR_MODE_TIME_ORDER);
    const InsertResult r = h.insert(concat({frameRecord(1), frameRecord(2), endOfStreamRecord()}));
    EXPECT_EQ(r.status, WEXLOR_QUEUE_FULL);
    EXPECT_EQ(r.endOfStream, 0);
    EXPECT_EQ(r.consumed, 216u);
    EXPECT_EQ(h.statistics().receivedFrames, 3u);
    EXPECT_EQ(h.get().status, WEXLOR_OK);  // no end of stream: one record is held back
    EXPECT_EQ(h.statistics().queuedFrames, 1u);
}

TEST(InsertFrames, FullQueueIsTestedBeforeTheBufferAndDoesNotReset) {
    Handle h(1, 2, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(1), frameRecord(2), endOfStreamRecord()})).status,
              WEXLOR_QUEUE_FULL);
    ASSERT_EQ(h.insert(concat({frameRecord(3)})).status, WEXLOR_QUEUE_FULL);
    uint8_t ended = 5;
    uint64_t consumed = 5;
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), nullptr, 0, &ended, &consumed), WEXLOR_QUEUE_FULL);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(ended, 0);

    // With the end of stream accepted and the queue full, an insertion does not reset it.
    Handle e(1, 2, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(e.insert(concat({frameRecord(1), endOfStreamRecord()})).endOfStream, 1);
    EXPECT_EQ(e.insert(frameRecord(3)).status, WEXLOR_QUEUE_FULL);
    const GetResult g = e.get();
    ASSERT_EQ(g.status, WEXLOR_OK);
    EXPECT_EQ(g.records.size(), 2u);
}

TEST(InsertFrames, FirstInsertionAfterTheEndOfStreamStartsANewStream) {
    Handle h(2, 10, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(1), frameRecord(2), endOfStreamRecord()})).status,
              WEXLOR_OK);
    const InsertResult r = h.insert(frameRecord(50, 60, 7));
    EXPECT_EQ(r.status, WEXLOR_OK);
    EXPECT_EQ(r.endOfStream, 0);
    const WexlorStatistics s = h.statistics();
    EXPECT_EQ(s.queuedFrames, 1u);  // the unretrieved records of the old stream are gone
    EXPECT_EQ(s.queuedBytes, 108u);
    EXPECT_EQ(s.receivedFrames, 3u);
    EXPECT_EQ(h.get().status, WEXLOR_BELOW_LOW_WATERMARK);  // and its end of stream with them
}

TEST(InsertFrames, EveryModeQueuesFramesItDoesNotCollate) {
    // An experimental EtherType frame is neither IPv4 nor IPv6: no collator takes it.
    for (uint32_t mode : {WEXLOR_MODE_SOMEIP_TP, WEXLOR_MODE_TIME_ORDER, WEXLOR_MODE_IPV4_FRAGMENTS,
                          WEXLOR_MODE_TIME_ORDER_COMPAT}) {
        Handle h(1, 10, mode);
        const InsertResult r =
            h.insert(concat({frameRecord(2), frameRecord(1), endOfStreamRecord()}));
        EXPECT_EQ(r.status, WEXLOR_OK) << mode;
        EXPECT_EQ(r.consumed, 2u * 108u + 56u) << mode;
        const WexlorStatistics s = h.statistics();
        EXPECT_EQ(s.collatedFrames, 0u) << mode;
        EXPECT_EQ(s.queuedFrames, 3u) << mode;
        EXPECT_EQ(timestampsOf(h.get().records), (std::vector<uint64_t>{1, 2, 0})) << mode;
    }
}

}  // namespace
}  // namespace wexlor::test
