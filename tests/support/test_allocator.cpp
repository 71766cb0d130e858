/*
 * Replaces the global allocation operators with versions that can fail on request and that track
 * the bytes in use. A request first passes nextAllocationFails, which numbers it and picks the
 * victims; allocate then obtains a block, stores the requested size at its start and returns the
 * address behind the prefix. release steps back by the same prefix to find that size and the
 * pointer to free. Allocation and deletion must therefore agree on the alignment.
 */
#include "support/test_allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace wexlor::test {

// Constant-initialised, so allocations made while other static objects are being set up already
// find counting false.
AllocationFaults allocationFaults;

namespace {
// Holds requested sizes only; prefixes are not included.
std::size_t bytesInUse = 0;
}  // namespace

std::size_t heapBytesInUse() noexcept { return bytesInUse; }

}  // namespace wexlor::test

// Every form of operator new goes through allocate(), every operator delete through release();
// they are kept out of line so that the compiler does not pair an inlined malloc or free with
// the new- and delete-expressions around them. Each block carries its size in front of the bytes
// handed out, in a prefix as large as the block's alignment.
namespace {

using wexlor::test::allocationFaults;

constexpr std::size_t kPlain = alignof(std::max_align_t);

// Decides the fate of one request and updates the counters as a side effect, so it must be called
// exactly once per allocation.
bool nextAllocationFails(std::size_t size) noexcept {
    if (!allocationFaults.counting) return false;
    // Ignored sizes leave before the count is raised, so they do not shift the numbers of later
    // allocations.
    if (allocationFaults.ignoredSize != 0 && size == allocationFaults.ignoredSize) return false;
    const unsigned long n = ++allocationFaults.count;
    allocationFaults.countedBytes += size;
    // With failFrom 3 and failCount 2, allocations 3 and 4 fail and 5 passes, since 5 - 3 is not
    // below 2. The first comparison keeps the unsigned subtraction from wrapping, and no sum of
    // the two fields is formed that could overflow.
    if (allocationFaults.failFrom != 0 && n >= allocationFaults.failFrom &&
        n - allocationFaults.failFrom < allocationFaults.failCount) {
        ++allocationFaults.failed;
        return true;
    }
    return false;
}

// A prefix as large as the alignment keeps the returned address aligned too: for 64, the caller's
// bytes start 64 behind an aligned block. The lower bound leaves room for the stored size.
std::size_t prefixOf(std::size_t alignment) noexcept {
    return alignment > kPlain ? alignment : kPlain;
}

[[gnu::noinline]] void* allocate(std::size_t size, std::size_t alignment) {
    if (nextAllocationFails(size)) {
        if (allocationFaults.foreign) throw wexlor::test::InjectedFault{};
        throw std::bad_alloc();
    }
    const std::size_t prefix = prefixOf(alignment);
    void* block = nullptr;
    if (alignment <= kPlain) {
        // Even a request for 0 bytes gets a real block with its own address, because the prefix is
        // added.
        block = std::malloc(prefix + size);
    } else if (posix_memalign(&block, alignment, prefix + size) != 0) {
        // posix_memalign reports failure by its result, so the pointer is set to null for the
        // shared check below.
        block = nullptr;
    }
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    // Raised only once the block exists, so injected and genuine failures leave the total
    // unchanged.
    wexlor::test::bytesInUse += size;
    return static_cast<unsigned char*>(block) + prefix;
}

[[gnu::noinline]] void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        // The nothrow forms promise null on failure. The catch-all is needed because InjectedFault
        // has no standard base, and an exception leaving this noexcept function would end the
        // program.
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

[[gnu::noinline]] void release(void* p, std::size_t alignment = kPlain) noexcept {
    if (p == nullptr) return;
    // The alignment must be the one given to allocate: a block made for 64 starts 64 bytes before
    // p, and any other prefix would read a wrong size and free a wrong address.
    unsigned char* const block = static_cast<unsigned char*>(p) - prefixOf(alignment);
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    wexlor::test::bytesInUse -= size;
    std::free(block);
}

std::size_t alignmentOf(std::align_val_t a) noexcept { return static_cast<std::size_t>(a); }

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) { return allocate(size, kPlain); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return allocate(size, kPlain); }
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, alignmentOf(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, alignmentOf(a));
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a,
                                     const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a,
                                       const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(a));
}
[[gnu::noinline]] void operator delete(void* p) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { release(p); }
// The size passed by the compiler is ignored, since release reads the stored one.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t a) noexcept {
    release(p, alignmentOf(a));
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t a) noexcept {
    release(p, alignmentOf(a));
}
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    release(p, alignmentOf(a));
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    release(p, alignmentOf(a));
}
// The nothrow delete forms are called by the language when a constructor throws inside a nothrow
// new-expression.
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t a,
                                       const std::nothrow_t&) noexcept {
    release(p, alignmentOf(a));
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t a,
                                         const std::nothrow_t&) noexcept {
    release(p, alignmentOf(a));
}
