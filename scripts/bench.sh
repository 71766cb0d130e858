#!/usr/bin/env bash
# Builds Wexlor in Release with the benchmarks and runs them: throughput of every case against
# the copy limit and the plain standard-library design, memory, and N handles on N threads.
# Prints the table of figures; the raw results stay in $build/bench-results-*.json.
#
# Environment: WEXLOR_BENCH_BUILD_DIR (default build/bench); WEXLOR_BENCH_REPETITIONS, runs of
# each case in one process (default 5); WEXLOR_BENCH_PROCESSES, processes the throughput cases
# are run in (default 3: on a virtual machine the speed differs more from process to process
# than from run to run, and the median over all runs evens that out); WEXLOR_BENCH_CPU, the
# CPU to pin the single-threaded cases to (default 2; empty for none). Extra arguments go to
# the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
repetitions=${WEXLOR_BENCH_REPETITIONS:-5}
processes=${WEXLOR_BENCH_PROCESSES:-3}
cpu=${WEXLOR_BENCH_CPU-2}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLOR_BUILD_BENCH=ON \
  -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF -DWEXLOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target wexlor_bench wexlor_bench_layout >/dev/null

bench="$build/bench/wexlor_bench"
out="$build/bench-results"
pin=()
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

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
