// The parts of the second pass that end-to-end runs reach only by accident: the unit index's
// encoding (arrivals that fall, steps of every size), the late units' sorted runs once they
// spill to a file, and the lateness figures near the checkpoints that bound their memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "formats/capture_writer.h"
#include "formats/record_sink.h"
#include "order/late_units.h"
#include "order/output_order.h"
#include "order/unit_index.h"

namespace {

using namespace wexlor_cli;

class Directory {
public:
    Directory() {
        char pattern[] = "/tmp/wexlor-second-pass-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Directory() {
        DIR* directory = opendir(path_.c_str());
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
        }
        closedir(directory);
        rmdir(path_.c_str());
    }
    std::string output() const { return path_ + "/out.pcap"; }

private:
    std::string path_;
};

TEST(UnitIndex, GivesBackEveryUnitAsAppended) {
    Directory directory;
    UnitIndex index(directory.output());
    std::vector<IndexedUnit> units;
    std::mt19937_64 random(7);
    IndexedUnit unit;
    for (int i = 0; i < 100000; ++i) {
        // Timestamps and offsets rise by steps of any size; arrivals rise and fall.
        unit.key.timestamp += random() >> (random() % 64);
        unit.offset += random() % 70000;
        unit.key.arrival = i % 3 == 0 ? random() : unit.key.arrival - (random() % 1000);
        units.push_back(unit);
        index.append(unit);
    }
    UnitIndex::Reader reader(index);
    IndexedUnit read;
    for (const IndexedUnit& expected : units) {
        ASSERT_TRUE(reader.next(read));
        ASSERT_EQ(read.key.timestamp, expected.key.timestamp);
        ASSERT_EQ(read.key.arrival, expected.key.arrival);
        ASSERT_EQ(read.offset, expected.offset);
    }
    EXPECT_FALSE(reader.next(read));
}

// Writes nothing but the record's span, so that offsets are the spans before.
class SpanSink : public RecordSink {
public:
    bool write(const uint8_t*, const WexlorRecordHeader& header) override {
        written_ += header.recordLength + 8;
        return true;
    }
    uint64_t position() const override { return written_; }

private:
    uint64_t written_ = 0;
};

TEST(LateUnits, ComeBackInKeyOrderAcrossSpilledRuns) {
    for (const std::size_t units : {std::size_t{5}, std::size_t{200000}}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        Directory directory;
        LateUnits late(directory.output());
        SpanSink sink;
        late.setSink(sink);
        std::mt19937_64 random(11);
        std::vector<LateRecord> expected;
        WexlorRecordHeader header{};
        for (std::size_t i = 0; i < units; ++i) {
            // Few timestamps, so that many keys tie on the time and differ in the arrival;
            // some units of two records.
            const UnitKey key{random() % 1000, i};
            const int records = i % 7 == 0 ? 2 : 1;
            for (int r = 0; r < records; ++r) {
                header.recordLength = 40 + static_cast<uint32_t>(random() % 1500);
                expected.push_back({key, late.count(), sink.position(), header.recordLength + 8u});
                late.add(key, nullptr, header);
            }
        }
        late.finish();
        std::stable_sort(expected.begin(), expected.end(),
                         [](const LateRecord& a, const LateRecord& b) { return a.key < b.key; });
        LateUnits::Reader reader(late);
        LateRecord read;
        for (const LateRecord& want : expected) {
            ASSERT_TRUE(reader.next(read));
            ASSERT_EQ(read.offset, want.offset);
            ASSERT_EQ(read.length, want.length);
        }
        EXPECT_FALSE(reader.next(read));
    }
}

