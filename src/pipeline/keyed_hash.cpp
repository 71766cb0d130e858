/*
 * Mixes a process-wide count, the clock and two addresses into the seed a collator hands its
 * table.
 */
#include "pipeline/keyed_hash.h"

#include <atomic>
#include <chrono>

namespace wexlor {

uint64_t drawHashSeed(const void* owner) noexcept {
    static std::atomic<uint64_t> drawn{0};
    // Relaxed order is enough: the atomic increment alone gives concurrent callers different
    // counts.
    const uint64_t count = drawn.fetch_add(1, std::memory_order_relaxed);
    const auto ticks =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner));
    // A local's address, so threads drawing at the same moment differ here too.
    const auto stack = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&count));
    return mixHash(mixHash(address ^ (ticks * 0x9E3779B97F4A7C15ULL)) ^ mixHash(count + stack));
}

}  // namespace wexlor
