/*
 * Replaces the program's global allocation functions so that a chosen allocation can be made to
 * fail. Every new form asks nextAllocationFails() first, which counts and decides from the shared
 * allocationFaults, and only then takes memory from the C library. The nothrow forms turn any
 * exception into null, and every delete form ends in std::free.
 */
#include "support/failing_allocator.h"

#include <cstdlib>
#include <new>

namespace wexlor::test {

// Its initial values are constants, so it is ready before any constructor of a global object can
// allocate.
AllocationFaults allocationFaults;

}  // namespace wexlor::test

// Every form of operator new goes through allocate(), every operator delete through release();
// they are kept out of line so that the compiler does not pair an inlined malloc or free with
// the new- and delete-expressions around them.
namespace {

using wexlor::test::allocationFaults;

bool nextAllocationFails(std::size_t size) noexcept {
    if (!allocationFaults.counting) return false;
    // Comes before the count, so ignored allocations do not shift the numbers of the others.
    if (allocationFaults.ignoredSize != 0 && size == allocationFaults.ignoredSize) return false;
    const unsigned long n = ++allocationFaults.count;
    // The first test keeps the subtraction from going below zero. With failFrom 3 and failCount 1,
    // allocation 3 gives 0 < 1 and fails, while allocation 4 gives 1 < 1 and passes.
    if (allocationFaults.failFrom != 0 && n >= allocationFaults.failFrom &&
        n - allocationFaults.failFrom < allocationFaults.failCount) {
        ++allocationFaults.failed;
        return true;
    }
    return false;
}

[[gnu::noinline]] void* allocate(std::size_t size, std::size_t alignment) {
    // Decided before any memory is taken, so an injected failure leaves no block behind.
    if (nextAllocationFails(size)) {
        if (allocationFaults.foreign) throw wexlor::test::InjectedFault{};
        throw std::bad_alloc();
    }
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        // malloc(0) may return null, but operator new must not, so an empty request takes one
        // byte.
        block = std::malloc(size != 0 ? size : 1);
    } else if (posix_memalign(&block, alignment, size != 0 ? size : 1) != 0) {
        block = nullptr;
    }
    // Memory that really ran out is reported as bad_alloc even when `foreign` is set, and is not
    // added to `failed`.
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

[[gnu::noinline]] void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    // The catch-all also takes InjectedFault, so nothrow callers see null for either kind of
    // failure.
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// std::free takes null and blocks from both malloc and posix_memalign, so the delete forms can
// ignore size and alignment.
[[gnu::noinline]] void release(void* block) noexcept { std::free(block); }

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) { return allocate(size, kPlain); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return allocate(size, kPlain); }
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a,
                                     const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a,
                                       const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void operator delete(void* p) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t,
                                         const std::nothrow_t&) noexcept {
    release(p);
}
