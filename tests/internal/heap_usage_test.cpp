// What a stream keeps on the heap besides the records: the arena's bookkeeping grows in few steps
// however many chunks there are, giving chunks back allocates nothing, and the index reserves
// only where a completing group can go and gives back what a burst made it take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "builders/record.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/stream.h"

namespace {

// Every allocation of this binary carries its size in front of it, so that the bytes in use are
// known. Allocations are also counted (and their bytes summed) while `counting` is set, apart
// from those of `skipSize` bytes (the chunks). Kept out of line so that the compiler does not
// pair an inlined malloc or free with the new- and delete-expressions around them.
constexpr std::size_t kHeader = alignof(std::max_align_t);
bool counting = false;
std::size_t skipSize = 0;
std::size_t counted = 0;
std::size_t countedBytes = 0;
std::size_t bytesInUse = 0;

[[gnu::noinline]] void* allocate(std::size_t size) {
    if (counting && size != skipSize) {
        ++counted;
        countedBytes += size;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    bytesInUse += size;
    return block + kHeader;
}
[[gnu::noinline]] void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    bytesInUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void startCounting(std::size_t skip = 0) {
    skipSize = skip;
    counted = 0;
    countedBytes = 0;
    counting = true;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace wexlor {
namespace {

TEST(HeapUsage, ArenaBookkeepingGrowsGeometricallyAndRetiringAllocatesNothing) {
    constexpr std::size_t kChunks = 1024;
    const std::vector<uint8_t> record(RecordArena::kChunkSize, 7);  // one record fills a chunk
    RecordArena arena;
    std::vector<RecordRef> refs;
    refs.reserve(kChunks);
    startCounting(RecordArena::kChunkSize);
    for (std::size_t i = 0; i < kChunks; ++i)
        refs.push_back(arena.store(record.data(), record.size()));
    counting = false;
    ASSERT_EQ(arena.footprint(), kChunks * RecordArena::kChunkSize);
    // A few lists, each doubled about log2(kChunks) times.
    EXPECT_LE(counted, 64u);

    startCounting();
    for (const RecordRef& r : refs) arena.release(r, record.size());
    counting = false;
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(arena.footprint(), RecordArena::kChunkSize) << "the current chunk";
}

// A group completing while the ring is short cannot go to the heap, so room is made in the ring
// alone; once the ring is longer than a back search, both may take it.
TEST(HeapUsage, IndexReservesForAGroupOnlyWhereItCanGo) {
    OutputQueue queue;
    startCounting();
    queue.reserve(1000);
    counting = false;
    EXPECT_LE(countedBytes, 1024 * sizeof(OutputQueue::Entry));

    for (uint32_t i = 0; i < 100; ++i) queue.push(1000 + i, RecordRef{0, i}, 48);
    startCounting();
    queue.reserve(1000);
    counting = false;
    EXPECT_GE(countedBytes, 1000 * sizeof(OutputQueue::Entry));
    // The run lands in the heap, 100 places late, without allocating.
    startCounting();
    for (uint32_t i = 0; i < 1000; ++i) queue.push(5, RecordRef{1, i}, 48);
    counting = false;
    EXPECT_EQ(counted, 0u);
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

        const std::size_t before = bytesInUse;
        auto stream = std::make_unique<Stream>(1000, 1u << 30, WEXLOR_MODE_TIME_ORDER);
        const std::size_t empty = bytesInUse - before;
        ASSERT_EQ(stream->insert(burst.data(), burst.size(), &ended, &consumed), WEXLOR_OK);
        while (written != 0) stream->retrieve(out.data(), out.size(), false, &written);
        ASSERT_EQ(stream->insert(one.data(), one.size(), &ended, &consumed), WEXLOR_OK);
        ASSERT_EQ(stream->statistics().queuedFrames, 1001u);
        // The records held, the chunks kept for reuse, and the index with room for twice them.
        const std::size_t held = bytesInUse - before;
        EXPECT_LE(held, stream->arena().footprint() +
                            RecordArena::kSpareChunks * RecordArena::kChunkSize + 200 * 1024);

        stream->flush();
        EXPECT_LE(bytesInUse - before, empty + 4096);
        stream.reset();
        EXPECT_EQ(bytesInUse, before);
    }
}

}  // namespace
}  // namespace wexlor
