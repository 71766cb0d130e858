#!/usr/bin/env bash
# Builds Wexlor in Release with the benchmarks and runs the whole measurement: throughput of every
# case against the copy limit with the input hot and from memory (and the plain standard-library
# design), memory, N handles on N threads, and a profile of the library in three cases. Prints
# the table of figures and writes it, with the raw results, to the output directory.
#
# Environment:
#   WEXLOR_BENCH_BUILD_DIR   build directory (default build/bench)
#   WEXLOR_BENCH_OUT         directory for the raw results, the profiles and report.md (default:
#                            the build directory)
#   WEXLOR_BENCH_REV         a git revision: measure the library as it is in that commit (its
#                            tree is exported into the build directory and built there with the
#                            working tree's bench/), instead of the working tree. For measuring an
#                            older design while the working tree holds a newer one.
#   WEXLOR_BENCH_REPETITIONS runs of each case in one process (default 3)
#   WEXLOR_BENCH_PROCESSES   processes the throughput cases are run in (default 3: on a virtual
#                            machine the speed differs more from process to process than from
#                            run to run, and the median over all runs evens that out)
#   WEXLOR_BENCH_CPU         the CPU to pin the single-threaded cases to (default: the last CPU
#                            this process may run on; empty for none; when pinning fails the cases
#                            run unpinned)
#   WEXLOR_BENCH_PROFILE     1 (default) profiles the library in modes 2, 3 and 1 (TP segments
#                            and unsegmented SOME/IP) on small records, with perf when it can
#                            count instructions here, else with callgrind on streams of
#                            WEXLOR_BENCH_PROFILE_RECORDS records (default 200000); 0 skips it
#   WEXLOR_BENCH_PROFILER    perf or callgrind, to choose the profiler instead
#   WEXLOR_BENCH_JOBS        build jobs (default 2)
# Extra arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
outdir=${WEXLOR_BENCH_OUT:-$build}
rev=${WEXLOR_BENCH_REV:-}
repetitions=${WEXLOR_BENCH_REPETITIONS:-3}
processes=${WEXLOR_BENCH_PROCESSES:-3}
profile=${WEXLOR_BENCH_PROFILE:-1}
profile_records=${WEXLOR_BENCH_PROFILE_RECORDS:-200000}
jobs=${WEXLOR_BENCH_JOBS:-2}

# The highest-numbered CPU in this process's affinity list, e.g. 1 for "0,1" or 14 for "0-14".
last_cpu() {
  local list
  list=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//') || return 0
  printf '%s\n' "${list##*[,-]}"
}
cpu=${WEXLOR_BENCH_CPU-$(last_cpu)}

# What is measured: a commit's tree, or the working tree.
source_dir=.
if [ -n "$rev" ]; then
  commit=$(git rev-parse --verify "$rev^{commit}")
  source_dir="$build/source"
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  git archive "$commit" | tar -x -C "$source_dir"
  rm -rf "$source_dir/bench"
  cp -R bench "$source_dir/bench"
  measured="commit $(git log -1 --format='%h (%cs, %s)' "$commit") with the benchmarks of the working tree"
else
  measured="working tree at $(git log -1 --format='%h (%cs)' HEAD)"
  if [ -n "$(git status --porcelain -- src include 2>/dev/null)" ]; then
    measured="$measured, with uncommitted changes in src/ or include/"
  fi
fi

mkdir -p "$outdir"
echo "Measuring the library of the $measured." >&2
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DWEXLOR_BUILD_BENCH=ON -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF \
  -DWEXLOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target wexlor_bench >/dev/null
# The object sizes look into the library's internals, which another design may not have.
layout=yes
cmake --build "$build" -j "$jobs" --target wexlor_bench_layout >/dev/null 2>&1 || layout=no

bench="$build/bench/wexlor_bench"
out="$outdir/bench-results"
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
# cases pin each thread to a CPU of their own. Progress goes to stderr.
results=()
for ((p = 1; p <= processes; p++)); do
  "${pin[@]}" "$bench" --benchmark_filter='^throughput' --benchmark_repetitions="$repetitions" \
    --benchmark_out="$out-throughput-$p.json" --benchmark_out_format=json "$@" >&2
  results+=("$out-throughput-$p.json")
done
"${pin[@]}" "$bench" --benchmark_filter='^memory/' \
  --benchmark_out="$out-memory.json" --benchmark_out_format=json "$@" >&2
"$bench" --benchmark_filter='^threads' --benchmark_repetitions="$repetitions" \
  --benchmark_out="$out-threads.json" --benchmark_out_format=json "$@" >&2
results+=("$out-memory.json" "$out-threads.json")

