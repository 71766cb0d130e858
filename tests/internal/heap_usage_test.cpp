// What a stream keeps on the heap besides the records: the arena's bookkeeping grows in few steps
// however many chunks there are, giving chunks back allocates nothing, and the index reserves
// only where a completing group can go and gives back what a burst made it take.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "builders/record.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/stream.h"
#include "support/test_allocator.h"

namespace wexlor {
namespace {

TEST(HeapUsage, ArenaBookkeepingGrowsGeometricallyAndRetiringAllocatesNothing) {
    constexpr std::size_t kChunks = 1024;
    const std::vector<uint8_t> record(RecordArena::kChunkSize, 7);  // one record fills a chunk
    RecordArena arena;
    std::vector<RecordRef> refs;
    refs.reserve(kChunks);
    test::startCounting(RecordArena::kChunkSize);
    for (std::size_t i = 0; i < kChunks; ++i)
        refs.push_back(arena.store(record.data(), record.size()));
    test::stopCounting();
    ASSERT_EQ(arena.footprint(), kChunks * RecordArena::kChunkSize);
    // A few lists, each doubled about log2(kChunks) times.
    EXPECT_LE(test::allocationFaults.count, 64u);

    test::startCounting();
    for (const RecordRef& r : refs) arena.release(r, record.size());
    test::stopCounting();
    EXPECT_EQ(test::allocationFaults.count, 0u);
    EXPECT_EQ(arena.footprint(), RecordArena::kChunkSize) << "the current chunk";
}

// A group completing while the ring is short cannot go to the heap, so room is made in the ring
// alone (and for holding all but the group's first entry together at the front); once the ring
// is longer than a back search, both may take it.
TEST(HeapUsage, IndexReservesForAGroupOnlyWhereItCanGo) {
    OutputQueue queue;
    test::startCounting();
    queue.reserve(1000);
    test::stopCounting();
    EXPECT_LE(test::allocationFaults.countedBytes, 2 * 1024 * sizeof(OutputQueue::Entry));

    for (uint32_t i = 0; i < 100; ++i) queue.push(1000 + i, RecordRef{0, i}, 48);
    test::startCounting();
    queue.reserve(1000);
    test::stopCounting();
    EXPECT_GE(test::allocationFaults.countedBytes, 1000 * sizeof(OutputQueue::Entry));
    // The run lands in the heap, 100 places late, without allocating.
    test::startCounting();
    for (uint32_t i = 0; i < 1000; ++i) queue.push(5, RecordRef{1, i}, 48);
    test::stopCounting();
    EXPECT_EQ(test::allocationFaults.count, 0u);
    EXPECT_EQ(queue.front().key, 5u);
}

// A burst of records held at once, then retrieved: the next insertion gives back the index's
// room for the burst, and a flush gives back everything but the stream's own few bytes.
TEST(HeapUsage, IndexGivesBackTheRoomOfABurst) {
    for (const bool farLate : {false, true}) {
        SCOPED_TRACE(farLate ? "far late" : "in order");
        builders::Bytes burst;
        for (uint64_t i = 0; i < 100000; ++i) {
            // Far late: after the first hundred, each record is earlier than all before it.
            builders::append(
                burst, builders::frameRecord(farLate && i >= 100 ? 1000000 - i : 1000000 + i, 60));
        }
        const builders::Bytes one = builders::frameRecord(2000000, 60);
        std::vector<uint8_t> out(1 << 20);
        uint8_t ended = 0;
        uint64_t consumed = 0;
        uint64_t written = 1;

        const std::size_t before = test::heapBytesInUse();
        auto stream = std::make_unique<Stream>(1000, 1u << 30, WEXLOR_MODE_TIME_ORDER);
        const std::size_t empty = test::heapBytesInUse() - before;
        ASSERT_EQ(stream->insert(burst.data(), burst.size(), &ended, &consumed), WEXLOR_OK);
        while (written != 0) stream->retrieve(out.data(), out.size(), false, &written);
        ASSERT_EQ(stream->insert(one.data(), one.size(), &ended, &consumed), WEXLOR_OK);
        ASSERT_EQ(stream->statistics().queuedFrames, 1001u);
        // The records held, the chunks kept for reuse, and the index with room for twice them.
        const std::size_t held = test::heapBytesInUse() - before;
        EXPECT_GE(held, stream->arena().footprint()) << "the measurement sees the arena";
        EXPECT_LE(held, stream->arena().footprint() +
                            RecordArena::kSpareChunks * RecordArena::kChunkSize + 200 * 1024);

        stream->flush();
        EXPECT_LE(test::heapBytesInUse() - before, empty + 4096);
        stream.reset();
        EXPECT_EQ(test::heapBytesInUse(), before);
    }
}

}  // namespace
}  // namespace wexlor
