"""Captures in and out: scapy's PcapReader through order() into PcapWriter gives the file the
command-line host writes for the same capture: the same frames, bytes and nanosecond times, in
the same order, unreleased and refused frames included."""

import os
import random
import subprocess
from decimal import Decimal

import pytest

import wexlor

scapy = pytest.importorskip("scapy.all")
from scapy.layers.l2 import CookedLinuxV2  # noqa: E402

# Above the reordering of these captures: the library's order then does not hang on when a host
# retrieves (with smaller watermarks a group can be split by retrieval, where a host's batches
# end); the late capture has no groups and watermarks of its own.
LOW, HIGH = 32, 64
ADDRESSES = dict(src="02:00:00:00:00:01", dst="02:00:00:00:00:02")  # scapy looks up no others


@pytest.fixture(scope="module")
def host(library_file):
    """The command-line host of the build the library comes from."""
    program = os.environ.get("WEXLOR_PROGRAM") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.realpath(library_file))), "tools", "wexlor")
    if not os.access(program, os.X_OK):
        pytest.skip("no command-line host at %s (it is built with the tools' dependencies)"
                    % program)
    return program


def write_capture(path, link):
    """Fragmented datagrams, some with a fragment lost and some with one repeated, shuffled and
    stamped with jitter, as Ethernet or Linux cooked (SLL2) frames."""
    rng = random.Random(3)
    packets = []
    t = Decimal("1700000000.000000001")
    for number in range(30):
        datagram = scapy.IP(src="192.0.2.1", dst="192.0.2.2", id=100 + number) \
            / scapy.UDP(sport=1, dport=2) / scapy.Raw(bytes(range(200)) * 3)
        pieces = scapy.fragment(datagram, fragsize=200)
        if number % 7 == 3:
            pieces = pieces[:-1]
        if number % 5 == 2:
            pieces.append(pieces[1])
        rng.shuffle(pieces)
        for piece in pieces:
            if link == "ethernet":
                packet = scapy.Ether(**ADDRESSES) / piece
            else:
                packet = CookedLinuxV2(proto=0x0800, ifindex=2, lladdrtype=1, lladdrlen=6,
                                       src=b"\x02\x00\x00\x00\x00\x01\x00\x00") / piece
            packet.time = t + Decimal(rng.randrange(0, 5000)) / 10**9
            t += Decimal("0.000001")
            packets.append(packet)
    scapy.wrpcap(path, packets, nano=True)


def write_someip_capture(path):
    """SOME/IP-TP messages of two senders cut by scapy's SOMEIP.fragment(), some with their
    first segment lost, and UDP datagrams too short for a SOME/IP message, which the library
    refuses; shuffled and stamped with jitter."""
    from scapy.contrib.automotive.someip import SOMEIP
    rng = random.Random(5)
    packets = []
    t = Decimal("1700000000.000000001")
    for number in range(20):
        message = scapy.Ether(**ADDRESSES) \
            / scapy.IP(src="192.0.2.%d" % (1 + number % 2), dst="239.0.0.1") \
            / scapy.UDP(sport=30490, dport=30490) \
            / SOMEIP(srv_id=0x1234, method_id=0x8001, client_id=1, session_id=1 + number,
                     msg_type=0x22) / scapy.Raw(bytes(range(256)) * 2)
        pieces = [scapy.Ether(bytes(piece)) for piece in message[SOMEIP].fragment(fragsize=160)]
        if number % 6 == 4:
            pieces = pieces[1:]
        if number % 4 == 1:
            pieces.append(scapy.Ether(**ADDRESSES) / scapy.IP(dst="192.0.2.9")
                          / scapy.UDP(dport=30490) / scapy.Raw(b"abc"))
        rng.shuffle(pieces)
        for piece in pieces:
            piece.time = t + Decimal(rng.randrange(0, 3000)) / 10**9
            t += Decimal("0.000001")
            packets.append(piece)
    scapy.wrpcap(path, packets, nano=True)


def write_late_capture(path):
    """Unfragmented datagrams in time order, with every seventh one arriving 20 frames late,
    and lone first fragments, which never complete."""
    packets = []
    for number in range(120):
        stamp = number - 20 if number % 7 == 6 else number
        if number % 11 == 5:
            packet = scapy.Ether(**ADDRESSES) / scapy.fragment(
                scapy.IP(dst="192.0.2.2", id=number) / scapy.UDP() / scapy.Raw(bytes(300)),
                fragsize=200)[0]
        else:
            packet = scapy.Ether(**ADDRESSES) / scapy.IP(dst="192.0.2.2") / scapy.UDP() \
                / scapy.Raw(bytes([number]))
        packet.time = Decimal(1700000000 + stamp) + Decimal(number) / 10**9
        packets.append(packet)
    scapy.wrpcap(path, packets, nano=True)


def frames_of(path):
    return [(bytes(packet), packet.time) for packet in scapy.rdpcap(path)]


@pytest.mark.parametrize("capture, host_options, options", [
    ("ethernet", [], {}),
    ("ethernet", ["--restamp"], {"restamp": True}),
    ("ethernet", ["--drop-incomplete"], {"drop_unreleased": True}),
    ("sll2", [], {}),
    ("someip", [], {}),
    ("late", [], {}),
])
def test_pcap_reader_to_pcap_writer_agrees_with_the_host(tmp_path, host, capture, host_options,
                                                         options):
    given, by_host, by_package = (str(tmp_path / name) for name in ("in", "host", "package"))
    low, high = (2, 8) if capture == "late" else (LOW, HIGH)
    if capture == "someip":
        write_someip_capture(given)
    elif capture == "late":
        write_late_capture(given)
    else:
        write_capture(given, capture)
    mode = "someip-tp" if capture == "someip" else "ipv4-fragments"
    subprocess.run([host, "--mode", mode, "--low", str(low), "--high", str(high), "--quiet",
                    *host_options, given, by_host], check=True, stderr=subprocess.DEVNULL)
    with scapy.PcapReader(given) as reader, scapy.PcapWriter(by_package, nano=True) as writer:
        for record in wexlor.order(reader, mode, low, high, merge_unreleased=True, **options):
            writer.write(record.to_packet())
    expected = frames_of(by_host)
    assert frames_of(by_package) == expected
    # Every frame is written, unless the unreleased ones are left out: there are some.
    total = len(scapy.rdpcap(given))
    assert (len(expected) < total) if options.get("drop_unreleased") else (len(expected) == total)
