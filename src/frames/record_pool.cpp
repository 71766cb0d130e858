/*
 * Hands out heap blocks with a prefix in front and, on release, pushes them onto their pool's free
 * list for that size class, where the next allocation of the class pops the latest one. Release
 * finds the pool through the prefix alone, so a pool must outlive the blocks it handed out.
 */
#include "frames/record_pool.h"

#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXLOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WEXLOR_ASAN 1
#endif
#ifdef WEXLOR_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace wexlor {
namespace {

// Under AddressSanitizer an idle block is poisoned behind its prefix, so that a use of a
// released record is reported as it would be for memory given back to the heap.
void markIdle(void* prefix, std::size_t bytes, std::size_t prefixSize) noexcept {
#ifdef WEXLOR_ASAN
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(prefix) + prefixSize, bytes - prefixSize);
#else
    (void)prefix, (void)bytes, (void)prefixSize;
#endif
}

void markInUse(void* prefix, std::size_t bytes) noexcept {
#ifdef WEXLOR_ASAN
    ASAN_UNPOISON_MEMORY_REGION(prefix, bytes);
#else
    (void)prefix, (void)bytes;
#endif
}

}  // namespace

RecordPool::~RecordPool() { releaseIdle(); }

RecordPool::Prefix* RecordPool::prefixOf(const void* block) noexcept {
    return static_cast<Prefix*>(const_cast<void*>(block)) - 1;
}

void* RecordPool::allocate(RecordPool* pool, std::size_t bytes) {
    // Rounds up to whole granules, prefix included: 100 bytes give (100 + 16 + 15) / 16 = 8
    // granules, a 128-byte block.
    const std::size_t granules = (bytes + sizeof(Prefix) + kGranule - 1) / kGranule;
    const bool pooled = pool != nullptr && granules < kClasses;
    Prefix* prefix = nullptr;
    if (pooled && pool->idle_[granules] != nullptr) {
        prefix = pool->idle_[granules];
        pool->idle_[granules] = prefix->nextIdle;
        pool->idleBytes_ -= granules * kGranule;
        markInUse(prefix, granules * kGranule);
    } else {
        prefix = static_cast<Prefix*>(::operator new(granules * kGranule));
    }
    // A reused block still holds its free-list link in this word, so the pool must be written
    // again.
    prefix->pool = pooled ? pool : nullptr;
    prefix->sizeClass = pooled ? static_cast<uint32_t>(granules) : 0;
    return prefix + 1;
}

void RecordPool::release(void* block) noexcept {
    if (block == nullptr) return;
    Prefix* const prefix = prefixOf(block);
    RecordPool* const pool = prefix->pool;
    const std::size_t bytes = std::size_t{prefix->sizeClass} * kGranule;
    if (pool == nullptr || pool->idleBytes_ + bytes > kMaxIdleBytes) {
        ::operator delete(prefix);
        return;
    }
    prefix->nextIdle = pool->idle_[prefix->sizeClass];
    pool->idle_[prefix->sizeClass] = prefix;
    pool->idleBytes_ += bytes;
    // Spares the prefix, since allocate and releaseIdle read the link there while the block is
    // idle.
    markIdle(prefix, bytes, sizeof(Prefix));
}

// Holds only for a block in use: an idle one may have its link in that word.
RecordPool* RecordPool::poolOf(const void* block) noexcept { return prefixOf(block)->pool; }

void RecordPool::releaseIdle() noexcept {
    for (Prefix*& head : idle_) {
        while (head != nullptr) {
            // Read before the delete, which takes the link along with the block.
            Prefix* const next = head->nextIdle;
            markInUse(head, std::size_t{head->sizeClass} * kGranule);
            ::operator delete(head);
            head = next;
        }
    }
    idleBytes_ = 0;
}

}  // namespace wexlor
