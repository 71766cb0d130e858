"""python -m wexlor: raw pcap and pcapng in, a pcap of the capture's own link type out, the
command-line program's exit codes and messages, and the same file as the program writes."""

import os
import struct
import subprocess
import sys

import pytest

import capture_builder as cb
import frames

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
START = 1704067200 * 10**9


@pytest.fixture(scope="module")
def host(library_file):
    """The command-line program of the build the library comes from."""
    program = os.environ.get("WEXLOR_PROGRAM") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.realpath(library_file))), "tools", "wexlor")
    if not os.access(program, os.X_OK):
        pytest.skip("no command-line program at %s (it is built with the tools' dependencies)"
                    % program)
    return program


def module(library_file, *arguments):
    environment = dict(os.environ, WEXLOR_LIBRARY=library_file,
                       PYTHONPATH=os.path.join(ROOT, "python"))
    return subprocess.run([sys.executable, "-m", "wexlor", *map(str, arguments)],
                          env=environment, stderr=subprocess.PIPE, text=True, check=False,
                          timeout=120)


def raw_ip_packets():
    """IPv4 datagrams in fragments, shuffled, and IPv6 packets between them, with frames
    stamped late: raw IP packets, as a capture of link type 101 holds them."""
    packets = []
    t = START
    for number in range(12):
        pieces = [piece[14:] for piece in frames.datagram_fragments(number + 1)]
        if number % 4 == 1:
            pieces = pieces[1:]  # never complete
        for piece in reversed(pieces) if number % 2 else pieces:
            packets.append((t, piece))
            t += 1000
        v6 = struct.pack("!IHBB16s16s", 6 << 28, 8, 17, 64, bytes(15) + b"\x01",
                         bytes(15) + b"\x02") + struct.pack("!HHHH", 1, 2, 8, 0)
        packets.append((t - 50000 if number % 3 == 2 else t, v6))
        t += 1000
    return packets


def ethernet_packets():
    """The sample capture's traffic: fragments and SOME/IP-TP segments out of order, some
    missing, background traffic, frames stamped late."""
    sys.path.insert(0, os.path.join(ROOT, "examples", "sample"))
    import make_sample
    return make_sample.sample_traffic(seed=11, scale=2)


CAPTURES = {
    "ethernet-ns": lambda: cb.pcap_bytes(ethernet_packets()),
    "ethernet-us": lambda: cb.pcap_bytes(ethernet_packets(), nanosecond=False),
    "raw-ip": lambda: cb.pcap_bytes(raw_ip_packets(), linktype=101),
    "cut": lambda: cb.pcap_bytes(ethernet_packets())[:-7],
}


@pytest.mark.parametrize("capture, options, exit_code", [
    ("ethernet-ns", ["-m", "ipv4-fragments"], 0),
    ("ethernet-ns", ["-m", "someip-tp"], 0),
    ("ethernet-ns", ["-m", "order", "--low", "3", "--high", "50"], 0),
    ("ethernet-us", ["-m", "3", "--drop-incomplete"], 0),
    ("ethernet-us", ["-m", "1", "--restamp"], 0),
    ("raw-ip", ["-m", "ipv4-fragments"], 0),
    ("cut", ["-m", "ipv4-fragments"], 4),
])
def test_the_same_file_as_the_program(tmp_path, host, library_file, capture, options,
                                      exit_code):
    given, by_host, by_module = (tmp_path / name for name in ("in.pcap", "host", "module"))
    given.write_bytes(CAPTURES[capture]())
    host_run = subprocess.run([host, "-q", *options, given, by_host], check=False,
                              stderr=subprocess.PIPE, text=True)
    module_run = module(library_file, *options, given, by_module)
    assert (host_run.returncode, module_run.returncode) == (exit_code, exit_code), \
        module_run.stderr
    assert by_module.read_bytes() == by_host.read_bytes()
    if capture == "raw-ip":
        assert struct.unpack_from("<I", by_module.read_bytes(), 20)[0] == 101
    if exit_code == 4:
        assert "truncated or damaged" in module_run.stderr
        assert "the frames before it were written" in module_run.stderr


