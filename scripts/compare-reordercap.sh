#!/usr/bin/env bash
# Compares the command-line host wexlor with the bare libwiretap copy of the same file and
# with reordercap (Wireshark), file to file, on the same generated captures in one run, in every
# mode: 2,000,000 60-byte frames and 300,000 full-size (1,514-byte) UDP frames, each as pcap and
# as pcapng, and two fragment-heavy full-size pcaps of 300,000 frames: IPv4 UDP datagrams of
# 4,000 bytes in three fragments each, and SOME/IP-TP messages of 5,568 bytes in four segments
# each. In every file 5% of the frames are late by 1 to 50 positions. Prints the median wall
# and CPU time (user + system) of several runs of each program per file and mode, alternating,
# with the spread, and the ratios the targets are about: wexlor's wall time over that of
# wexlor_wiretap_copy (bench/wiretap_copy.cpp: wtap_read and wtap_dump of every record and
# nothing else, the least any host over libwiretap spends; target at most 1.15 on full-size
# frames, 1.3 on 60-byte frames), over mode order on the same file (target at most 1.1 for
# modes 1 and 3), and, for mode 1 at --low 1 --high 3 (the library's queue full all the time),
# over mode 1 at its defaults (target at most 1.2); and reordercap's over wexlor's. It checks
# that wexlor in mode order and reordercap wrote the same frames in the same order.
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
copy="$build/bench/wexlor_wiretap_copy"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/wexlor_bench_make_pcap" "$work/small.pcap" "$frames"
# Full-size frames (Ethernet, IPv4, UDP), and the two fragment-heavy files; the same pattern of
# lateness in each.
python3 - "$work" "$full_frames" <<'PY'
import random, struct, sys
work, count = sys.argv[1], int(sys.argv[2])
ETHERNET = b"\x02\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x02\x08\x00"
SOURCE, DESTINATION = bytes([198, 51, 100, 1]), bytes([198, 51, 100, 2])

def ipv4(identification, flags_offset, payload):
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), identification,
                       flags_offset, 64, 17, 0, SOURCE, DESTINATION) + payload

def udp(source_port, destination_port, payload):
    return struct.pack("!HHHH", source_port, destination_port, 8 + len(payload), 0) + payload

def full(n):
    return [ETHERNET + ipv4(i & 0xFFFF, 0, udp(40000, 5000, bytes(1472))) for i in range(n)]

def fragments(n):
    frames, identification = [], 0
    while len(frames) < n:
        identification = (identification + 1) & 0xFFFF
        datagram = udp(40000, 5000, bytes(4000))
        for offset in range(0, len(datagram), 1480):
            more = 0x2000 if offset + 1480 < len(datagram) else 0
            frames.append(ETHERNET + ipv4(identification, more | offset // 8,
                                          datagram[offset:offset + 1480]))
    return frames[:n]

def segments(n):
    frames, session, identification = [], 0, 0
    while len(frames) < n:
        session = session % 0xFFFF + 1
        for segment in range(4):
            more = 1 if segment < 3 else 0
            body = struct.pack("!I", segment * 1392 | more) + bytes(1392)
            message = struct.pack("!HHIHHBBBB", 0x1234, 0x8001, 8 + len(body), 0x0001, session,
                                  1, 1, 0x22, 0) + body
            identification = (identification + 1) & 0xFFFF
            frames.append(ETHERNET + ipv4(identification, 0, udp(30501, 30501, message)))
    return frames[:n]