# The library's own costs in three cases, input hot (the counts do not depend on the caches).
profile_cases=(mode2_in_order/small mode3_frag3_in_order/small mode1_tp3_in_order/small mode1_unsegmented/small)
profile_report() {
  [ "$profile" = 1 ] || return 0
  local case name filter
  tool=${WEXLOR_BENCH_PROFILER:-}
  if [ -z "$tool" ]; then
    if command -v perf >/dev/null && perf stat -e instructions true 2>&1 | grep -q '[0-9] *instructions'; then
      tool=perf
    else
      tool=callgrind
    fi
  fi
  if [ "$tool" = callgrind ] && ! command -v valgrind >/dev/null; then
    echo "Neither perf nor valgrind can profile here; no profile taken." >&2
    return 0
  fi
  echo
  if [ "$tool" = perf ]; then
    echo "Profiles (perf, whole streams, samples inside the library's calls only, self time of the"
    echo "top functions; full listings in $outdir/profile-*.txt):"
  else
    echo "Profiles (callgrind, streams of $profile_records records, instructions in the library's"
    echo "calls only, self cost of the top functions; full listings in $outdir/profile-*.txt):"
  fi
  for case in "${profile_cases[@]}"; do
    name=${case//\//-}
    filter="^throughput_hot/$case/wexlor/"
    echo
    echo "$case:"
    if [ "$tool" = perf ]; then
      "${pin[@]}" perf record -q -F 4000 --call-graph=dwarf,16384 -o "$outdir/profile-$name.data" \
        -- "$bench" --benchmark_filter="$filter" --benchmark_repetitions=5 >/dev/null 2>&1
      # Only the samples whose call chain passes through the library's calls (not the making of
      # the stream), counted by the function they were taken in.
      perf script -i "$outdir/profile-$name.data" -F ip,sym 2>/dev/null | awk '
        BEGIN { RS = ""; FS = "\n" }
        /[ \t]Wexlor_(InsertFrames|GetFrames)/ {
          leaf = $1; sub(/^[ \t]*[0-9a-f]+ /, "", leaf); sub(/ \(inlined\)$/, "", leaf)
          count[leaf]++; total++ }
        END { for (f in count) printf "%7.2f%%  %s\n", 100 * count[f] / total, f
              printf "%7s   %d samples\n", "", total > "/dev/stderr" }' \
        2> "$outdir/profile-$name.samples" | sort -rn > "$outdir/profile-$name.txt"
      echo "  $(tr -s ' ' < "$outdir/profile-$name.samples")"
      head -15 "$outdir/profile-$name.txt"
    else
      WEXLOR_BENCH_RECORDS=$profile_records "${pin[@]}" valgrind --tool=callgrind \
        --callgrind-out-file="$outdir/profile-$name.callgrind" \
        --toggle-collect='Wexlor_InsertFrames' --toggle-collect='Wexlor_GetFrames' \
        "$bench" --benchmark_filter="$filter" >/dev/null 2>&1
      { callgrind_annotate --auto=no --threshold=99 "$outdir/profile-$name.callgrind"
        echo; echo "Inclusive:"; echo
        callgrind_annotate --auto=no --inclusive=yes --threshold=99 "$outdir/profile-$name.callgrind"
      } > "$outdir/profile-$name.txt" 2>/dev/null
      # The total, then the top functions by self cost with their share of the total, as
      # "share function (source file)", without parameter lists and object paths.
      awk '/PROGRAM TOTALS/ && !total { total = $1; print "  " total " instructions"; next }
           /^Inclusive:/ { exit }
           total && /^ *[0-9,]+ \( *[0-9.]+%\)/ && n < 15 {
             share = $0; sub(/^[^(]*\( */, "", share); sub(/\).*/, "", share)
             what = $0; sub(/^[^)]*\) +/, "", what); sub(/ \[[^]]*\]$/, "", what)
             file = what; sub(/:.*/, "", file); sub(/.*\//, "", file)
             fn = what; sub(/^[^:]*:/, "", fn); gsub(/\([^()]*\)/, "()", fn); gsub(/\([^()]*\)/, "()", fn)
             printf "  %7s  %s (%s)\n", share, fn, file; n++ }' "$outdir/profile-$name.txt"
    fi
  done
}

{
  echo "Library measured: the $measured."
  echo "Repetitions: $repetitions in each of $processes processes (throughput), $repetitions (threads)."
  echo
  python3 bench/report.py "${results[@]}"
  echo
  if [ "$layout" = yes ]; then
    echo "Sizes behind the memory figures:"
    echo
    "$build/bench/wexlor_bench_layout"
  else
    echo "(The object sizes of bench/layout_sizes.cpp do not build against this version of the library.)"
  fi
  profile_report
} | tee "$outdir/report.md"
