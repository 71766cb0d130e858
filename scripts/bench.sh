#!/usr/bin/env bash
# Builds Wexlor in Release with the benchmarks and runs them: throughput of every case against
# the copy limit and the plain standard-library design, memory, and N handles on N threads.
# Prints the table of figures; the raw results stay in $build/bench-results-*.json.
#
# Environment: WEXLOR_BENCH_BUILD_DIR (default build/bench); WEXLOR_BENCH_REPETITIONS, runs of
# each case in one process (default 5); WEXLOR_BENCH_PROCESSES, processes the throughput cases
# are run in (default 3: on a virtual machine the speed differs more from process to process
# than from run to run, and the median over all runs evens that out); WEXLOR_BENCH_CPU, the
# CPU to pin the single-threaded cases to (default: the last CPU this process may run on; empty
# for none; when pinning fails the cases run unpinned); WEXLOR_BENCH_JOBS, build jobs (default
# 2). Extra arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
repetitions=${WEXLOR_BENCH_REPETITIONS:-5}
processes=${WEXLOR_BENCH_PROCESSES:-3}
jobs=${WEXLOR_BENCH_JOBS:-2}

# The highest-numbered CPU in this process's affinity list, e.g. 1 for "0,1" or 14 for "0-14".
last_cpu() {
  local list
  list=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//') || return 0
  printf '%s\n' "${list##*[,-]}"
}
cpu=${WEXLOR_BENCH_CPU-$(last_cpu)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLOR_BUILD_BENCH=ON \
  -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF -DWEXLOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target wexlor_bench wexlor_bench_layout >/dev/null

bench="$build/bench/wexlor_bench"
out="$build/bench-results"
pin=()
if [ -n "$cpu" ]; then
  if command -v taskset >/dev/null && taskset -c "$cpu" true 2>/dev/null; then
    pin=(taskset -c "$cpu")
    echo "Single-threaded cases pinned to CPU $cpu." >&2
  else
    echo "Cannot pin to CPU $cpu; the single-threaded cases run unpinned." >&2
  fi
fi

# Single-threaded cases pinned to one CPU, which steadies them on a shared machine; the thread
# cases free to use every CPU. Progress goes to stderr.
results=()
for ((p = 1; p <= processes; p++)); do
  "${pin[@]}" "$bench" --benchmark_filter='^throughput/' --benchmark_repetitions="$repetitions" \
    --benchmark_out="$out-throughput-$p.json" --benchmark_out_format=json "$@" >&2
  results+=("$out-throughput-$p.json")
done
"${pin[@]}" "$bench" --benchmark_filter='^memory/' \
  --benchmark_out="$out-memory.json" --benchmark_out_format=json "$@" >&2
"$bench" --benchmark_filter='^threads/' --benchmark_repetitions="$repetitions" \
  --benchmark_out="$out-threads.json" --benchmark_out_format=json "$@" >&2
results+=("$out-memory.json" "$out-threads.json")

python3 bench/report.py "${results[@]}"
echo
echo "Sizes behind the memory figures:"
"$build/bench/wexlor_bench_layout"