for name, make in (("full", full), ("frag", fragments), ("tp", segments)):
    frames = make(count)
    rng = random.Random(7)
    order = list(range(count))
    for i in range(0, count, 20):
        j = min(count - 1, i + rng.randint(1, 50))
        order[i], order[j] = order[j], order[i]
    with open("%s/%s.pcap" % (work, name), "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 262144, 1))
        for n in order:
            t = 1700000000 * 10**9 + n * 12000
            out.write(struct.pack("<IIII", t // 10**9, t % 10**9, len(frames[n]),
                                  len(frames[n])) + frames[n])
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
spread() { sort -g | awk '{v[NR]=$1} END {printf "%.3f-%.3f", v[1], v[NR]}'; }
at_most() { [ "$(calc "%s" "(r <= t) ? \"yes\" : \"no\"" -v r="$1" -v t="$2")" = yes ]; }

echo "Files on $TMPDIR; $runs runs of each program per file, alternating."
echo "Commands: $cli -q --mode MODE INPUT OUTPUT   (default watermarks, output in the input's format)"
echo "          $copy INPUT OUTPUT   (libwiretap read and write alone)"
echo "          reordercap INPUT OUTPUT   ($(reordercap -v 2>&1 | head -1))"
echo
printf '| Input | mode | wexlor wall (spread) | wexlor CPU | over copy | over mode order | copy wall | reordercap wall | reordercap / wexlor |\n'
printf '|---|---|---:|---:|---:|---:|---:|---:|---:|\n'
all_met=yes
for input in small.pcap small.pcapng full.pcap full.pcapng frag.pcap tp.pcap; do
  cat "$work/$input" >/dev/null  # in the page cache for every program alike
  modes=(order)
  case $input in *.pcap) modes=(order ipv4-fragments someip-tp someip-tp-1-3) ;; esac
  copy_target=1.15
  case $input in small.*) copy_target=1.3 ;; esac
  declare -A wall=() cpu=()
  for ((i = 0; i < runs; i++)); do
    for mode in "${modes[@]}"; do
      case $mode in
        someip-tp-1-3) args=(--mode someip-tp --low 1 --high 3) ;;
        *) args=(--mode "$mode") ;;
      esac
      read -r w c < <(elapsed "$cli" -q "${args[@]}" "$work/$input" "$work/wexlor-$mode-$input")
      wall[$mode]+="$w " cpu[$mode]+="$c "
    done
    read -r w c < <(elapsed reordercap "$work/$input" "$work/reordercap-$input")
    wall[reordercap]+="$w "
    read -r w c < <(elapsed "$copy" "$work/$input" "$work/copy-$input")
    wall[copy]+="$w "
  done
  med() { printf '%s\n' ${wall[$1]} | median; }
  rw=$(med reordercap)
  cw=$(med copy)
  ow=$(med order)
  for mode in "${modes[@]}"; do
    ww=$(med "$mode")
    wc=$(printf '%s\n' ${cpu[$mode]} | median)
    ratio=$(calc "%.2f" "r / w" -v r="$rw" -v w="$ww")
    over_copy=$(calc "%.2f" "w / c" -v w="$ww" -v c="$cw")
    over=$(calc "%.2f" "w / o" -v w="$ww" -v o="$ow")
    case $mode in
      someip-tp-1-3)
        over=$(calc "%.2f" "w / d" -v w="$ww" -v d="$(med someip-tp)")
        at_most "$over" 1.2 || all_met=no
        over="$over (over someip-tp)" ;;
      *)
        at_most "$over_copy" "$copy_target" || all_met=no
        case $input:$mode in frag.pcap:order | tp.pcap:order) ;; frag.pcap:* | tp.pcap:*)
          at_most "$over" 1.1 || all_met=no ;;
        esac ;;
    esac
    printf '| %s | %s | %.3f s (%s) | %.3f s | %s | %s | %.3f s | %.3f s | %s |\n' \
      "$input" "$mode" "$ww" "$(printf '%s\n' ${wall[$mode]} | spread)" "$wc" "$over_copy" \
      "$over" "$cw" "$rw" "$ratio"
  done
  for program in wexlor-order reordercap; do
    editcap -F nsecpcap "$work/$program-$input" "$work/$program-check.pcap"
  done
  python3 bench/same_frames.py "$work/wexlor-order-check.pcap" "$work/reordercap-check.pcap" >/dev/null
  rm -f "$work"/wexlor-* "$work"/reordercap-* "$work"/copy-*
  unset wall cpu
done
echo
echo "Targets met on every input: $all_met (over copy at most 1.15 on full-size frames and 1.3 on"
echo "60-byte frames, modes 1 and 3 at most 1.1 over mode order on frag and tp, mode 1 at --low 1"
echo "--high 3 at most 1.2 over its defaults; same frames in the same order from wexlor in mode order"
echo "and reordercap: checked)"
