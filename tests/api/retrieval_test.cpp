// Time-ordered retrieval through Wexlor_GetFrames: the watermarks, the caller's buffer size,
// the ordering rule and the bytes written.
#include <gtest/gtest.h>

#include <cstring>

#include "builders/ethernet.h"
#include "builders/record.h"
#include "support/handle.h"
#include "wexlor/wexlor.h"

namespace wexlor::test {
namespace {

using namespace builders;

TEST(GetFrames, ChecksItsArgumentsInOrder) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    uint8_t buffer[64];
    uint64_t written = 77;
    EXPECT_EQ(Wexlor_GetFrames(nullptr, buffer, sizeof buffer, 0, &written),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_GetFrames(h.raw(), buffer, sizeof buffer, 0, nullptr),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_GetFrames(h.raw(), nullptr, sizeof buffer, 0, &written),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_GetFrames(h.raw(), buffer, 0, 0, &written), WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(Wexlor_GetFrames(h.raw(), buffer, sizeof buffer, 0, &written),
              WEXLOR_BELOW_LOW_WATERMARK);
    EXPECT_EQ(written, 77u);  // written only on success
}

TEST(GetFrames, KeepsLowWatermarkRecordsBackUntilTheEndOfStream) {
    Handle h(2, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(50), frameRecord(10), frameRecord(40), frameRecord(20),
                               frameRecord(30)}))
                  .status,
              WEXLOR_OK);
    const GetResult g = h.get();
    ASSERT_EQ(g.status, WEXLOR_OK);
    EXPECT_EQ(timestampsOf(g.records), (std::vector<uint64_t>{10, 20, 30}));
    EXPECT_EQ(g.written, 3u * 108u);
    EXPECT_EQ(h.statistics().queuedBytes, 2u * 108u);

    // Exactly lowWatermark records queued: success with nothing written.
    const GetResult none = h.get();
    EXPECT_EQ(none.status, WEXLOR_OK);
    EXPECT_EQ(none.written, 0u);

    // A late record still goes in front of those held back.
    ASSERT_EQ(h.insert(frameRecord(35)).status, WEXLOR_OK);
    EXPECT_EQ(timestampsOf(h.get().records), (std::vector<uint64_t>{35}));
}

TEST(GetFrames, SingleRecordTakesOneRecord) {
    Handle h(2, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(50), frameRecord(10), frameRecord(40), frameRecord(20),
                               frameRecord(30)}))
                  .status,
              WEXLOR_OK);
    const GetResult g = h.get(1 << 20, true);
    EXPECT_EQ(timestampsOf(g.records), (std::vector<uint64_t>{10}));
}

TEST(GetFrames, StopsAtTheFirstRecordThatDoesNotFit) {
    Handle h(1, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({recordOfSpan(1, 100), recordOfSpan(2, 500), recordOfSpan(3, 60),
                               endOfStreamRecord()}))
                  .status,
              WEXLOR_OK);
    // The 60-byte record behind the 500-byte one is not taken although it would fit.
    GetResult g = h.get(200);
    EXPECT_EQ(g.written, 100u);
    // One byte short of the front record: nothing, and the queue is unchanged.
    g = h.get(499);
    EXPECT_EQ(g.status, WEXLOR_OK);
    EXPECT_EQ(g.written, 0u);
    EXPECT_EQ(h.statistics().queuedFrames, 3u);
    // A buffer of exactly the next two records takes both.
    g = h.get(560);
    EXPECT_EQ(g.written, 560u);
    EXPECT_EQ(timestampsOf(g.records), (std::vector<uint64_t>{2, 3}));
}

TEST(GetFrames, EqualTimestampsKeepTheirArrivalOrder) {
    Handle h(1, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(5, 60, 1), frameRecord(5, 60, 2)})).status, WEXLOR_OK);
    ASSERT_EQ(h.insert(concat({frameRecord(5, 60, 3), frameRecord(4, 60, 4), endOfStreamRecord(5)}))
                  .status,
              WEXLOR_OK);
    const GetResult g = h.get();
    EXPECT_EQ(tagsOf(g.records), (std::vector<int>{4, 1, 2, 3, -1}));
}

