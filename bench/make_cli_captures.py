#!/usr/bin/env python3
"""Writes the captures that scripts/measure-cli.sh runs wexlor on, as nanosecond pcap, to a
file or to standard output ('-'):

  lossy FRAMES     full-size IPv4 UDP fragments (datagrams of 4,000 bytes in three
                   fragments), every datagram missing one fragment, in time order
  loopback FRAMES  loopback-like traffic: UDP frames of 100 to 1,400 bytes, every 50th a
                   datagram in fragments, of which the first few datagrams come cut (their
                   first fragments were sent before the capture began), in time order

Plain Python 3, no packages."""

import struct
import sys

ETHERNET = b"\x02\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x02\x08\x00"
SOURCE, DESTINATION = bytes([198, 51, 100, 1]), bytes([198, 51, 100, 2])
START = 1700000000 * 10 ** 9


def ipv4(identification, flags_offset, payload):
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), identification & 0xFFFF,
                       flags_offset, 64, 17, 0, SOURCE, DESTINATION) + payload


def udp(payload, source_port=40000, destination_port=5000):
    return struct.pack("!HHHH", source_port, destination_port, 8 + len(payload), 0) + payload


def fragments(identification, datagram):
    pieces = []
    for offset in range(0, len(datagram), 1480):
        more = 0x2000 if offset + 1480 < len(datagram) else 0
        pieces.append(ETHERNET + ipv4(identification, more | offset // 8,
                                      datagram[offset:offset + 1480]))
    return pieces


def lossy(count):
    datagram = udp(bytes(4000))
    identification = 0
    while True:
        identification += 1
        pieces = fragments(identification, datagram)
        del pieces[identification % len(pieces)]
        for piece in pieces:
            yield piece
            count -= 1
            if count == 0:
                return


def loopback(count):
    identification = 0
    cut = 7  # datagrams whose first fragments came before the capture
    for n in range(count):
        identification += 1
        if n % 50 == 0:
            pieces = fragments(identification, udp(bytes(3500), 40001, 5001))
            if cut > 0:
                cut -= 1
                pieces = pieces[1:]
            for piece in pieces:
                yield piece
        else:
            yield ETHERNET + ipv4(identification, 0x4000, udp(bytes(100 + n * 37 % 1300)))


def main():
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    out = sys.stdout.buffer if path == "-" else open(path, "wb")
    out.write(struct.pack("<IHHiIII", 0xA1B23C4D, 2, 4, 0, 0, 262144, 1))
    chunk = []
    for n, frame in enumerate({"lossy": lossy, "loopback": loopback}[kind](count)):
        t = START + n * 10000
        chunk.append(struct.pack("<IIII", t // 10 ** 9, t % 10 ** 9, len(frame), len(frame)))
        chunk.append(frame)
        if len(chunk) >= 2048:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
    out.flush()


if __name__ == "__main__":
    main()