def test_pcapng_frames_keep_their_times_interfaces_and_link_type(tmp_path, library_file):
    """Two sections, the second big-endian, with interfaces of microsecond and nanosecond
    resolution and a time offset; simple packet blocks; blocks of other types skipped."""
    def block(order, kind, body):
        body += bytes(-len(body) % 4)
        return struct.pack(order + "II", kind, 12 + len(body)) + body \
            + struct.pack(order + "I", 12 + len(body))

    def interface(order, resolution, offset=None):
        options = struct.pack(order + "HHB3x", 9, 1, resolution)
        if offset is not None:
            options += struct.pack(order + "HHq", 14, 8, offset)
        return block(order, 1, struct.pack(order + "HHI", 1, 0, 65535) + options
                     + struct.pack(order + "HH", 0, 0))

    def packet(order, number, time, frame):
        return block(order, 6, struct.pack(order + "IIIII", number, time >> 32,
                                           time & 0xFFFFFFFF, len(frame), len(frame) + 4)
                     + frame)

    data = block("<", 0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    data += interface("<", 6) + interface("<", 9)
    data += packet("<", 0, 30, frames.plain(1)) + packet("<", 1, 20_000, frames.plain(2))
    data += block("<", 5, b"statistics")
    data += block(">", 0x0A0D0D0A, struct.pack(">IHHq", 0x1A2B3C4D, 1, 0, -1))
    data += interface(">", 3, offset=100) + packet(">", 0, 7, frames.plain(3))
    data += block(">", 3, struct.pack(">I", 60) + frames.plain(4))
    given, out = tmp_path / "in.pcapng", tmp_path / "out.pcap"
    given.write_bytes(data)
    result = module(library_file, given, out)
    assert result.returncode == 0, result.stderr
    written = out.read_bytes()
    assert struct.unpack_from("<IHHiIII", written) == (0xA1B23C4D, 2, 4, 0, 0, 65535, 1)
    packets, offset = [], 24
    while offset < len(written):
        seconds, fraction, captured, length = struct.unpack_from("<IIII", written, offset)
        packets.append((seconds * 10**9 + fraction, written[offset + 16:offset + 16 + captured],
                        length))
        offset += 16 + captured
    # A simple packet block has no time: it keeps the time of the packet before it.
    assert packets == [(20_000, frames.plain(2), 64), (30_000, frames.plain(1), 64),
                       (100_007_000_000, frames.plain(3), 64),
                       (100_007_000_000, frames.plain(4), 60)]


@pytest.mark.parametrize("given, options, exit_code, message", [
    (None, [], 3, "cannot open input '{input}': No such file or directory"),
    (b"", [], 3, "input '{input}' is empty, not a capture"),
    (b"frame,time\n1,2\n" * 10, [], 3, "input '{input}' is not a pcap or pcapng capture"),
    ("directory", [], 3, "cannot open input '{input}': it is a directory"),
    (cb.pcap_bytes([])[:20], [], 3, "cannot read input '{input}': its pcap file header is cut "
     "short"),
    (cb.pcap_bytes([(1, frames.plain(1)), (2, frames.plain(2))])[:-1], [], 4,
     "stopped after packet 1: truncated or damaged (the last packet is cut short); the frames "
     "before it were written (1 frames written"),
    (cb.pcapng_bytes([(1, frames.plain(1)), (2, frames.plain(2))])[:-5], [], 4,
     "stopped after packet 1: truncated or damaged (the last block is cut short)"),
    # Watermarks are judged before the input is opened.
    (None, ["--low", "5", "--high", "5"], 2, "error: Wexlor_CreateHandle: status 7 "
     "(WATERMARKS_EQUAL)"),
    (cb.pcap_bytes([(1, frames.plain(1))]), [], 5, "cannot write output '{output}'"),
], ids=["missing", "empty", "text", "directory", "cut-header", "cut-pcap", "cut-pcapng",
        "watermarks-first", "output-directory-missing"])
def test_errors(tmp_path, library_file, given, options, exit_code, message):
    path = tmp_path / "in.pcap"
    if isinstance(given, bytes):
        path.write_bytes(given)
    elif given == "directory":
        path.mkdir()
    output = tmp_path / ("missing/out.pcap" if exit_code == 5 else "out.pcap")
    if exit_code != 5:
        output.write_bytes(b"kept")
    result = module(library_file, *options, path, output)
    assert result.returncode == exit_code
    line = result.stderr.strip().splitlines()[-1]  # after the usage, for a wrong command line
    assert line.startswith("python -m wexlor: ") and "Traceback" not in result.stderr
    assert message.format(input=path, output=output) in line, line
    if exit_code == 4:  # the frames before the damage are written
        assert output.read_bytes()[:4] == b"\x4d\x3c\xb2\xa1"
    elif exit_code != 5:
        assert output.read_bytes() == b"kept"
    assert not [name for name in os.listdir(tmp_path) if "partial" in name]
