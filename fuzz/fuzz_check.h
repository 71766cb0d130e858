// Checks for the fuzz harnesses. Unlike assert they stay on in every build: a harness that
// stops checking in a release build would pass inputs that break the library.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace wexlor::fuzz {

[[noreturn]] inline void checkFailed(const char* file, int line, const char* condition,
                                     const char* what) {
    std::fprintf(stderr, "%s:%d: invariant failed: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace wexlor::fuzz

// Aborts with a message when condition is false; libFuzzer then saves the input as a crash.
#define FUZZ_CHECK(condition, what)                                                      \
  do {                                                                                   \
    if (!(condition)) ::wexlor::fuzz::checkFailed(__FILE__, __LINE__, #condition, what); \
  } while (false)
