"""python -m wexlor against the command-line program wexlor on one generated capture.

    WEXLOR_LIBRARY=build/gcc/src/libwexlor.so /usr/bin/python3 python/benchmarks/front_end.py \
        build/gcc/tools/wexlor [FRAMES]

The capture (FRAMES frames, 100,000 by default) is the sample capture's traffic at several
seeds, one after the other: fragmented datagrams and SOME/IP-TP messages out of order, some
missing a piece, background UDP, TCP and ARP, frames stamped late. Each program orders it in
modes order, ipv4-fragments and someip-tp, five times; the medians of the wall time are
printed, with whether the two outputs are the same file.
"""

import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "examples", "sample"))

import capture_builder as cb  # noqa: E402
import make_sample  # noqa: E402


def capture(path, frames):
    packets = []
    seed = 1
    while len(packets) < frames:
        chunk = make_sample.sample_traffic(seed=seed, scale=20)
        seed += 1
        shift = packets[-1][0] + 1_000_000 - chunk[0][0] if packets else 0
        packets += [(timestamp + shift, frame) for timestamp, frame in chunk]
    cb.write_file(path, cb.pcap_bytes(packets[:frames]))


def timed(command, environment):
    runs = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(command, check=True, env=environment, stderr=subprocess.DEVNULL)
        runs.append(time.perf_counter() - start)
    return statistics.median(runs)


def main():
    program = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    environment = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    with tempfile.TemporaryDirectory() as folder:
        given = os.path.join(folder, "in.pcap")
        capture(given, frames)
        for mode in ("order", "ipv4-fragments", "someip-tp"):
            by_program, by_module = (os.path.join(folder, name) for name in ("p", "m"))
            native = timed([program, "-q", "--mode", mode, given, by_program], environment)
            module = timed([sys.executable, "-m", "wexlor", "-m", mode, given, by_module],
                           environment)
            print("%-15s wexlor %.3f s   python -m wexlor %.3f s   %.1fx   same file: %s"
                  % (mode, native, module, module / native,
                     filecmp.cmp(by_program, by_module, shallow=False)))


if __name__ == "__main__":
    main()
