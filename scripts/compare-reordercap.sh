#!/usr/bin/env bash
# Compares the command-line host wexlor with reordercap (Wireshark), file to file, on the same
# generated captures in one run: 2,000,000 60-byte frames and 300,000 full-size (1,514-byte)
# frames, each as pcap and as pcapng, 5% of the frames late by 1 to 50 positions. Prints the
# median wall and CPU time (user + system) of several runs of each program per file, the
# ratios against the targets (wexlor at least 2x as fast in wall time, at most half the CPU
# time), and checks that both wrote the same frames in the same order. Alongside, it times
# wexlor_wiretap_copy (tools/wiretap_copy.cpp), which only reads every record with wtap_read and
# writes it with wtap_dump: the least that any host over libwiretap spends, so reordercap's CPU
# time over its CPU time is the highest CPU ratio such a host can reach.
#
# The files live on tmpfs (/dev/shm, or TMPDIR if set) so that the flush of the output to a
# disk does not decide the figure.
#
# Environment: WEXLOR_BENCH_BUILD_DIR (default build/bench), WEXLOR_COMPARE_RUNS (default 5),
# WEXLOR_COMPARE_FRAMES (default 2000000), WEXLOR_COMPARE_FULL_FRAMES (default 300000),
# WEXLOR_BENCH_JOBS, build jobs (default 2), TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WEXLOR_BENCH_BUILD_DIR:-build/bench}
runs=${WEXLOR_COMPARE_RUNS:-5}
frames=${WEXLOR_COMPARE_FRAMES:-2000000}
full_frames=${WEXLOR_COMPARE_FULL_FRAMES:-300000}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

for tool in reordercap editcap; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is missing; it comes with Debian's wireshark-common (apt-get install wireshark-common)" >&2
    exit 1
  fi
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLOR_BUILD_BENCH=ON \
  -DWEXLOR_BUILD_TOOLS=ON -DWEXLOR_BUILD_TESTS=OFF -DWEXLOR_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${WEXLOR_BENCH_JOBS:-2}" --target wexlor_cli wexlor_wiretap_copy \
  wexlor_bench_make_pcap >/dev/null
cli="$build/tools/wexlor"
copy="$build/tools/wexlor_wiretap_copy"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/wexlor_bench_make_pcap" "$work/small.pcap" "$frames"
# Full-size frames: Ethernet, IPv4, UDP, 1,472 bytes of payload; the same pattern of lateness.
python3 - "$work/full.pcap" "$full_frames" <<'PY'
import random, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
order = list(range(count))
for i in range(0, count, 20):
    j = min(count - 1, i + rng.randint(1, 50))
    order[i], order[j] = order[j], order[i]
payload = bytes(1472)
with open(path, "wb") as out:
    out.write(struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 262144, 1))
    for n in order:
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 1500, n & 0xFFFF, 0, 64, 17, 0,
                         bytes([198, 51, 100, 1]), bytes([198, 51, 100, 2]))
        frame = b"\x02\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x02\x08\x00" + ip + \
            struct.pack("!HHHH", 40000, 5000, 1480, 0) + payload
        t = 1700000000 * 10**9 + n * 12000
        out.write(struct.pack("<IIII", t // 10**9, t % 10**9, len(frame), len(frame)) + frame)
PY
for name in small full; do
  editcap -F pcapng "$work/$name.pcap" "$work/$name.pcapng"
done

# Wall time and CPU time (user + system) of one command in seconds, e.g. "1.234 0.987".
elapsed() {
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1)
  awk -v t="$t" 'BEGIN {split(t, v, " "); printf "%.3f %.3f\n", v[1], v[2] + v[3]}'
}

# Prints the value of an arithmetic expression over the given variables, e.g. calc "%.2f" "x / y" -v x=1 -v y=2.
calc() {
  local format=$1 expression=$2
  shift 2
  awk "$@" "BEGIN {printf \"$format\", $expression}"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "Files on $TMPDIR; $runs runs of each program per file, alternating."
echo "Commands: $cli -q INPUT OUTPUT   (mode order, default watermarks, output in the input's format)"
echo "          reordercap INPUT OUTPUT   ($(reordercap -v 2>&1 | head -1))"
echo "          $copy INPUT OUTPUT   (libwiretap read and write alone)"
echo
printf '| Input | wexlor wall | reordercap wall | wall ratio (target >= 2) | wexlor CPU | reordercap CPU | CPU ratio (target >= 2) | copy wall | copy CPU | CPU ratio reordercap/copy |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
all_met=yes
for input in small.pcap small.pcapng full.pcap full.pcapng; do
  cat "$work/$input" >/dev/null  # in the page cache for both programs alike
  wexlor_wall=() wexlor_cpu=() reordercap_wall=() reordercap_cpu=() copy_wall=() copy_cpu=()
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu < <(elapsed "$cli" -q "$work/$input" "$work/wexlor-$input")
    wexlor_wall+=("$wall") wexlor_cpu+=("$cpu")
    read -r wall cpu < <(elapsed reordercap "$work/$input" "$work/reordercap-$input")
    reordercap_wall+=("$wall") reordercap_cpu+=("$cpu")
    read -r wall cpu < <(elapsed "$copy" "$work/$input" "$work/copy-$input")
    copy_wall+=("$wall") copy_cpu+=("$cpu")
  done
  ww=$(printf '%s\n' "${wexlor_wall[@]}" | median)
  rw=$(printf '%s\n' "${reordercap_wall[@]}" | median)
  wc=$(printf '%s\n' "${wexlor_cpu[@]}" | median)
  rc=$(printf '%s\n' "${reordercap_cpu[@]}" | median)
  cw=$(printf '%s\n' "${copy_wall[@]}" | median)
  cc=$(printf '%s\n' "${copy_cpu[@]}" | median)
  copy_ratio=$(calc "%.2f" "r / c" -v r="$rc" -v c="$cc")
  wall_ratio=$(calc "%.2f" "r / w" -v r="$rw" -v w="$ww")
  cpu_ratio=$(calc "%.2f" "r / w" -v r="$rc" -v w="$wc")
  met=$(calc "%s" "(a >= 2 && b >= 2) ? \"yes\" : \"no\"" -v a="$wall_ratio" -v b="$cpu_ratio")
  [ "$met" = yes ] || all_met=no
  printf '| %s | %.3f s | %.3f s | %s | %.3f s | %.3f s | %s | %.3f s | %.3f s | %s |\n' \
    "$input" "$ww" "$rw" "$wall_ratio" "$wc" "$rc" "$cpu_ratio" "$cw" "$cc" "$copy_ratio"
  for program in wexlor reordercap; do
    editcap -F nsecpcap "$work/$program-$input" "$work/$program-check.pcap"
  done
  python3 bench/same_frames.py "$work/wexlor-check.pcap" "$work/reordercap-check.pcap" >/dev/null
  rm -f "$work"/wexlor-* "$work"/reordercap-* "$work"/copy-*
done
echo
echo "Targets met on every input: $all_met (same frames in the same order from both programs: checked)"
