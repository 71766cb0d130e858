#!/usr/bin/env python3
"""Tells whether two classic pcap files hold the same frames with the same timestamps in the
same order, whatever their timestamp precision (microseconds or nanoseconds)."""
import itertools
import struct
import sys


def frames(path):
    with open(path, "rb") as f:
        header = f.read(24)
        magic = struct.unpack("<I", header[:4])[0]
        if magic == 0xA1B2C3D4:
            scale = 1000
        elif magic == 0xA1B23C4D:
            scale = 1
        else:
            raise SystemExit(f"{path}: not a little-endian classic pcap")
        while True:
            record = f.read(16)
            if not record:
                return
            seconds, fraction, captured, _ = struct.unpack("<IIII", record)
            yield seconds * 1_000_000_000 + fraction * scale, f.read(captured)


def main():
    count = 0
    pairs = itertools.zip_longest(frames(sys.argv[1]), frames(sys.argv[2]))
    for count, (a, b) in enumerate(pairs, 1):
        if a != b:
            print(f"frame {count} differs")
            return 1
    print(f"{count} frames identical, in the same order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