TEST(GetFrames, EndOfStreamComesOutLastAndThenNothing) {
    Handle h(3, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(concat({frameRecord(UINT64_MAX, 60, 9), endOfStreamRecord(0)})).status,
              WEXLOR_OK);
    const GetResult g = h.get();
    ASSERT_EQ(g.records.size(), 2u);
    // An ordinary record whose timestamp equals the end-of-stream key still comes before it.
    EXPECT_EQ(g.records[0].header.timestamp, UINT64_MAX);
    EXPECT_EQ(g.records[1].header.recordType, uint32_t{WEXLOR_END_OF_STREAM_TYPE});
    EXPECT_EQ(g.written, 108u + 56u);
    const GetResult after = h.get();
    EXPECT_EQ(after.status, WEXLOR_OK);
    EXPECT_EQ(after.written, 0u);
}

// Output records are the input records byte for byte within their header and frame bytes
// (only WEXLOR_CONTINUATION_FLAG could differ, and nothing here is collated); the rest of each span
// is left as the caller's buffer held it.
TEST(GetFrames, WritesRecordsAsTheyCameAndSkipsTrailingBytes) {
    RecordSpec tagged;  // an 802.1Q-tagged frame with its FCS, and every reserved field set
    tagged.timestamp = 1;
    tagged.frame = ethernetFrame(0x0800, Bytes(50, 0x33), uint16_t{42});
    tagged.frame.insert(tagged.frame.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    tagged.frameKind = 0;
    tagged.recordFlags = 0x80000001;
    tagged.reserved0 = 0x01020304;
    tagged.reserved12 = 0x05060708;
    tagged.reserved24 = 0x1122334455667788;
    tagged.reserved44 = 0x0A0B0C0D;
    RecordSpec trailing;  // dataLength 100, recordLength 146: six trailing bytes
    trailing.timestamp = 2;
    trailing.frame = ethernetFrame(0x88B5, Bytes(86, 0x44));
    trailing.trailingBytes = 6;
    RecordSpec tiny;  // dataLength 10, recordLength 50
    tiny.timestamp = 3;
    tiny.frame = Bytes(10, 0x55);
    RecordSpec headerOnly;  // exactly an Ethernet header
    headerOnly.timestamp = 4;
    headerOnly.frame = ethernetFrame(0x0800, {});

    const Bytes input = concat({makeRecord(tagged), makeRecord(trailing), makeRecord(tiny),
                                makeRecord(headerOnly), endOfStreamRecord()});
    Handle h(1, 100, WEXLOR_MODE_TIME_ORDER);
    ASSERT_EQ(h.insert(input).status, WEXLOR_OK);
    std::vector<uint8_t> out(4096, 0xAB);
    uint64_t written = 0;
    ASSERT_EQ(Wexlor_GetFrames(h.raw(), out.data(), out.size(), 0, &written), WEXLOR_OK);
    ASSERT_EQ(written, input.size());

    uint64_t at = 0;
    for (const RecordSpec* fields : {&tagged, &trailing, &tiny, &headerOnly}) {
        const Bytes record = makeRecord(*fields);
        const uint64_t meaningful = 48 + fields->frame.size();
        EXPECT_EQ(0, std::memcmp(out.data() + at, record.data(), meaningful)) << "record at " << at;
        for (uint64_t i = meaningful; i < record.size(); ++i)
            EXPECT_EQ(out[at + i], 0xAB) << at + i;
        at += record.size();
    }
    EXPECT_EQ(out[60], 0x81);  // the tag protocol identifier stands where the EtherType would
    EXPECT_EQ(out[61], 0x00);
}

}  // namespace
}  // namespace wexlor::test
