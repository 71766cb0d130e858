// The replacement of every form of operator new and delete in the test binaries that link
// wexlor_test_allocator, the library's allocations included: it measures the bytes in use, counts
// allocations and makes them fail on demand.
//
// Allocations are counted only while `counting` is set; those numbered failFrom to
// failFrom + failCount - 1 (from 1) then fail, with std::bad_alloc or, with `foreign`, with an
// exception of no standard type. A binary that never sets `counting` allocates as usual.
#pragma once

#include <cstddef>

namespace wexlor::test {

struct AllocationFaults {
    bool counting = false;
    unsigned long count = 0;       // allocations counted so far
    std::size_t countedBytes = 0;  // the bytes they asked for
    unsigned long failFrom = 0;    // 0: none fails
    unsigned long failCount = 0;
    unsigned long failed = 0;     // allocations made to fail so far
    bool foreign = false;         // a failing allocation throws InjectedFault, not bad_alloc
    std::size_t ignoredSize = 0;  // allocations of this many bytes (not 0) are neither counted
                                  // nor failed
};

// An exception of no standard type, so that no handler but a catch-all can take it.
struct InjectedFault {};

// The binary's one set of faults.
extern AllocationFaults allocationFaults;

// The allocation after the next `allowed` ones fails, once; counting starts from 0.
inline void failAfter(unsigned long allowed) {
    allocationFaults = AllocationFaults{};
    allocationFaults.counting = true;
    allocationFaults.failFrom = allowed + 1;
    allocationFaults.failCount = 1;
}

// Counts every allocation from now on (but those of ignoredSize bytes, when not 0); none fails.
inline void startCounting(std::size_t ignoredSize = 0) {
    allocationFaults = AllocationFaults{};
    allocationFaults.counting = true;
    allocationFaults.ignoredSize = ignoredSize;
}

// Stops counting; the counts stay to be read.
inline void stopCounting() { allocationFaults.counting = false; }

// Back to allocating as usual, nothing counted.
inline void stopFailing() { allocationFaults = AllocationFaults{}; }

// The bytes allocated through operator new and not yet deleted, as asked for, in the whole binary.
std::size_t heapBytesInUse() noexcept;

}  // namespace wexlor::test
