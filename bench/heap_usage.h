// Heap bytes in use by the whole process, from glibc's mallinfo2: every allocated chunk with its
// malloc overhead, mmapped blocks included, free chunks excluded. The memory benchmarks take
// differences of it around a handle's life, so the benchmark's own allocations cancel out.
#pragma once

#include <cstdint>

#if defined(__GLIBC__)
#  include <malloc.h>
#endif

namespace wexlor::bench {

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
inline constexpr bool kHeapUsageAvailable = true;
inline uint64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#else
inline constexpr bool kHeapUsageAvailable = false;
inline uint64_t heapInUse() { return 0; }
#endif

}  // namespace wexlor::bench
