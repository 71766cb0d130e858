#!/usr/bin/env bash
# Measures the command-line host wexlor where docs/cli.md reports its memory and its second
# pass (bench/make_cli_captures.py makes the captures):
#
# - Memory: a lossy capture of full-size IPv4 fragments (every datagram missing one fragment)
#   read from standard input in mode 3 into a file, at 300,000 and at 3,000,000 frames: the
#   peak resident memory of each (it should not grow with the capture).
# - Second pass: a million frames of loopback-like traffic with a few datagrams cut at the
#   start, so that their remaining fragments are incomplete at the end and come out late: the
#   wall time in modes order, 3 and 1, in mode 3 with --drop-incomplete (no second pass), of
#   cp of the output on the same file system, and of wexlor_wiretap_copy (libwiretap's read and
#   write alone). Medians of several runs, with the spread.
#
# The files live on tmpfs (/dev/shm, or TMPDIR if set). Environment: WEXLOR_BENCH_BUILD_DIR
# (default build/bench), WEXLOR_MEASURE_RUNS (default 5), WEXLOR_BENCH_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
runs=${WEXLOR_MEASURE_RUNS:-5}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLOR_BUILD_BENCH=ON \
  -DWEXLOR_BUILD_TOOLS=ON -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${WEXLOR_BENCH_JOBS:-2}" --target wexlor_cli wexlor_wiretap_copy >/dev/null
cli="$build/tools/wexlor"
copy="$build/bench/wexlor_wiretap_copy"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_capture() { python3 bench/make_cli_captures.py "$@"; }

echo "== Peak resident memory, lossy full-size fragments from standard input, mode 3, into a file"
for frames in 300000 3000000; do
  kb=$(make_capture lossy "$frames" - |
       { /usr/bin/time -f "%M" "$cli" -q --mode 3 - "$work/lossy-out.pcap" 2>&1 >/dev/null |
         grep -v '^wexlor:' | tail -n 1; })
  printf '%9d frames: %6.1f MB\n' "$frames" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')"
  rm -f "$work/lossy-out.pcap"
done

echo
echo "== Wall time, 1,000,000 loopback frames with 7 datagrams cut at the start ($runs runs, median [min-max])"
make_capture loopback 1000000 "$work/loop.pcap"
elapsed() {
  local TIMEFORMAT='%R' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1)
  echo "$t"
}
declare -A times=()
for ((i = 0; i < runs; i++)); do
  for mode in order ipv4-fragments someip-tp; do
    times[$mode]+="$(elapsed "$cli" -q --mode "$mode" "$work/loop.pcap" "$work/out.pcap") "
  done
  times[drop]+="$(elapsed "$cli" -q --mode 3 --drop-incomplete "$work/loop.pcap" "$work/drop.pcap") "
  times[cp]+="$(elapsed cp "$work/out.pcap" "$work/cp.pcap") "
  times[copy]+="$(elapsed "$copy" "$work/loop.pcap" "$work/copy.pcap") "
  rm -f "$work/cp.pcap" "$work/copy.pcap" "$work/drop.pcap"
done
summary() {
  printf '%s\n' ${times[$1]} | sort -g |
    awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.3f s [%.3f-%.3f]", m, v[1], v[NR]}'
}
median() { printf '%s\n' ${times[$1]} | sort -g | awk '{v[NR]=$1} END {print (NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2}'; }
order=$(median order)
for key in order ipv4-fragments someip-tp drop cp copy; do
  printf '%-16s %s  (%.2f x mode order)\n' "$key" "$(summary "$key")" \
    "$(awk -v a="$(median "$key")" -v b="$order" 'BEGIN {print a / b}')"
done
second=$(awk -v a="$(median ipv4-fragments)" -v b="$(median drop)" 'BEGIN {print a - b}')
printf 'second pass (mode 3 less mode 3 --drop-incomplete): %.3f s, %.2f x cp\n' "$second" \
  "$(awk -v a="$second" -v b="$(median cp)" 'BEGIN {print a / b}')"
