#!/usr/bin/env bash
# Compares the command-line host wexlor with reordercap (Wireshark), file to file, on one
# generated pcap of 2,000,000 60-byte frames of which 5% are late by 1 to 50 positions.
# Prints the median wall and CPU time of several runs of each, and checks that both wrote the
# same frames in the same order.
#
# Environment: WEXLOR_BENCH_BUILD_DIR (default build/bench), WEXLOR_COMPARE_RUNS (default 5),
# WEXLOR_COMPARE_FRAMES (default 2000000), WEXLOR_BENCH_JOBS, build jobs (default 2), TMPDIR
# for the three capture files (~150 MB each; TMPDIR=/dev/shm leaves the disk out).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
runs=${WEXLOR_COMPARE_RUNS:-5}
frames=${WEXLOR_COMPARE_FRAMES:-2000000}

if ! command -v reordercap >/dev/null; then
  echo "reordercap is missing; it comes with Debian's wireshark-common (apt-get install wireshark-common)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLOR_BUILD_BENCH=ON \
  -DWEXLOR_BUILD_TOOLS=ON -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${WEXLOR_BENCH_JOBS:-2}" --target wexlor_cli wexlor_bench_make_pcap >/dev/null
cli="$build/tools/wexlor"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/wexlor_bench_make_pcap" "$work/input.pcap" "$frames"
cat "$work/input.pcap" >/dev/null  # in the page cache for both programs alike

# Wall time and CPU time (user + system) of one command in seconds, e.g. "1.234 0.987".
elapsed() {
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1)
  awk -v t="$t" 'BEGIN {split(t, v, " "); printf "%.3f %.3f\n", v[1], v[2] + v[3]}'
}

# Prints the value of an arithmetic expression over the given variables, e.g. calc "%.2f" "x / y" x=1 y=2.
calc() {
  local format=$1 expression=$2
  shift 2
  awk "$@" "BEGIN {printf \"$format\", $expression}"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

wexlor_times=() reordercap_times=() wexlor_cpu=() reordercap_cpu=()
for ((i = 0; i < runs; i++)); do
  read -r wall cpu < <(elapsed "$cli" -q "$work/input.pcap" "$work/wexlor.pcap")
  wexlor_times+=("$wall") wexlor_cpu+=("$cpu")
  read -r wall cpu < <(elapsed reordercap "$work/input.pcap" "$work/reordercap.pcap")
  reordercap_times+=("$wall") reordercap_cpu+=("$cpu")
done
wexlor_median=$(printf '%s\n' "${wexlor_times[@]}" | median)
reordercap_median=$(printf '%s\n' "${reordercap_times[@]}" | median)
wexlor_cpu_median=$(printf '%s\n' "${wexlor_cpu[@]}" | median)
reordercap_cpu_median=$(printf '%s\n' "${reordercap_cpu[@]}" | median)

echo "Input: $frames frames of 60 bytes, 5% late by 1 to 50 positions; $runs runs each, file to file."
echo "Commands: $cli -q INPUT.pcap OUTPUT.pcap   (mode order, default watermarks)"
echo "          reordercap INPUT.pcap OUTPUT.pcap   ($(reordercap -v 2>&1 | head -1))"
echo
printf '| Program | median wall time | frames/s | median CPU time (user + system) | runs, wall (s) |\n|---|---:|---:|---:|---|\n'
for program in wexlor reordercap; do
  if [ $program = wexlor ]; then
    m=$wexlor_median c=$wexlor_cpu_median t="${wexlor_times[*]}"
  else
    m=$reordercap_median c=$reordercap_cpu_median t="${reordercap_times[*]}"
  fi
  printf '| %s | %.3f s | %s M | %.3f s | %s |\n' $program "$m" \
    "$(calc "%.2f" "n / m / 1e6" -v n="$frames" -v m="$m")" "$c" "$t"
done
echo
speedup=$(calc "%.2f" "r / w" -v r="$reordercap_median" -v w="$wexlor_median")
cpu_speedup=$(calc "%.2f" "r / w" -v r="$reordercap_cpu_median" -v w="$wexlor_cpu_median")
met=$(calc "%s" "(s >= 5) ? \"met\" : \"missed\"" -v s="$speedup")
echo "wexlor is ${speedup}x as fast as reordercap in wall time (target: at least 5x, $met);"
echo "reordercap takes ${cpu_speedup}x the CPU time of wexlor."
python3 bench/same_frames.py "$work/wexlor.pcap" "$work/reordercap.pcap"
