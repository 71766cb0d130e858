// Recycling of the heap blocks that hold a handle's records.
//
// Every record costs one heap block (its container and frame bytes). Records mostly leave in
// the order they came, in batches as large as the host's buffers, which is the pattern general
// purpose allocators handle worst: their small per-size caches overflow and each free and
// allocation goes the slow way. A pool keeps the blocks of released records on free lists, one
// per 16-byte size class, and hands them to the next records of that size.
//
// At most kMaxIdleBytes of idle blocks are kept; beyond that, and for blocks larger than
// kMaxPooledBlock (jumbo frames), blocks go straight back to the heap. Idle blocks are returned
// to the heap by releaseIdle() and when the pool is destroyed. A pool serves one handle and is
// not synchronised: like the handle, it is used by one thread at a time.
//
// Each block starts with a 16-byte prefix naming its pool (or none) and its size class, so a
// block can be released without knowing where it came from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wexlor {

class RecordPool {
public:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kMaxPooledBlock = 2048;    // prefix included
    static constexpr std::size_t kMaxIdleBytes = 4u << 20;  // idle blocks kept, prefixes included

    RecordPool() noexcept = default;
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // A block of at least `bytes` bytes, aligned as for ::operator new. With a null pool the
    // block comes from the heap and goes back to it on release. Throws std::bad_alloc.
    static void* allocate(RecordPool* pool, std::size_t bytes);
    // Gives back a block from allocate(). Never allocates, never throws.
    static void release(void* block) noexcept;
    // The pool that block came from, or null.
    static RecordPool* poolOf(const void* block) noexcept;

    // Returns every idle block to the heap.
    void releaseIdle() noexcept;
    std::size_t idleBytes() const noexcept { return idleBytes_; }

private:
    // Stands in front of every block. While a block is idle its first word links it to the next
    // idle block of its class instead of naming the pool.
    struct alignas(kGranule) Prefix {
        union {
            RecordPool* pool;
            Prefix* nextIdle;
        };
        uint32_t sizeClass;  // block size in granules, prefix included; 0: not pooled
    };
    static_assert(sizeof(Prefix) == kGranule, "the prefix keeps the block's alignment");

    static constexpr std::size_t kClasses = kMaxPooledBlock / kGranule + 1;

    static Prefix* prefixOf(const void* block) noexcept;

    std::array<Prefix*, kClasses> idle_{};
    std::size_t idleBytes_ = 0;
};

}  // namespace wexlor
