#!/usr/bin/env bash
# Builds Wexlor and runs every test: the layout check of every C and C++ file, a GCC build,
# the Python package's tests against it, a Clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz harnesses for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== Layout of the C and C++ files (clang-format)"
scripts/check-format.sh

echo "== GCC build, tests"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DWEXLOR_BUILD_BENCH=ON
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc --output-on-failure -j "$jobs"

echo "== Python package, tests (Debian's python3, against the GCC build's library)"
library=$(readlink -f build/gcc/src/libwexlor.so)
[ -f "$library" ] || { echo "no library at build/gcc/src/libwexlor.so" >&2; exit 1; }
WEXLOR_LIBRARY="$library" /usr/bin/python3 -B -m pytest -p no:cacheprovider -q tests/python

echo "== Clang build under AddressSanitizer and UndefinedBehaviorSanitizer, tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWEXLOR_SANITIZE=address,undefined
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzz harnesses, bounded run"
  scripts/fuzz.sh --seconds "${WEXLOR_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
