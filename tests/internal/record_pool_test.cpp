// The pool of record blocks: reuse by size class, what it does not keep, and that containers
// made from it go back to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frames/ethernet_container.h"
#include "frames/record_pool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXLOR_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WEXLOR_TEST_ASAN 1
#endif
#ifdef WEXLOR_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace wexlor {
namespace {

TEST(RecordPool, ReusesReleasedBlocksOfTheSameSizeClass) {
    RecordPool pool;
    void* first = RecordPool::allocate(&pool, 184);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(RecordPool::poolOf(first), &pool);
    RecordPool::release(first);
    EXPECT_GT(pool.idleBytes(), 184u);
#ifdef WEXLOR_TEST_ASAN
    // A released record stays off limits while it waits in the pool.
    EXPECT_TRUE(__asan_address_is_poisoned(first));
#endif

    // Another class is not served from this block; the same class is.
    void* other = RecordPool::allocate(&pool, 1000);
    EXPECT_NE(other, first);
    void* again = RecordPool::allocate(&pool, 180);  // rounds to the same class as 184
    EXPECT_EQ(again, first);
#ifdef WEXLOR_TEST_ASAN
    EXPECT_FALSE(__asan_address_is_poisoned(static_cast<char*>(again) + 179));
#endif
    RecordPool::release(other);
    RecordPool::release(again);
    pool.releaseIdle();
    EXPECT_EQ(pool.idleBytes(), 0u);
}

TEST(RecordPool, KeepsNeitherLargeBlocksNorMoreThanItsIdleLimit) {
    RecordPool pool;
    void* jumbo = RecordPool::allocate(&pool, RecordPool::kMaxPooledBlock);
    EXPECT_EQ(RecordPool::poolOf(jumbo), nullptr);
    RecordPool::release(jumbo);
    EXPECT_EQ(pool.idleBytes(), 0u);

    void* heap = RecordPool::allocate(nullptr, 64);
    EXPECT_EQ(RecordPool::poolOf(heap), nullptr);
    RecordPool::release(heap);

    std::vector<void*> blocks(2 * RecordPool::kMaxIdleBytes / 1024);
    for (void*& b : blocks) b = RecordPool::allocate(&pool, 1000);
    for (void* b : blocks) RecordPool::release(b);
    EXPECT_LE(pool.idleBytes(), RecordPool::kMaxIdleBytes);
    EXPECT_GT(pool.idleBytes(), RecordPool::kMaxIdleBytes / 2);
}

TEST(RecordPool, ContainersGoBackToThePoolTheyCameFrom) {
    RecordPool pool;
    const std::vector<uint8_t> frame(64, 0xAB);
    FrameRecordHeader header;
    header.recordLength = 40 + 64;
    header.dataLength = 64;
    header.frameKind = 3;
    const void* block = nullptr;
    {
        auto container = EthernetContainer::create(header, frame.data(), true, &pool);
        block = container.get();
        EXPECT_EQ(RecordPool::poolOf(block), &pool);
        // A deep copy is independent of the pool, so it may outlive it.
        EXPECT_EQ(RecordPool::poolOf(container->clone().get()), nullptr);
    }
    EXPECT_GT(pool.idleBytes(), 0u);
    auto next = EthernetContainer::create(header, frame.data(), true, &pool);
    EXPECT_EQ(static_cast<const void*>(next.get()), block);
    EXPECT_EQ(next->frameData()[63], 0xAB);
}

}  // namespace
}  // namespace wexlor