TEST(OutputOrder, LatenessIsExactAmongRecentUnitsAndBoundedBeyond) {
    for (const uint64_t inOrder : {uint64_t{1000}, uint64_t{300000}}) {
        SCOPED_TRACE(std::to_string(inOrder) + " units in order");
        RunCounts counts;
        OutputOrder order(counts);
        for (uint64_t i = 0; i < inOrder; ++i) {
            ASSERT_FALSE(order.place({10 * (i + 1), i}, 1, true));
        }
        // Given up at an early time: late, not counted.
        EXPECT_TRUE(order.place({15, inOrder}, 1, false));
        EXPECT_EQ(counts.lateFrames, 0u);
        // Released at a time behind all but the first 100 units: every later one counts.
        EXPECT_TRUE(order.place({1005, inOrder + 1}, 2, true));
        EXPECT_EQ(counts.lateFrames, 2u);
        const uint64_t exact = inOrder - 100;
        EXPECT_GE(counts.largestLateness, exact);
        EXPECT_LE(counts.largestLateness, exact + 256);
        // Among the recent units the count is exact, late frames stamped later included.
        counts.largestLateness = 0;
        EXPECT_TRUE(order.place({10 * inOrder - 5, inOrder + 2}, 1, true));
        EXPECT_EQ(counts.largestLateness, 1u);
        // Equal time, lower arrival: late, and no frame stamped later came before it.
        counts.largestLateness = 0;
        EXPECT_TRUE(order.place({10 * inOrder, 0}, 1, true));
        EXPECT_EQ(counts.largestLateness, 0u);
    }
}

TEST(OutputOrder, LateFramesBeyondTheTreeAreCountedFromTheirCheckpoints) {
    RunCounts counts;
    OutputOrder order(counts);
    const uint64_t newest = 10000000;
    ASSERT_FALSE(order.place({newest, 0}, 1, true));
    // Many more late frames than the tree keeps, at every time below the newest.
    const uint64_t late = 300000;
    for (uint64_t i = 0; i < late; ++i) {
        ASSERT_TRUE(order.place({(i * 7919) % newest, i + 1}, 1, true));
    }
    EXPECT_EQ(counts.lateFrames, late);
    // A late frame at time 0: every late frame at a later time came before it, and the frame in
    // order. The count is exact to the checkpoints of the frames folded out of the tree.
    counts.largestLateness = 0;
    ASSERT_TRUE(order.place({0, late + 1}, 1, true));
    const uint64_t atZero = late / newest + 1;  // the late frames stamped 0 itself
    const uint64_t exact = late - atZero + 1;
    EXPECT_GE(counts.largestLateness + 2 * 256, exact);
    EXPECT_LE(counts.largestLateness, exact + 2 * 256);
}

TEST(TimeResolution, RaisedTimesAreWrittenAsTheyAreRead) {
    for (const uint64_t unitsPerSecond : {uint64_t{1000000}, uint64_t{1000000000},
                                          uint64_t{1} << 20, uint64_t{1} << 30, uint64_t{100}}) {
        SCOPED_TRACE(std::to_string(unitsPerSecond) + " units per second");
        const TimeResolution resolution{unitsPerSecond};
        std::mt19937_64 random(3);
        for (int i = 0; i < 10000; ++i) {
            // Times up to about the year 2100, so that their nanoseconds fit 64 bits.
            const uint64_t units = random() % (unitsPerSecond * 4000000000u);
            // The time handed to libwiretap for `units` converts back to `units`, and a reader
            // takes no later time than that.
            const uint64_t written = resolution.toWrite(units);
            if (unitsPerSecond <= 1000000000) {
                ASSERT_EQ(resolution.toUnits(written), units);
            } else {
                ASSERT_GE(resolution.toUnits(written), units);  // finer than a nanosecond
            }
            ASSERT_LE(resolution.seen(units), written);
            // The smallest units a reader takes for no earlier than a time: what a frame is
            // raised to.
            const uint64_t time = resolution.seen(units) + random() % 1000;
            uint64_t raised = resolution.toUnits(time);
            if (resolution.seen(raised) < time) ++raised;
            ASSERT_GE(resolution.seen(raised), time);
            ASSERT_LT(resolution.seen(raised - 1), time);
        }
    }
}

}  // namespace
