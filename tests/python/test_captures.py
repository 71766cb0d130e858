"""Captures in and out: scapy's PcapReader through order() into PcapWriter, and python -m
wexlor, give the file the command-line host writes for the same capture: the same frames,
bytes and nanosecond times, in the same order, unreleased frames included."""

import os
import random
import re
import subprocess
import sys
from decimal import Decimal

import pytest

import wexlor

scapy = pytest.importorskip("scapy.all")
from scapy.layers.l2 import CookedLinuxV2  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOW, HIGH = 5, 20  # smaller than the reordering of the capture, which splits some groups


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
                packet = scapy.Ether(src="02:00:00:00:00:01", dst="02:00:00:00:00:02") / piece
            else:
                packet = CookedLinuxV2(proto=0x0800, ifindex=2, lladdrtype=1, lladdrlen=6,
                                       src=b"\x02\x00\x00\x00\x00\x01\x00\x00") / piece
            packet.time = t + Decimal(rng.randrange(0, 5000)) / 10**9
            t += Decimal("0.000001")
            packets.append(packet)
    scapy.wrpcap(path, packets, nano=True)


def frames_of(path):
    return [(bytes(packet), packet.time) for packet in scapy.rdpcap(path)]


@pytest.mark.parametrize("link, host_options, options", [
    ("ethernet", [], {}),
    ("ethernet", ["--restamp"], {"restamp": True}),
    ("ethernet", ["--drop-incomplete"], {"drop_unreleased": True}),
    ("sll2", [], {}),
])
def test_pcap_reader_to_pcap_writer_agrees_with_the_host(tmp_path, host, link, host_options,
                                                         options):
    given, by_host, by_package = (str(tmp_path / name) for name in ("in", "host", "package"))
    write_capture(given, link)
    subprocess.run([host, "--mode", "ipv4-fragments", "--low", str(LOW), "--high", str(HIGH),
                    "--quiet", *host_options, given, by_host], check=True)
    with scapy.PcapReader(given) as reader, scapy.PcapWriter(by_package, nano=True) as writer:
        for record in wexlor.order(reader, "ipv4-fragments", LOW, HIGH, merge_unreleased=True,
                                   **options):
            writer.write(record.to_packet())
    expected = frames_of(by_host)
    assert frames_of(by_package) == expected
    # Every frame is written, unless the unreleased ones are left out: there are some.
    assert (len(expected) < 122) if options.get("drop_unreleased") else (len(expected) == 122)


def test_python_m_wexlor_agrees_with_the_host(tmp_path, host, library_file):
    given, by_host, by_module = (str(tmp_path / name) for name in ("in", "host", "module"))
    write_capture(given, "ethernet")
    subprocess.run([host, "-m", "3", "--low", str(LOW), "--high", str(HIGH), "--quiet", given,
                    by_host], check=True)
    environment = dict(os.environ, WEXLOR_LIBRARY=library_file,
                       PYTHONPATH=os.path.join(ROOT, "python"))
    result = subprocess.run([sys.executable, "-m", "wexlor", "-m", "3", "--low", str(LOW),
                             "--high", str(HIGH), given, by_module], env=environment,
                            stderr=subprocess.PIPE, text=True, check=True)
    assert frames_of(by_module) == frames_of(by_host)
    assert re.search(r"122 frames written, [1-9][0-9]* of them never released", result.stderr)
