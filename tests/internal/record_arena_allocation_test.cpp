// What the arena allocates besides its chunks: its bookkeeping grows in few steps however many
// chunks there are, and giving chunks back allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "pipeline/record_arena.h"

namespace {

// Allocations of this binary, counted while `counting` is set, apart from those of `skipSize`
// bytes (the chunks). Kept out of line so that the compiler does not pair an inlined malloc or
// free with the new- and delete-expressions around them.
bool counting = false;
std::size_t skipSize = 0;
std::size_t counted = 0;

[[gnu::noinline]] void* allocate(std::size_t size) {
    if (counting && size != skipSize) ++counted;
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
[[gnu::noinline]] void release(void* block) noexcept { std::free(block); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }

namespace wexlor {
namespace {

TEST(RecordArenaAllocation, BookkeepingGrowsGeometricallyAndRetiringAllocatesNothing) {
    constexpr std::size_t kChunks = 1024;
    const std::vector<uint8_t> record(RecordArena::kChunkSize, 7);  // one record fills a chunk
    RecordArena arena;
    std::vector<RecordRef> refs;
    refs.reserve(kChunks);
    skipSize = RecordArena::kChunkSize;
    counted = 0;
    counting = true;
    for (std::size_t i = 0; i < kChunks; ++i) refs.push_back(arena.store(record.data(), record.size()));
    counting = false;
    ASSERT_EQ(arena.footprint(), kChunks * RecordArena::kChunkSize);
    // A few lists, each doubled about log2(kChunks) times.
    EXPECT_LE(counted, 64u);

    counted = 0;
    counting = true;
    for (const RecordRef& r : refs) arena.release(r, record.size());
    counting = false;
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(arena.footprint(), RecordArena::kChunkSize) << "the current chunk";
}

}  // namespace
}  // namespace wexlor
