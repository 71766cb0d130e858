#!/usr/bin/env bash
# Builds the fuzz harnesses with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# into build/fuzz and runs each one for a bounded time on its corpus.
#
#   scripts/fuzz.sh [--seconds N] [--harness NAME]...
#
# --seconds N   time for each harness (default 60)
# --harness     run only the named harness (repeatable); default all of them
#
# Each harness works on build/fuzz/corpus/<name>, which starts as a copy of fuzz/corpus/<name>
# and keeps what the fuzzer finds across runs. A crash, leak, sanitizer report, timeout or
# invariant failure stops the harness, leaves the input in build/fuzz/artifacts/<name>/ and makes
# the script exit non-zero. Copy such an input into fuzz/corpus/<name>/regression-<what> once
# the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
harnesses=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --harness) harnesses+=("$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(c_interface_fuzzer frame_accessor_fuzzer someip_parser_fuzzer)
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWEXLOR_SANITIZE=address,undefined \
  -DWEXLOR_BUILD_FUZZ=ON -DWEXLOR_FUZZ_ENGINE=libfuzzer -DWEXLOR_BUILD_TESTS=OFF \
  -DWEXLOR_BUILD_EXAMPLES=OFF -DWEXLOR_BUILD_TOOLS=OFF -DWEXLOR_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target "${harnesses[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  artifacts="$build/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$h"/* "$corpus"/
  case "$h" in
    c_interface_fuzzer) max_len=16384 ;;
    *) max_len=4096 ;;
  esac
  log="$build/$h.log"
  echo "== $h: ${seconds} s"
  status=0
  "$build/fuzz/$h" "$corpus" -dict=fuzz/wexlor.dict -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=4096 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" > "$log" 2>&1 || status=$?
  # The last status line: executions, coverage (cov: edges, ft: features) and corpus size.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant failed' "$log"; then
    echo "!! $h failed (exit $status); log: $log; inputs: $artifacts"
    grep -E 'invariant failed|ERROR:|runtime error:|SUMMARY' "$log" | head -n 20 || true
    failed+=("$h")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "== fuzzing found nothing"
