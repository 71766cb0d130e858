#!/usr/bin/env python3
"""End-to-end tests of the command-line host `wexlor`.

Each case runs the built program on captures made by examples/sample's generator (or on the
sample itself) and checks the output against the input with independent tools, tshark and
capinfos: the fragments of every datagram it reassembles, or the segments of every SOME/IP-TP
message, stand back to back in offset order; every input frame appears exactly once, byte for
byte (with --drop-incomplete all but those of incomplete groups and those refused); timestamps
rise except inside a group. Other cases cover pcapng metadata, link types, --restamp, the
formats, the standard streams, --fcs, the installed program and the error paths with their
messages and exit codes.

Usage: cli_end_to_end.py --wexlor PATH CASE...   (--list names the cases). ctest runs the cases
under pytest, through test_end_to_end.py.
"""

import argparse
import glob
import json
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_DIR = os.path.join(HERE, "..", "..", "examples", "sample")
sys.path.insert(0, SAMPLE_DIR)

import capture_builder as cb  # noqa: E402
import make_sample  # noqa: E402
import pcapng  # noqa: E402
from dissector_view import (frame_count, reassembled_ipv4_datagrams,  # noqa: E402
                            reassembled_ipv6_datagrams, reassembled_someip_tp_messages)
from dissector_view import tshark_path as dissector_tshark  # noqa: E402
from output_checks import (CheckFailure, check_output, check_summary, expect,  # noqa: E402
                           expectations)

SAMPLE = os.path.join(SAMPLE_DIR, "sample.pcap")
MODES = {"someip-tp": 1, "order": 2, "ipv4-fragments": 3, "ip-fragments": 3}
WEXLOR = None
BUILD_DIR = None
RENAME_SIGNAL = None
OLD_LIBRARY = None
CASES = {}


def case(function):
    CASES[function.__name__.replace("_", "-")] = function
    return function


class Run:
    def __init__(self, args, stdin=None, **popen):
        result = subprocess.run([WEXLOR] + args, input=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, check=False, timeout=300, **popen)
        self.args = args
        self.code = result.returncode
        self.stdout = result.stdout
        self.stderr = result.stderr.decode(errors="replace")

    def describe(self):
        return "wexlor %s: exit %d, stderr:\n%s" % (" ".join(self.args), self.code, self.stderr)

    def summary(self):
        lines = [line for line in self.stderr.splitlines() if line.startswith("{")]
        expect(len(lines) == 1, "no single JSON summary: " + self.describe())
        return json.loads(lines[0])


def run_ok(args, stdin=None):
    run = Run(args, stdin)
    expect(run.code == 0, run.describe())
    return run


def read_output(path, linktype=cb.LINKTYPE_ETHERNET):
    """(timestamp_ns, frame, wire_length) of every packet of a pcap or pcapng output."""
    with open(path, "rb") as capture:
        data = capture.read()
    if data[:4] == b"\x0a\x0d\x0d\x0a":
        _, interfaces, packets = pcapng.read(data)
        expect(all(i[0] == linktype for i in interfaces), "output link types %s"
               % [i[0] for i in interfaces])
        return [(t, frame, wire) for _, t, frame, wire, _ in packets]
    found, _, _, packets = cb.read_pcap(data)
    expect(found == linktype, "output link type %d" % found)
    return packets


def with_wire_lengths(packets, microseconds=False):
    out = []
    for packet in packets:
        timestamp = packet[0] // 1000 * 1000 if microseconds else packet[0]
        out.append((timestamp, packet[1], packet[2] if len(packet) > 2 else len(packet[1])))
    return out


def groups_for(mode, capture):
    if mode == 3:
        return reassembled_ipv4_datagrams(capture)
    if mode == 1:
        return reassembled_someip_tp_messages(capture)
    return []


def check_run(workdir, inputs, capture, mode_name, extra=(), fcs=False, ordered=True,
              expect_groups=True, drop=False):
    """Runs wexlor on `capture` in a mode and checks its output and summary."""
    mode = MODES[mode_name]
    output = os.path.join(workdir, "out-%s" % mode_name)
    extra = list(extra) + (["--drop-incomplete"] if drop else [])
    run = run_ok(["--mode", mode_name, "--stats", "json"] + extra + [capture, output])
    outputs = read_output(output)
    groups = groups_for(mode, capture)
    if expect_groups and mode != 2:
        expect(len(groups) >= 2, "the dissector found only %d groups in %s" % (len(groups),
                                                                               capture))
    held, refused = expectations(inputs, mode, groups, fcs)
    kept = not drop
    check_output(inputs, outputs, groups, held, refused, ordered, kept=not drop)
    check_summary(run.summary(), inputs, outputs, groups, held, refused, kept=kept)
    expect(frame_count(output) == len(outputs), "tshark reads a different frame count")
    return outputs, groups, held


def sample_inputs():
    with open(SAMPLE, "rb") as capture:
        return cb.read_pcap(capture.read())[3]


@case
def sample_reproducible(workdir):
    """The committed sample is what its generator makes."""
    fresh = os.path.join(workdir, "sample.pcap")
    subprocess.run([sys.executable, os.path.join(SAMPLE_DIR, "make_sample.py"), fresh],
                   check=True, stdout=subprocess.DEVNULL)
    with open(fresh, "rb") as a, open(SAMPLE, "rb") as b:
        expect(a.read() == b.read(), "examples/sample/sample.pcap differs from what "
               "make_sample.py generates; run it and commit the result")


@case
def sample_ipv4_fragments(workdir):
    """Every frame written, those of the incomplete datagram at their own time; with
    --drop-incomplete they are left out."""
    _, _, held = check_run(workdir, sample_inputs(), SAMPLE, "ipv4-fragments")
    expect(held, "the sample has no incomplete datagram")
    check_run(workdir, sample_inputs(), SAMPLE, "ipv4-fragments", drop=True)


@case
def sample_someip_tp(workdir):
    """Refused UDP frames and the segments of the incomplete message are written, or left out
    with --drop-incomplete."""
    _, _, held = check_run(workdir, sample_inputs(), SAMPLE, "someip-tp")
    expect(held, "the sample has no incomplete SOME/IP-TP message")
    check_run(workdir, sample_inputs(), SAMPLE, "someip-tp", drop=True)


def generated(workdir, seed, scale, form, fcs=False):
    """A generated capture written as pcap (nanoseconds or microseconds) or pcapng; returns
    (the packets as read back, the file)."""
    packets = make_sample.sample_traffic(seed=seed, scale=scale, fcs=fcs)
    path = os.path.join(workdir, "in-%d.%s" % (seed, "pcapng" if form == "pcapng" else "pcap"))
    if form == "pcapng":
        cb.write_file(path, cb.pcapng_bytes(packets))
    else:
        cb.write_file(path, cb.pcap_bytes(packets, nanosecond=form == "pcap-ns"))
    return with_wire_lengths(packets, microseconds=form == "pcap-us"), path


@case
def generated_ipv4_fragments(workdir):
    for seed, form in ((11, "pcap-us"), (12, "pcapng"), (13, "pcap-ns")):
        inputs, path = generated(workdir, seed, 3, form)
        check_run(workdir, inputs, path, "ipv4-fragments")


@case
def generated_someip_tp(workdir):
    for seed, form in ((21, "pcapng"), (22, "pcap-us"), (23, "pcap-ns")):
        inputs, path = generated(workdir, seed, 3, form)
        check_run(workdir, inputs, path, "someip-tp")


def several_senders_capture(workdir):
    """Two hosts that send to one destination with the same IPv4 Identification, and two ECUs
    that send the same SOME/IP-TP event (Service, Method, Client and Session ID) to one
    multicast group, once from two addresses and once from two ports of one address; each pair
    interleaved frame by frame."""
    traffic = make_sample.Traffic(31)
    traffic.background(40)
    traffic.fragmented_datagram(0x2222, 4000, "forward", source="198.51.100.30")
    traffic.fragmented_datagram(0x2222, 3000, "forward", source="198.51.100.31")
    traffic.tp_message(0x0111, 0x0300, 3000, "forward", destination="239.0.0.1")
    traffic.tp_message(0x0111, 0x0300, 3500, "forward", destination="239.0.0.1",
                       source="198.51.100.81")
    traffic.tp_message(0x0222, 0x0400, 3000, "forward", destination="239.0.0.2")
    traffic.tp_message(0x0222, 0x0400, 2500, "forward", destination="239.0.0.2",
                       source_port=30491)
    # Each pair as one burst, its two groups' pieces alternating.
    pairs = [traffic.bursts[i:i + 2] for i in range(0, len(traffic.bursts), 2)]
    traffic.bursts = []
    for a, b in pairs:
        mixed = []
        for i in range(max(len(a), len(b))):
            mixed += a[i:i + 1] + b[i:i + 1]
        traffic.bursts.append(mixed)
    packets = traffic.layout()
    path = os.path.join(workdir, "several-senders.pcap")
    cb.write_file(path, cb.pcap_bytes(packets, nanosecond=True))
    return with_wire_lengths(packets), path


@case
def several_senders(workdir):
    """Datagrams and messages of different senders to one destination are grouped apart, as
    tshark reassembles them: every group completes and leaves whole."""
    inputs, path = several_senders_capture(workdir)
    for mode_name, expected in (("ipv4-fragments", 2), ("someip-tp", 4)):
        _, groups, held = check_run(workdir, inputs, path, mode_name)
        expect(len(groups) == expected, "%s: tshark found %d groups, not %d"
               % (mode_name, len(groups), expected))
        expect(not held, "%s: frames held back in incomplete groups" % mode_name)


def ipv6_capture(workdir):
    """Three IPv6 UDP datagrams of 3,000 bytes from two senders, in fragments of 1,232 bytes
    (as Linux sends at MTU 1280), one sender's behind a Hop-by-Hop Options header, interleaved
    fragment by fragment; and two SOME/IP-TP messages over IPv6 with one message key from two
    addresses, interleaved segment by segment. Returns (frames in capture order, the datagrams'
    frames, the messages' frames, the file)."""
    def ipv6(source, next_header, payload):
        return cb.ethernet("02:00:00:00:00:02", "02:00:00:00:00:01", 0x86DD,
                           struct.pack("!IHBB", 0x60000000, len(payload), next_header, 64)
                           + bytes.fromhex("20010db8" + "0" * 22 + source)
                           + bytes.fromhex("20010db8" + "0" * 22 + "ff") + payload, pad=False)

    datagrams = []
    for identification, source, hop_by_hop in ((0x1001, "01", False), (0x1002, "01", True),
                                               (0x1001, "02", False)):
        data = bytes(random.Random(identification).getrandbits(8) for _ in range(3000))
        transport = struct.pack("!HHHH", 40000, 9999, 8 + len(data), 0) + data
        frames = []
        for offset in range(0, len(transport), 1232):
            more = offset + 1232 < len(transport)
            fragment = struct.pack("!BBHI", 17, 0, offset | int(more), identification) \
                + transport[offset:offset + 1232]
            frames.append(ipv6(source, 0 if hop_by_hop else 44,
                               (bytes([44, 0, 1, 4, 0, 0, 0, 0]) if hop_by_hop else b"")
                               + fragment))
        datagrams.append(frames)
    messages = []
    for source in ("01", "02"):
        segments = cb.someip_tp_segments(0x1234, 0x8001, 0x0007, 5, 0x02, bytes(range(96)), 32)
        messages.append([ipv6(source, 17, struct.pack("!HHHH", 30501, 30490, 8 + len(s), 0) + s)
                         for s in segments])
    frames = []
    for group in (datagrams, messages):
        for i in range(max(len(g) for g in group)):
            frames += [g[i] for g in group if i < len(g)]
    path = os.path.join(workdir, "ipv6.pcap")
    cb.write_file(path, cb.pcap_bytes([(1000 * n, f) for n, f in enumerate(frames)]))
    return frames, datagrams, messages, path


@case
def ipv6_traffic(workdir):
    """ip-fragments and someip-tp collate over IPv6: each datagram (and message) comes out back
    to back in offset order, and tshark reassembles from the output the datagrams it
    reassembles from the input; ipv4-fragments, 3 and --ipv4-only leave IPv6 in capture
    order."""
    frames, datagrams, messages, path = ipv6_capture(workdir)
    tshark_groups = sorted(sorted(frames[i] for i in g) for g in reassembled_ipv6_datagrams(path))
    expect(len(tshark_groups) == 3, "tshark reassembles %d IPv6 datagrams" % len(tshark_groups))
    for args, collated in ((["-m", "ip-fragments"], datagrams), (["-m", "someip-tp"], messages),
                           (["-m", "ipv4-fragments"], []), (["-m", "3"], []),
                           (["-m", "ip-fragments", "--ipv4-only"], []),
                           (["-m", "someip-tp", "--ipv4-only"], [])):
        output = os.path.join(workdir, "out-ipv6.pcap")
        run_ok(args + ["--low", "2", "--quiet", path, output])
        written = [frame for _, frame, _ in read_output(output)]
        expect(sorted(written) == sorted(frames), "%s: not every frame once" % args)
        for group in collated:
            at = written.index(group[0])
            expect(written[at:at + len(group)] == group, "%s: a group not back to back" % args)
        if not collated:
            expect(written == frames, "%s: frames moved out of capture order" % args)
        out_groups = sorted(sorted(written[i] for i in g)
                            for g in reassembled_ipv6_datagrams(output))
        expect(out_groups == tshark_groups, "%s: tshark reassembles other datagrams" % args)


@case
def order_modes(workdir):
    """Modes order, 2 and 4 sort by timestamp, equal timestamps in capture order; frames cut
    short by the capture keep their wire length, and frames of 0 to 14 bytes come through
    whole. The collating modes leave such frames alone too."""
    packets = make_sample.sample_traffic(seed=31, scale=2)
    # Only TCP frames are cut: the library takes a fragment's length from its captured bytes.
    def untagged_tcp(frame):
        return frame[12:14] == b"\x08\x00" and frame[23] == cb.IP_PROTO_TCP

    cut = [(t, f[:96], len(f)) if len(f) > 200 and untagged_tcp(f) and i % 3 == 0
           else (t, f, len(f)) for i, (t, f) in enumerate(packets)]
    middle = cut[len(cut) // 2][0]
    cut[10:10] = [(middle, b"", 64), (middle + 1, b"\x02" * 10, 60), (middle - 5, b"\x03" * 14, 14)]
    path = os.path.join(workdir, "cut.pcapng")
    cb.write_file(path, cb.pcapng_bytes(cut))
    outputs = []
    for mode in ("order", "2", "4"):
        output = os.path.join(workdir, "out-%s.pcap" % mode)
        run = run_ok(["--mode", mode, "--stats", "json", path, output])
        outputs.append(read_output(output))
        check_output(cut, outputs[-1])
        expect(run.summary()["framesHeld"] == 0, "frames held in mode " + mode)
        expect(run.summary()["outOfOrder"] > 0, "no frame counted out of order")
    expect(outputs[0] == outputs[1] == outputs[2], "modes order, 2 and 4 differ")
    check_run(workdir, cut, path, "ipv4-fragments")
    check_run(workdir, cut, path, "someip-tp")


@case
def small_watermarks(workdir):
    """With watermarks far below the capture size the host keeps meeting a full queue
    (status 6) and must lose nothing. The capture's timestamps rise, so that no frame arrives
    later than the small window allows, which could put it between the pieces of a group that
    a retrieval has begun; groups may still come out behind frames stamped after their first
    piece, so order is not checked."""
    packets = make_sample.sample_traffic(seed=41, scale=3)
    rising = sorted(t for t, _ in packets)
    inputs = [(rising[i], frame, len(frame)) for i, (_, frame) in enumerate(packets)]
    path = os.path.join(workdir, "rising.pcap")
    cb.write_file(path, cb.pcap_bytes(inputs))
    for mode in ("ipv4-fragments", "someip-tp", "order"):
        check_run(workdir, inputs, path, mode, extra=["--low", "8", "--high", "12"],
                  ordered=False)
    # On the sample, whose timestamps run backwards, small low watermarks let late frames and
    # whole groups come out between the pieces of a group: each group still counts once. The
    # high watermark stays above the most records any of its groups spreads over, so that none
    # expires.
    for mode in ("ipv4-fragments", "someip-tp"):
        multi = [g for g in groups_for(MODES[mode], SAMPLE) if len(g) > 1]
        for low in (1, 2, 3, 5):
            summary = run_ok(["--mode", mode, "--low", str(low), "--high", str(low + 9),
                              "--stats", "json", SAMPLE, os.path.join(workdir, "x")]).summary()
            expect((summary["groupsCollated"], summary["framesInGroups"]) ==
                   (len(multi), sum(len(g) for g in multi)),
                   "mode %s --low %d: %d groups of %d frames, expected %d of %d"
                   % (mode, low, summary["groupsCollated"], summary["framesInGroups"],
                      len(multi), sum(len(g) for g in multi)))
        # From standard input the records are copied rather than read again, and those kept
        # longer than --high records are moved aside: every frame is still written. (At a
        # --low this far below the lateness, the rest of a group that a retrieval stopped in
        # can travel with a late frame, so groups are not checked here.)
        with open(SAMPLE, "rb") as capture:
            data = capture.read()
        out = os.path.join(workdir, "from-stdin.pcap")
        run_ok(["--mode", mode, "--low", "1", "--high", "5", "-", out], stdin=data)
        inputs = sample_inputs()
        groups = groups_for(MODES[mode], SAMPLE)
        held, refused = expectations(inputs, MODES[mode], groups)
        check_output(inputs, read_output(out), (), held, refused, ordered=False)


def records_of(data):
    """Parses a record stream into (header fields, frame) pairs; the last must end it."""
    records = []
    at = 0
    while at < len(data):
        expect(len(data) - at >= 48, "record stream ends inside a header")
        fields = struct.unpack("<IIIIQQIIII", data[at:at + 48])
        span = fields[1] + 8
        expect(at + span <= len(data), "record stream ends inside a record")
        records.append((fields, data[at + 48:at + 48 + fields[7]]))
        at += span
    return records


def record_stream_bytes(packets, frame_kind=3):
    out = []
    for timestamp, frame, wire_length in packets:
        out.append(struct.pack("<IIIIQQIIII", 0, 40 + len(frame), 0, 0, timestamp, 0,
                               frame_kind, len(frame), 0, wire_length) + frame)
    return b"".join(out)


@case
def record_stream(workdir):
    """The record stream as output (kContinuationFlag, wire length, end-of-stream record) and
    as input, and the round trip through both."""
    inputs, path = generated(workdir, 51, 2, "pcap-ns")
    pcap_out = os.path.join(workdir, "direct.pcap")
    records_out = os.path.join(workdir, "out.records")
    run_ok(["--mode", "3", "--quiet", path, pcap_out])
    run_ok(["--mode", "3", "--quiet", "--output-format", "records", path, records_out])
    with open(records_out, "rb") as stream:
        records = records_of(stream.read())
    expect(records[-1][0][2] == 0xF000 and records[-1][0][1] == 48,
           "the record stream does not end with a 56-byte end-of-stream record")
    frames = records[:-1]
    direct = read_output(pcap_out)
    expect([(f[4], body, f[9]) for f, body in frames] == direct,
           "the record stream holds other frames than the pcap of the same run")
    expect(all(f[6] == 3 for f, _ in frames), "frameKind is not 3")
    groups = reassembled_ipv4_datagrams(path)
    index_of = {(t, f): i for i, (t, f, _) in enumerate(inputs)}
    continued = {index_of[(f[4], body)] for f, body in frames if f[8] & 4}
    expected = {i for group in groups for i in group[1:]}
    expect(continued == expected, "kContinuationFlag is set on other frames than the "
           "non-first pieces of the groups")

    # A record stream as input gives what the capture gives; its own end-of-stream record
    # ends it.
    records_in = os.path.join(workdir, "in.records")
    end_of_stream = struct.pack("<IIIIQQIIII", 0, 48, 0xF000, 0, 0, 0, 0, 0, 0, 0) + bytes(8)
    cb.write_file(records_in, record_stream_bytes(inputs) + end_of_stream)
    from_records = os.path.join(workdir, "from-records.pcap")
    run_ok(["--mode", "3", "--quiet", "--input-format", "records", records_in, from_records])
    with open(from_records, "rb") as a, open(pcap_out, "rb") as b:
        expect(a.read() == b.read(), "records in and capture in give different outputs")

    # The output stream fed back in orders to the same frames.
    again = os.path.join(workdir, "again.pcap")
    run = run_ok(["--mode", "order", "--stats", "json", "--input-format", "records",
                  records_out, again])
    expect(run.summary()["framesIn"] == len(frames), "the end-of-stream record was not the end")
    expect("warning" not in run.stderr, run.describe())
    expect(sorted(read_output(again)) == sorted(direct), "round trip changed the frames")
    # Bytes behind the end-of-stream record are not read, and the user is told.
    with open(records_out, "rb") as stream:
        cb.write_file(records_in, stream.read() + b"more")
    run = run_ok(["--mode", "order", "--stats", "json", "--input-format", "records",
                  records_in, again])
    expect(run.summary()["framesIn"] == len(frames), "bytes behind the end were read")
    expect("continues after its end-of-stream record" in run.stderr, run.describe())


@case
def record_stream_kept_frames(workdir):
    """A record stream through mode 1 into a record stream: the UDP frames without SOME/IP and
    the segments of the incomplete message are merged in at their own time, and every record
    keeps its own reserved fields, reserved24 (where the tool puts the arrival number)
    included, and the producer's bits of recordFlags; the bits the library owns (the
    continuation flag and the verdict) are the library's, whatever the input held there."""
    inputs = sample_inputs()
    stream = bytearray(record_stream_bytes(inputs))
    at = 0
    for i in range(len(inputs)):
        struct.pack_into("<I", stream, at + 12, 7 + i)  # reserved12
        struct.pack_into("<Q", stream, at + 24, 1000 + i)  # reserved24
        # recordFlags: a producer's bit, and bits the library owns set as a re-fed output would.
        struct.pack_into("<I", stream, at + 40, 0x10000 | 0x304)
        at += struct.unpack_from("<I", stream, at + 4)[0] + 8
    path = os.path.join(workdir, "in.records")
    cb.write_file(path, bytes(stream))
    out = os.path.join(workdir, "out.records")
    summary = run_ok(["--mode", "someip-tp", "--stats", "json", "--input-format", "records",
                      "--output-format", "records", path, out]).summary()
    expect(summary["recordsRefused"] > 0 and summary["framesHeld"] > 0, "nothing was kept")
    with open(out, "rb") as written:
        records = records_of(written.read())[:-1]
    index_of = {(t, f): i for i, (t, f, _) in enumerate(inputs)}
    seen = set()
    for fields, body in records:
        i = index_of[(fields[4], body)]
        seen.add(i)
        expect(fields[3] == 7 + i and fields[5] == 1000 + i,
               "record %d came out with reserved12 %d, reserved24 %d" % (i, fields[3], fields[5]))
        expect(fields[8] & ~0xF04 == 0x10000 and fields[8] & 0xF00 != 0x300,
               "record %d came out with recordFlags %#x" % (i, fields[8]))
    expect(seen == set(range(len(inputs))), "records missing: %s"
           % sorted(set(range(len(inputs))) - seen)[:10])
    verdicts = [fields[8] & 0xF00 for fields, _ in records]
    expect(verdicts.count(0x500) == summary["verdicts"]["noSomeIp"] and
           verdicts.count(0x400) == summary["verdicts"]["openAtEnd"] and
           sum(1 for fields, _ in records if fields[8] & 4) ==
           summary["framesInGroups"] - summary["groupsCollated"],
           "the verdicts and flags written are not those counted: %s" % summary["verdicts"])


@case
def standard_streams(workdir):
    """'-' reads standard input and writes standard output, pcap and pcapng alike. Standard
    output cannot be read back, so it gets every frame as the library gives it out (the pieces
    of groups incomplete at the end among the last frames); a file gets them in their place."""
    inputs, path = generated(workdir, 61, 1, "pcapng")
    with open(path, "rb") as capture:
        data = capture.read()
    for mode in ("order", "ipv4-fragments"):
        to_file = os.path.join(workdir, "file-%s.pcap" % mode)
        run_ok(["--mode", mode, "--quiet", path, to_file])
        from_stdin = os.path.join(workdir, "stdin-%s.pcap" % mode)
        run_ok(["--mode", mode, "--quiet", "-", from_stdin], stdin=data)
        run = run_ok(["--mode", mode, "--quiet", "-", "-"], stdin=data)
        with open(to_file, "rb") as expected, open(from_stdin, "rb") as got:
            expected = expected.read()
            expect(got.read() == expected, "stdin to a file differs from file to file")
        if mode == "order":
            expect(run.stdout == expected, "stdin to stdout differs from file to file")
        else:
            written = os.path.join(workdir, "stdout.pcapng")
            cb.write_file(written, run.stdout)
            groups = groups_for(3, path)
            held, _ = expectations(inputs, 3, groups)
            check_output(inputs, read_output(written), groups, held, ordered=False)
            # Given up at the end of the stream, they leave with the frames kept back until then.
            tail = {frame for _, frame, _ in read_output(written)[-10000 - len(held):]}
            expect(held and all(inputs[i][1] in tail for i in held),
                   "the frames incomplete at the end came out before the last frames")
        expect(run.stderr == "" or "warning" in run.stderr, run.describe())


@case
def frame_check_sequence(workdir):
    """--fcs: frames that end with their FCS. Without it the library counts the FCS as payload;
    each fragment's FCS then overlaps the first bytes of the next one, which coverage counts
    once, and the last one's lies inside its own datagram's claimed end, so the datagrams
    complete all the same; with it they complete with their true payloads."""
    inputs, path = generated(workdir, 71, 2, "pcap-ns", fcs=True)
    with_fcs = Run(["--mode", "3", "--fcs", "--stats", "json", path,
                    os.path.join(workdir, "x.pcap")])
    plain = Run(["--mode", "3", "--stats", "json", path, os.path.join(workdir, "x.pcap")])
    expect(plain.code == 0 and with_fcs.code == 0, plain.describe())
    expect(plain.summary()["groupsCollated"] == with_fcs.summary()["groupsCollated"] > 0,
           "groups collated with the FCS as payload: %s" % plain.summary())
    check_run(workdir, inputs, path, "ipv4-fragments", extra=["--fcs"], fcs=True)
    # Fragments captured with a short snapshot length never complete, and the summary says so.
    short = os.path.join(workdir, "short.pcap")
    plain_inputs, _ = generated(workdir, 72, 2, "pcap-ns")
    cb.write_file(short, cb.pcap_bytes([(t, f[:200], w) for t, f, w in plain_inputs],
                                       snaplen=200))
    run = run_ok(["--mode", "3", short, os.path.join(workdir, "y.pcap")])
    expect("captured shorter than their wire length" in run.stderr, run.describe())
    records = os.path.join(workdir, "fcs.records")
    run_ok(["--mode", "3", "--fcs", "--quiet", "--output-format", "records", path, records])
    with open(records, "rb") as stream:
        kinds = {fields[6] for fields, _ in records_of(stream.read())[:-1]}
    expect(kinds == {0}, "frameKind with --fcs is %s, not 0" % kinds)


def tool_output(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            check=False, timeout=300)
    expect(result.returncode == 0, "%s failed: %s" % (command[0], result.stderr.decode()))
    return result.stdout.decode()


def ipv4_frames(seed, scale):
    """Generated traffic without VLAN tags or ARP: frames that every link type can carry."""
    return [(t, f) for t, f in make_sample.sample_traffic(seed=seed, scale=scale)
            if f[12:14] == b"\x08\x00"]


def relinked(frame, linktype):
    """The Ethernet frame's IPv4 packet under another link type's header."""
    packet, source = frame[14:], frame[6:12]
    if linktype == 113:  # Linux cooked (SLL): packet type, ARPHRD, address length, address
        return struct.pack("!HHH", 0, 1, 6) + source + bytes(2) + frame[12:14] + packet
    if linktype == 276:  # SLL2: protocol, reserved, ifindex, ARPHRD, packet type, address
        return frame[12:14] + struct.pack("!HIHBB", 0, 3, 1, 4, 6) + source + bytes(2) + packet
    return packet  # raw IP


@case
def pcapng_metadata(workdir):
    """pcapng output keeps the section comment, every interface (name, description, link
    type, timestamp resolution) and every packet comment and flag, each frame on its own
    interface, byte for byte; pcap output says once what it cannot keep."""
    interfaces = [pcapng.Interface(1, "eth0", "first port", 9),
                  pcapng.Interface(1, "eth1", "second port", 6)]
    packets = []
    for i, (timestamp, frame) in enumerate(make_sample.sample_traffic(seed=81, scale=1)):
        timestamp = timestamp // 1000 * 1000
        packets.append((i % 2, timestamp, frame, len(frame),
                        "frame %d" % i if i % 3 == 0 else None, 1 if i % 5 == 0 else None))
    path = os.path.join(workdir, "two-ports.pcapng")
    cb.write_file(path, pcapng.write(interfaces, packets, comment="made by the tests"))
    inputs = [(t, f, w) for _, t, f, w, _, _ in packets]
    out = os.path.join(workdir, "out.pcapng")
    run = run_ok(["--mode", "3", "--stats", "json", path, out])
    expect("warning" not in run.stderr, run.describe())
    with open(out, "rb") as capture:
        section, written_interfaces, written = pcapng.read(capture.read())
    expect((pcapng.OPT_COMMENT, b"made by the tests") in section, "section comment lost")
    for (linktype, options), interface in zip(written_interfaces, interfaces):
        expect(linktype == 1 and (pcapng.IF_NAME, interface.name.encode()) in options and
               (pcapng.IF_DESCRIPTION, interface.description.encode()) in options and
               (pcapng.IF_TSRESOL, bytes([interface.resolution])) in options,
               "interface %s came out as %s" % (interface.name, options))
    expect(len(written_interfaces) == 2, "%d interfaces written" % len(written_interfaces))
    by_frame = {(t, f): (index, comment, flags) for index, t, f, _, comment, flags in packets}
    for index, t, frame, _, options in written:
        want_index, comment, flags = by_frame[(t, frame)]
        expect(index == want_index, "a frame moved to interface %d" % index)
        comments = [value.decode() for code, value in options if code == pcapng.OPT_COMMENT]
        expect(comments == ([comment] if comment else []),
               "packet comment %r came out as %s" % (comment, comments))
        expect((flags is None) == all(code != pcapng.EPB_FLAGS for code, _ in options),
               "packet flags lost or made up")
    groups = reassembled_ipv4_datagrams(path)
    held, refused = expectations(inputs, 3, groups)
    check_output(inputs, [(t, f, w) for _, t, f, w, _ in written], groups, held, refused)
    # Independent tools see the same.
    info = tool_output(["capinfos", "-k", "-I", out])
    expect("made by the tests" in info and "eth1" in info and "second port" in info, info)
    comments = tool_output(["tshark", "-r", out, "-T", "fields", "-e", "frame.comment"])
    expect(sum(1 for line in comments.splitlines() if line.startswith("frame ")) ==
           sum(1 for p in packets if p[4]), "tshark counts other packet comments")
    # pcap keeps none of it and says so, each thing once.
    run = run_ok(["--mode", "3", "--output-format", "pcap", path, os.path.join(workdir, "x")])
    warnings = [line for line in run.stderr.splitlines() if "warning" in line]
    expect(len(warnings) == 3 and any("one interface" in w for w in warnings) and
           any("packet comments" in w for w in warnings) and
           any("capture comments" in w for w in warnings), run.describe())


@case
def pcapng_second_pass(workdir):
    """A pcapng of two interfaces, with packet comments, and frames late enough for a second
    pass: every frame is written on its own interface with its comment, the file in order, when
    the interfaces are described at the start (the second pass copies the encoded blocks) and
    when the second is described only after frames of the first (the second pass reads both
    files back and puts every interface first)."""
    interfaces = [pcapng.Interface(1, "eth0", "first port", 9),
                  pcapng.Interface(1, "eth1", "second port", 6)]
    frames = make_sample.sample_traffic(seed=160, scale=2)
    cut = len(frames) // 2
    packets = [(0 if i < cut else 1, (t // 1000) * 1000, f, len(f),
                "frame %d" % i if i % 5 == 0 else None, None)
               for i, (t, f) in enumerate(frames[cut:] + frames[:cut])]
    for described_when_used in (False, True):
        path = os.path.join(workdir, "late-%s.pcapng" % described_when_used)
        cb.write_file(path, pcapng.write(interfaces, packets,
                                         described_when_used=described_when_used))
        check_pcapng_second_pass(workdir, path, packets)


def check_pcapng_second_pass(workdir, path, packets):
    out = os.path.join(workdir, "out.pcapng")
    for mode in ("order", "ipv4-fragments"):
        summary = run_ok(["--mode", mode, "--low", "20", "--stats", "json", path,
                          out]).summary()
        expect(summary["lateFrames"] > 0, "no second pass: %s" % summary)
        with open(out, "rb") as capture:
            _, written_interfaces, written = pcapng.read(capture.read())
        expect(len(written_interfaces) == 2, "%d interfaces written" % len(written_interfaces))
        place = {(t, f): (index, comment) for index, t, f, _, comment, _ in packets}
        for index, t, f, _, options in written:
            comments = [v.decode() for code, v in options if code == pcapng.OPT_COMMENT]
            expect(place[(t, f)] == (index, comments[0] if comments else None),
                   "%s: a frame changed its interface or comment" % mode)
        inputs = [(t, f, w) for _, t, f, w, _, _ in packets]
        groups = groups_for(MODES[mode], path)
        held, _ = expectations(inputs, MODES[mode], groups)
        check_output(inputs, [(t, f, w) for _, t, f, w, _ in written], groups, held)
        expect(frame_count(out) == len(inputs), "tshark reads a different frame count")


@case
def link_types(workdir):
    """Linux cooked (SLL, SLL2) and raw IP captures are collated like Ethernet and written
    back byte for byte; a pcapng of mixed link types too, frames of an unknown link type
    ordered but left as they are."""
    packets = ipv4_frames(91, 2)
    ethernet = [(t, f, len(f)) for t, f in packets]
    for linktype in (113, 276, 101):
        inputs = [(t, relinked(f, linktype), len(relinked(f, linktype))) for t, f in packets]
        path = os.path.join(workdir, "in-%d.pcap" % linktype)
        cb.write_file(path, cb.pcap_bytes(inputs, linktype=linktype))
        out = os.path.join(workdir, "out-%d.pcap" % linktype)
        run = run_ok(["--mode", "3", "--stats", "json", path, out])
        groups = reassembled_ipv4_datagrams(path)
        expect(len(groups) >= 2, "tshark found only %d datagrams under %d" % (len(groups),
                                                                                  linktype))
        held, refused = expectations(ethernet, 3, groups)
        outputs = read_output(out, linktype)
        check_output(inputs, outputs, groups, held, refused)
        check_summary(run.summary(), inputs, outputs, groups, held, refused)

    # Mixed: each flow on an interface of its own link type, ARP under a private one.
    interfaces = [pcapng.Interface(1, "eth"), pcapng.Interface(113, "any"),
                  pcapng.Interface(101, "tun"), pcapng.Interface(147, "user")]
    mixed, ethernet = [], []
    for timestamp, frame in make_sample.sample_traffic(seed=92, scale=2):
        if frame[12:14] == b"\x08\x00":
            index = frame[14 + 15] % 3  # by the source address
            body = frame if index == 0 else relinked(frame, (1, 113, 101)[index])
        else:
            index, body = 3, b"user data " + frame
        mixed.append((index, timestamp, body, len(body), None, None))
        ethernet.append((timestamp, frame, len(frame)))
    path = os.path.join(workdir, "mixed.pcapng")
    cb.write_file(path, pcapng.write(interfaces, mixed))
    out = os.path.join(workdir, "mixed-out.pcapng")
    run = run_ok(["--mode", "3", "--stats", "json", path, out])
    with open(out, "rb") as capture:
        _, written_interfaces, written = pcapng.read(capture.read())
    expect([i[0] for i in written_interfaces] == [1, 113, 101, 147], "link types changed")
    place = {(t, f): index for index, t, f, _, _, _ in mixed}
    expect(all(place[(t, f)] == index for index, t, f, _, _ in written),
           "a frame changed its interface")
    inputs = [(t, f, w) for _, t, f, w, _, _ in mixed]
    groups = reassembled_ipv4_datagrams(path)
    expect(len(groups) >= 4, "tshark found only %d datagrams in the mixed capture" % len(groups))
    held, refused = expectations(ethernet, 3, groups)
    check_output(inputs, [(t, f, w) for _, t, f, w, _ in written], groups, held, refused)
    expect_failure(["--output-format", "pcap", path, os.path.join(workdir, "x.pcap")], 5,
                   "holds one link type", "pcapng")


@case
def restamp(workdir):
    """--restamp raises a timestamp that runs backwards to the one before it and counts it;
    the frames and their order stay those of the run without it."""
    inputs, path = generated(workdir, 101, 2, "pcap-ns")
    plain = os.path.join(workdir, "plain.pcap")
    stamped = os.path.join(workdir, "stamped.pcap")
    run_ok(["--mode", "3", "--quiet", path, plain])
    run = run_ok(["--mode", "3", "--restamp", "--stats", "json", path, stamped])
    before, after = read_output(plain), read_output(stamped)
    expected, latest, changed = [], 0, 0
    for timestamp, frame, wire in before:
        if timestamp < latest:
            changed += 1
        latest = max(latest, timestamp)
        expected.append((latest, frame, wire))
    expect(changed > 0, "the run without --restamp already rises")
    expect(after == expected, "--restamp changed more than the timestamps that run backwards")
    expect(run.summary()["restamped"] == changed, "restamped %d, expected %d"
           % (run.summary()["restamped"], changed))
    times = tool_output(["tshark", "-r", stamped, "-T", "fields", "-e", "frame.time_delta"])
    expect(all(not line.startswith("-") for line in times.splitlines()),
           "tshark sees a timestamp running backwards")

    # After a second pass, which merges a late datagram in before frames written in the first,
    # the timestamps still rise: its last fragment, stamped after them, raises them too.
    fragments = cb.ipv4_fragments("198.51.100.7", "203.0.113.9", cb.IP_PROTO_UDP,
                                  cb.udp("198.51.100.7", "203.0.113.9", 40000, 5000,
                                         bytes(2000)), 0x4244, 1480)
    addresses = cb.mac("02:00:00:00:00:09") + cb.mac("02:00:00:00:00:07")
    traffic = make_sample.Traffic(102)
    base = 1700000000 * 1000000000
    packets = [(base + 1000, addresses + b"\x08\x00" + fragments[0])]
    # More than one batch of frames, so that the datagram completes after they came out.
    packets += [(base + 2000 + 10 * i, traffic.udp_frame("198.51.100.10", "203.0.113.20",
                                                         40000, 5000, bytes([i % 256]) * 1000))
                for i in range(300)]
    packets.append((base + 5000, addresses + b"\x08\x00" + fragments[1]))
    late = os.path.join(workdir, "late-datagram.pcap")
    cb.write_file(late, cb.pcap_bytes(packets))
    run_ok(["--mode", "3", "--low", "5", "--quiet", late, plain])
    summary = run_ok(["--mode", "3", "--low", "5", "--restamp", "--stats", "json", late,
                      stamped]).summary()
    expect(summary["lateFrames"] == 2, "the datagram did not come out late: %s" % summary)
    expected, latest = [], 0
    for timestamp, frame, wire in read_output(plain):
        latest = max(latest, timestamp)
        expected.append((latest, frame, wire))
    expect(read_output(stamped) == expected, "--restamp after a second pass runs backwards")

    # A frame raised on an interface of microseconds is raised to a time that interface can
    # state, not cut back behind the frame before it.
    fragments = cb.ipv4_fragments("198.51.100.7", "203.0.113.9", cb.IP_PROTO_UDP,
                                  cb.udp("198.51.100.7", "203.0.113.9", 40000, 5000,
                                         bytes(3000)), 0x4243, 1480)
    addresses = cb.mac("02:00:00:00:00:09") + cb.mac("02:00:00:00:00:07")
    frames = [addresses + b"\x08\x00" + f for f in fragments]
    base = 1700000000 * 1000000000
    packets = [(0, base + 2000, frames[0], len(frames[0]), None, None),
               (0, base + 3500, frames[1], len(frames[1]), None, None),
               (1, base + 3000, frames[2], len(frames[2]), None, None)]
    path = os.path.join(workdir, "resolutions.pcapng")
    cb.write_file(path, pcapng.write([pcapng.Interface(1, "ns", resolution=9),
                                      pcapng.Interface(1, "us", resolution=6)], packets))
    out = os.path.join(workdir, "resolutions-out.pcapng")
    summary = run_ok(["--mode", "3", "--restamp", "--stats", "json", path, out]).summary()
    with open(out, "rb") as capture:
        written = [t - base for _, t, _, _, _ in pcapng.read(capture.read())[2]]
    expect(written == [2000, 3500, 4000] and summary["restamped"] == 1,
           "restamped across resolutions to %s (%s)" % (written, summary))


@case
def replaced_repeats(workdir):
    """A fragment that comes again replaces the earlier copy in the library; the earlier copy
    is the one frame not given out, the datagram is collated, and nothing is called
    incomplete. Untagged, behind an 802.1Q tag, and behind an 802.1ad tag followed by a
    0x9100 one (any customer TPID)."""
    fragments = cb.ipv4_fragments("198.51.100.7", "203.0.113.9", cb.IP_PROTO_UDP,
                                  cb.udp("198.51.100.7", "203.0.113.9", 40000, 5000,
                                         bytes(range(256)) * 12), 0x4242, 1480)
    addresses = cb.mac("02:00:00:00:00:09") + cb.mac("02:00:00:00:00:07")
    for name, tags in (("untagged", b""), ("802.1q", struct.pack("!HH", 0x8100, 100)),
                       ("qinq-9100", struct.pack("!HHHH", 0x88A8, 200, 0x9100, 100))):
        frames = [addresses + tags + b"\x08\x00" + f for f in fragments]
        base = 1700000000 * 1000000000
        inputs = [(base + 1000 * i, frame, len(frame))
                  for i, frame in enumerate([frames[0], frames[1], frames[1]] + frames[2:])]
        path = os.path.join(workdir, "repeat-%s.pcap" % name)
        cb.write_file(path, cb.pcap_bytes(inputs))
        out = os.path.join(workdir, "out.pcap")
        summary = run_ok(["--mode", "3", "--stats", "json", path, out]).summary()
        expect(summary["framesHeld"] == 1 and summary["groupsCollated"] == 1 and
               summary["verdicts"]["replacedRepeat"] == 1 and
               summary["framesInGroups"] == len(fragments), "%s: summary %s" % (name, summary))
        # The group stands at the time of its first piece; the earlier copy after it.
        check_output(inputs, read_output(out), groups=[[0, 2, 3]])
        text = run_ok(["--mode", "3", path, out]).stderr
        expect("1 earlier copies of a repeated piece" in text and "incomplete" not in text,
               "%s: the summary does not name the repeat: %s" % (name, text))
        summary = run_ok(["--mode", "3", "--stats", "json", "--drop-incomplete", path,
                          out]).summary()
        expect(summary["framesOut"] == len(inputs) - 1, "--drop-incomplete wrote the repeat")


@case
def other_formats(workdir):
    """A gzip-compressed capture reads like the capture itself, from a file and from
    standard input."""
    import gzip
    with open(SAMPLE, "rb") as capture:
        data = capture.read()
    packed = os.path.join(workdir, "sample.pcap.gz")
    cb.write_file(packed, gzip.compress(data))
    plain, unpacked = os.path.join(workdir, "a.pcap"), os.path.join(workdir, "b.pcap")
    run_ok(["--mode", "3", "--quiet", SAMPLE, plain])
    run_ok(["--mode", "3", "--quiet", packed, unpacked])
    with open(plain, "rb") as a, open(unpacked, "rb") as b:
        expect(a.read() == b.read(), "the compressed capture gave another output")


@case
def broken_pipe(workdir):
    """When the reader of standard output stops early (tshark -c 5), wexlor ends quietly with
    exit 0, in a collating mode as in order mode."""
    inputs, path = generated(workdir, 111, 20, "pcap-ns")
    for mode in ("order", "ipv4-fragments"):
        with open(path, "rb") as capture:
            producer = subprocess.Popen([WEXLOR, "--mode", mode, "-", "-"], stdin=capture,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            consumer = subprocess.run([dissector_tshark(), "-r", "-", "-c", "5"],
                                      stdin=producer.stdout, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, timeout=120, check=False)
            producer.stdout.close()
            stderr = producer.stderr.read().decode()
            code = producer.wait(timeout=120)
        expect(len(consumer.stdout.splitlines()) == 5, "tshark did not read 5 frames")
        expect(code == 0 and stderr == "", "mode %s: exit %d, stderr %r" % (mode, code, stderr))


@case
def installed_program(workdir):
    """`cmake --install` gives a wexlor that starts without LD_LIBRARY_PATH."""
    if BUILD_DIR is None:
        raise CheckFailure("--build-dir was not given")
    prefix = os.path.join(workdir, "prefix")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                   stdout=subprocess.DEVNULL, check=True, timeout=300)
    environment = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    out = os.path.join(workdir, "out.pcap")
    result = subprocess.run([os.path.join(prefix, "bin", "wexlor"), "--mode", "3", "--quiet",
                             "--drop-incomplete", SAMPLE, out], env=environment,
                            stderr=subprocess.PIPE, check=False, timeout=120)
    expect(result.returncode == 0, "installed wexlor: exit %d, %s"
           % (result.returncode, result.stderr.decode()))
    info = tool_output(["capinfos", "-c", "-M", out])
    expect("252" in info, "capinfos: " + info)


def expect_failure(args, code, *phrases, stdin=None, **popen):
    run = Run(args, stdin, **popen)
    expect(run.code == code, "expected exit %d: %s" % (code, run.describe()))
    lines = run.stderr.splitlines()
    expect(len(lines) == 1 and lines[0].startswith("wexlor: "),
           "expected one line on stderr: " + run.describe())
    for phrase in phrases:
        expect(phrase in lines[0], "expected %r: %s" % (phrase, run.describe()))
    return run


def no_partial_files(directory):
    return not glob.glob(os.path.join(directory, ".*.partial-*"))


@case
def input_errors(workdir):
    out = os.path.join(workdir, "out.pcap")
    missing = os.path.join(workdir, "missing.pcap")
    expect_failure([missing, out], 3, "cannot open input '%s'" % missing,
                   "No such file or directory")
    expect_failure([workdir, out], 3, "Is a directory")
    empty = os.path.join(workdir, "empty.pcap")
    cb.write_file(empty, b"")
    expect_failure([empty, out], 3, "is empty")
    text = os.path.join(workdir, "notes.txt")
    cb.write_file(text, b"these are notes, not packets\n" * 10)
    expect_failure([text, out], 3, "is not a capture file of a format Wireshark reads")
    records = os.path.join(workdir, "records")
    expect_failure(["--input-format", "records", SAMPLE, out], 3,
                   "is a pcap or pcapng capture, not a record stream")
    # A record stream given as a capture gets a hint.
    cb.write_file(records, record_stream_bytes(sample_inputs()[:3]))
    expect_failure([records, out], 3, "looks like a record stream", "--input-format records")
    expect(not os.path.exists(out) and no_partial_files(workdir),
           "a failed run left an output behind")
    if os.geteuid() == 0 and shutil.which("setpriv"):
        # As root every file is readable; read one as an unprivileged user instead.
        shared = tempfile.mkdtemp(prefix="wexlor-cli-")
        try:
            os.chmod(shared, 0o755)
            secret = os.path.join(shared, "secret.pcap")
            shutil.copy(SAMPLE, secret)
            os.chmod(secret, 0)
            run = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  WEXLOR, secret, "/dev/null"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, check=False, timeout=60)
            stderr = run.stderr.decode()
            expect(run.returncode == 3 and "Permission denied" in stderr,
                   "unreadable input: exit %d, %s" % (run.returncode, stderr))
        finally:
            shutil.rmtree(shared)
    elif os.geteuid() != 0:
        secret = os.path.join(workdir, "secret.pcap")
        shutil.copy(SAMPLE, secret)
        os.chmod(secret, 0)
        expect_failure([secret, out], 3, "Permission denied")
    del records


@case
def damaged_input(workdir):
    """A truncated capture or record stream: what was read is processed and written, the
    error says where it stopped, the exit code is 4."""
    inputs = sample_inputs()
    with open(SAMPLE, "rb") as capture:
        data = capture.read()
    truncated = os.path.join(workdir, "truncated.pcap")
    cb.write_file(truncated, data[:-10])
    out = os.path.join(workdir, "out.pcap")
    expect_failure(["--quiet", truncated, out], 4,
                   "stopped after packet %d" % (len(inputs) - 1), "truncated")
    check_output(inputs[:-1], read_output(out))
    run = Run(["--stats", "json", truncated, out])
    expect(run.code == 4, run.describe())
    summary = run.summary()
    expect(summary["inputComplete"] is False and "stopped after packet" in summary["inputDamage"]
           and summary["framesIn"] == len(inputs) - 1, run.describe())

    stream = record_stream_bytes(inputs[:20])
    cut = os.path.join(workdir, "cut.records")
    cb.write_file(cut, stream[:-5])
    expect_failure(["--quiet", "--input-format", "records", cut, out], 4,
                   "stopped after record 19", "ends inside a record")
    check_output(inputs[:19], read_output(out))
    lying = os.path.join(workdir, "lying.records")
    bad = bytearray(record_stream_bytes(inputs[:3]))
    struct.pack_into("<I", bad, 36, 5000)  # dataLength beyond recordLength
    cb.write_file(lying, bytes(bad))
    expect_failure(["--quiet", "--input-format", "records", lying, out], 4,
                   "stopped after record 0", "dataLength 5000")


@case
def output_errors(workdir):
    """An output that cannot be written fails with exit 5 and leaves nothing half-written."""
    missing_dir = os.path.join(workdir, "no", "such", "dir", "out.pcap")
    expect_failure([SAMPLE, missing_dir], 5, "cannot write output", "No such file or directory")
    expect_failure([SAMPLE, workdir], 5, "cannot write output", "Is a directory")
    if os.path.exists("/dev/full"):
        expect_failure(["--quiet", SAMPLE, "/dev/full"], 5, "No space left on device")
    # A timestamp that pcap cannot state fails the run late: the file that was there stays.
    far = os.path.join(workdir, "far.pcapng")
    cb.write_file(far, cb.pcapng_bytes([(1, cb.ethernet("02:00:00:00:00:01",
                                                       "02:00:00:00:00:02", 0x88B5, b"x")),
                                        ((1 << 33) * 1000000000, cb.ethernet(
                                            "02:00:00:00:00:01", "02:00:00:00:00:02", 0x88B5,
                                            b"y"))]))
    kept = os.path.join(workdir, "kept.pcap")
    cb.write_file(kept, b"the previous file")
    expect_failure(["--quiet", "--output-format", "pcap", far, kept], 5,
                   "beyond what a pcap file can state")
    with open(kept, "rb") as previous:
        expect(previous.read() == b"the previous file", "a failed run replaced the output")
    expect(no_partial_files(workdir), "a failed run left a temporary file")

    # An interrupted run removes its temporary file: the input is a pipe kept open, so the run
    # is still waiting for packets when it is stopped.
    interrupted = os.path.join(workdir, "interrupted.pcap")
    process = subprocess.Popen([WEXLOR, "--quiet", "-", interrupted], stdin=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        process.stdin.write(cb.pcap_bytes(sample_inputs()[:10]))
        process.stdin.flush()
        for _ in range(500):
            if not no_partial_files(workdir):
                break
            time.sleep(0.01)
        expect(not no_partial_files(workdir), "no temporary file while the run goes on")
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
        process.stdin.close()
    expect(process.returncode == -signal.SIGTERM, "exit %s after SIGTERM" % process.returncode)
    expect(no_partial_files(workdir) and not os.path.exists(interrupted),
           "an interrupted run left a file behind")


@case
def inputs_without_a_capture(workdir):
    """An input that holds no capture header (an empty pipe, /dev/null as a path or as
    standard input) and a text file that libwiretap takes for a media file of another kind
    exit 3 and leave an existing output as it was."""
    out = os.path.join(workdir, "out.pcap")
    cb.write_file(out, b"the previous output")
    text = os.path.join(workdir, "notes.txt")
    cb.write_file(text, b"hello\n")
    empty_pipe = subprocess.Popen(["cat", "/dev/null"], stdout=subprocess.PIPE)
    with open(os.devnull, "rb") as null:
        for args, stdin, phrase in ((["-", out], empty_pipe.stdout, "is empty, not a capture"),
                                    (["-", out], null, "is empty, not a capture"),
                                    (["/dev/null", out], None, "is empty, not a capture"),
                                    ([text, out], None, "is not a capture")):
            run = subprocess.run([WEXLOR] + args, stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, check=False, timeout=60)
            stderr = run.stderr.decode()
            expect(run.returncode == 3 and phrase in stderr and stderr.count("\n") == 1,
                   "%s: exit %d, %s" % (args, run.returncode, stderr))
            with open(out, "rb") as previous:
                expect(previous.read() == b"the previous output",
                       "%s replaced the existing output" % args)
    empty_pipe.wait()
    expect(no_partial_files(workdir), "a temporary file was left behind")


@case
def named_fifo_input(workdir):
    """A named FIFO as input is opened once: a writer that writes the whole capture and
    closes at once never finds the run waiting for a second opening."""
    with open(SAMPLE, "rb") as capture:
        data = capture.read()
    fifo = os.path.join(workdir, "input.fifo")
    os.mkfifo(fifo)
    expected = os.path.join(workdir, "expected.pcap")
    run_ok(["--quiet", "--mode", "3", SAMPLE, expected])
    for attempt in range(20):
        out = os.path.join(workdir, "out-%d.pcap" % attempt)
        process = subprocess.Popen([WEXLOR, "--quiet", "--mode", "3", fifo, out],
                                   stderr=subprocess.PIPE)

        def write():
            try:
                with open(fifo, "wb") as writer:
                    writer.write(data)
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=write)
        writer.start()
        try:
            code = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = None
        # A writer still waiting for a reader is let go.
        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join(20)
        if code is None:
            raise CheckFailure("run %d waits for its input after the writer closed" % attempt)
        stderr = process.stderr.read().decode()
        process.stderr.close()
        expect(code == 0, "run %d: exit %d, %s" % (attempt, code, stderr))
        with open(out, "rb") as got, open(expected, "rb") as want:
            expect(got.read() == want.read(), "run %d wrote another output" % attempt)


@case
def record_stream_replaced_mid_run(workdir):
    """A record stream renamed over while the run goes on: what is written are the records of
    the stream the run opened, every one once."""
    inputs = make_sample.sample_traffic(seed=130, scale=20)
    inputs = with_wire_lengths(inputs)
    path = os.path.join(workdir, "in.records")
    cb.write_file(path, record_stream_bytes(inputs))
    other = os.path.join(workdir, "other.records")
    shifted = [(t + 7, f[:-1] + b"\xff", w) for t, f, w in inputs]
    cb.write_file(other, record_stream_bytes(shifted))
    out = os.path.join(workdir, "out.pcap")
    process = subprocess.Popen([WEXLOR, "--quiet", "--mode", "someip-tp", "--input-format",
                                "records", path, out], stderr=subprocess.PIPE)
    # Stopped as soon as it holds the input open, the input replaced, then let go on.
    fds = "/proc/%d/fd" % process.pid
    opened = False
    for _ in range(5000):
        try:
            opened = any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
        except OSError:
            pass
        if opened or process.poll() is not None:
            break
        time.sleep(0.001)
    process.send_signal(signal.SIGSTOP)
    os.rename(other, path)
    process.send_signal(signal.SIGCONT)
    code = process.wait(timeout=120)
    stderr = process.stderr.read().decode()
    process.stderr.close()
    expect(opened, "the run was never seen holding its input open")
    expect(code == 0, "exit %d, %s" % (code, stderr))
    check_output(inputs, read_output(out), ordered=False)


@case
def interrupted_runs(workdir):
    """A run stopped by any signal that ends a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
    SIGUSR1, SIGALRM) removes its temporary file; one that meets the file size limit
    (ulimit -f) reports it with exit 5 and leaves the existing output as it was; a signal that
    arrives just after the output got its name stops nothing: the output is complete, and the
    run says so."""
    import resource
    interrupted = os.path.join(workdir, "interrupted.pcap")
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                 signal.SIGALRM):
        # The input is a pipe kept open, so the run is still waiting for packets when it is
        # stopped.
        process = subprocess.Popen([WEXLOR, "--quiet", "-", interrupted], stdin=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            process.stdin.write(cb.pcap_bytes(sample_inputs()[:10]))
            process.stdin.flush()
            for _ in range(500):
                if not no_partial_files(workdir):
                    break
                time.sleep(0.01)
            expect(not no_partial_files(workdir), "no temporary file while the run goes on")
            process.send_signal(stop)
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
            process.stdin.close()
        expect(process.returncode == -stop, "exit %s after %s" % (process.returncode,
                                                                  signal.Signals(stop).name))
        expect(no_partial_files(workdir) and not os.path.exists(interrupted),
               "%s left a file behind" % signal.Signals(stop).name)

    _, path = generated(workdir, 131, 10, "pcap-ns")
    kept = os.path.join(workdir, "kept.pcap")
    cb.write_file(kept, b"the previous file")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

    expect_failure(["--quiet", path, kept], 5, "cannot write output", "File too large",
                   preexec_fn=small_files)
    with open(kept, "rb") as previous:
        expect(previous.read() == b"the previous file", "the existing output was replaced")
    expect(no_partial_files(workdir), "a temporary file was left behind")

    if RENAME_SIGNAL is None:
        raise CheckFailure("--rename-signal was not given")
    # Under AddressSanitizer the stand-in comes before its runtime, and the symbolizer that
    # leak reports start would get it too: leaks are looked for by the other cases.
    environment = dict(os.environ, LD_PRELOAD=RENAME_SIGNAL,
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                       ":verify_asan_link_order=0:detect_leaks=0")
    out = os.path.join(workdir, "renamed.pcap")
    run = Run(["--quiet", "--mode", "3", SAMPLE, out], env=environment)
    expect(run.code == 0 and "arrived after the output was complete" in run.stderr,
           run.describe())
    check_output(sample_inputs(), read_output(out), ordered=False)
    expect(no_partial_files(workdir), "a temporary file was left behind")


@case
def usage_errors(workdir):
    out = os.path.join(workdir, "out.pcap")
    expect_failure(["--mode", "fragments", SAMPLE, out], 2, "unknown mode 'fragments'")
    expect_failure(["--mode", "5", SAMPLE, out], 2, "unknown mode '5'")
    expect_failure(["--low", "100", "--high", "100", SAMPLE, out], 2,
                   "--high (100) must be greater than --low (100)")
    for option, value in (("--low", "0"), ("--low", "-5"), ("--high", "99999999999999999999"),
                          ("--low", "12x"), ("--high", "+7")):
        expect_failure([option, value, SAMPLE, out], 2,
                       "%s '%s' must be a whole number from 1 to 18446744073709551615"
                       % (option, value))
    expect_failure(["--stats", "xml", SAMPLE, out], 2, "--stats")
    expect_failure(["--fcs", "--input-format", "records", SAMPLE, out], 2, "--fcs")
    expect_failure([SAMPLE], 2, "OUTPUT")
    expect_failure(["--no-such-option", SAMPLE, out], 2, "--no-such-option")
    expect_failure(["--mode", "3", "--mode", "1", SAMPLE, out], 2,
                   "--mode is given more than once; give it once")
    expect_failure([SAMPLE, out, "--low"], 2, "--low needs a value: a whole number from 1 to")
    expect_failure(["--restamp", "--output-format", "records", SAMPLE, out], 2,
                   "--restamp applies to pcap and pcapng output")
    expect(not os.path.exists(out), "a usage error wrote an output")


@case
def help_and_summary(workdir):
    """--help documents every option with its default; the text summary and --quiet."""
    run = run_ok(["--help"])
    text = run.stdout.decode()
    for word in ("--mode", "--low", "--high", "--fcs", "--stats", "--input-format",
                 "--output-format", "--quiet", "--drop-incomplete", "--restamp", "pcapng",
                 "GPL-2.0-or-later", "10000", "40000", "someip-tp", "ipv4-fragments", "order",
                 "Exit codes"):
        expect(word in text, "--help does not mention " + word)
    out = os.path.join(workdir, "out.pcap")
    run = run_ok(["--mode", "ipv4-fragments", SAMPLE, out])
    for phrase in ("frames in", "out of order", "frames out", "groups collated",
                   "late frames", "given up", "frames/s"):
        expect(phrase in run.stderr, "the summary lacks %r: %s" % (phrase, run.describe()))
    run = run_ok(["--mode", "order", "--quiet", SAMPLE, out])
    expect(run.stderr == "", "--quiet printed: " + run.stderr)
    run = run_ok(["--mode", "ipv4-fragments", "--quiet", SAMPLE, out])
    expect(run.stderr.startswith("wexlor: warning: 2 frames the library gave up (2 incomplete "
                                 "at the end) were written at their own time\n") and
           run.stderr.count("\n") == 1 and "SOME/IP" not in run.stderr,
           "--quiet hid the frames given up, or named kinds that did not occur: "
           + run.stderr)
    # In someip-tp mode the UDP frames without SOME/IP are named by kind, once.
    run = run_ok(["--mode", "someip-tp", "--quiet", SAMPLE, out])
    expect(run.stderr.count("\n") == 1 and run.stderr.count("without a SOME/IP message") == 1,
           "--quiet in someip-tp mode: " + run.stderr)
    run = run_ok(["--mode", "ipv4-fragments", "--quiet", "--drop-incomplete", SAMPLE, out])
    expect(run.stderr.endswith("were not written\n"), run.stderr)


def cut_between_groups(packets, path, mode):
    """An index near the middle of `packets` (written to `path`) that no group of the
    dissector's reassembly straddles."""
    cb.write_file(path, cb.pcap_bytes(packets))
    spans = [(min(g), max(g)) for g in groups_for(mode, path)]
    for cut in sorted(range(len(packets)), key=lambda i: abs(i - len(packets) // 2)):
        if all(not (first < cut <= last) for first, last in spans):
            return cut
    raise CheckFailure("no cut between groups")


@case
def halves_swapped(workdir):
    """A capture whose two halves were joined the wrong way round: a file output is in time
    order all the same, each group at the time of its first piece, and the summary says how
    many frames came out late, how late, and the --low that would have placed them in one
    pass, which then does."""
    packets = make_sample.sample_traffic(seed=81, scale=4)
    for mode_name in ("order", "ipv4-fragments"):
        mode = MODES[mode_name]
        cut = cut_between_groups(packets, os.path.join(workdir, "whole.pcap"), mode)
        swapped = packets[cut:] + packets[:cut]
        path = os.path.join(workdir, "swapped-%s.pcap" % mode_name)
        cb.write_file(path, cb.pcap_bytes(swapped))
        inputs = with_wire_lengths(swapped)
        out = os.path.join(workdir, "out-%s.pcap" % mode_name)
        summary = run_ok(["--mode", mode_name, "--low", "50", "--stats", "json", path,
                          out]).summary()
        groups = groups_for(mode, path)
        held, _ = expectations(inputs, mode, groups)
        check_output(inputs, read_output(out), groups, held)
        expect(summary["lateFrames"] >= cut - 50 and summary["latePlaced"] is True and
               summary["largestLateness"] >= len(packets) - cut - 50 and
               summary["sufficientLow"] == 50 + summary["largestLateness"],
               "%s: late figures %s" % (mode_name, summary))
        if mode == 2:
            expect("Strict time order:   True" in tool_output(["capinfos", "-o", out]),
                   "capinfos finds the output out of order")
        low = summary["sufficientLow"]
        again = run_ok(["--mode", mode_name, "--low", str(low), "--high", str(low + 1000),
                        "--stats", "json", path, out]).summary()
        expect(again["lateFrames"] == 0, "--low %d left %d late frames" % (low, again["lateFrames"]))
        check_output(inputs, read_output(out), groups, held)


@case
def shuffled_into_pipe(workdir):
    """A shuffled capture with a small --low into a pipe: the frames are written where they
    come out, nothing is lost, the exit code is 0, and a warning gives the same figures as the
    summary. The same into a file is in time order."""
    packets = make_sample.sample_traffic(seed=82, scale=2)
    random.Random(5).shuffle(packets)
    path = os.path.join(workdir, "shuffled.pcap")
    cb.write_file(path, cb.pcap_bytes(packets))
    inputs = with_wire_lengths(packets)
    for mode_name in ("order", "ipv4-fragments"):
        mode = MODES[mode_name]
        groups = groups_for(mode, path)
        held, _ = expectations(inputs, mode, groups)
        run = run_ok(["--mode", mode_name, "--low", "5", "--stats", "json", path, "-"])
        piped = os.path.join(workdir, "piped.pcap")
        cb.write_file(piped, run.stdout)
        check_output(inputs, read_output(piped), groups, held, ordered=False)
        summary = run.summary()
        warning = [line for line in run.stderr.splitlines() if "out of time order" in line]
        expect(summary["lateFrames"] > 0 and summary["latePlaced"] is False and
               len(warning) == 1 and "wexlor: warning: %d frames" % summary["lateFrames"] in
               warning[0] and "as many as %d frames" % summary["largestLateness"] in warning[0] and
               "--low %d" % summary["sufficientLow"] in warning[0], run.describe())
        out = os.path.join(workdir, "file.pcap")
        summary = run_ok(["--mode", mode_name, "--low", "5", "--stats", "json", path,
                          out]).summary()
        check_output(inputs, read_output(out), groups, held)
        expect(summary["latePlaced"] is True, "file output: %s" % summary)


@case
def streams_before_input_ends(workdir):
    """In the collating modes too, a pipe gets frames while the input is still coming: the
    output flows before the rest of the input is written, and holds every frame."""
    inputs, path = generated(workdir, 83, 20, "pcap-ns")
    with open(path, "rb") as capture:
        data = capture.read()
    first = len(data) * 7 // 10
    for mode_name in ("ipv4-fragments", "someip-tp"):
        producer = subprocess.Popen([WEXLOR, "--mode", mode_name, "--low", "100", "--quiet",
                                     "-", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        rest_written = threading.Event()
        go_on = threading.Event()

        def feed():
            producer.stdin.write(data[:first])
            producer.stdin.flush()
            go_on.wait(60)
            producer.stdin.write(data[first:])
            rest_written.set()
            producer.stdin.close()

        feeder = threading.Thread(target=feed)
        feeder.start()
        ready, _, _ = select.select([producer.stdout], [], [], 30)
        early = os.read(producer.stdout.fileno(), 65536) if ready else b""
        flowed = bool(early) and not rest_written.is_set()
        go_on.set()
        rest = producer.stdout.read()
        feeder.join(60)
        producer.stderr.read()
        expect(producer.wait(60) == 0, "%s: exit %d" % (mode_name, producer.returncode))
        expect(flowed, "%s: nothing came out before the input ended" % mode_name)
        piped = os.path.join(workdir, "streamed.pcap")
        cb.write_file(piped, early + rest)
        mode = MODES[mode_name]
        groups = groups_for(mode, path)
        held, refused = expectations(inputs, mode, groups)
        check_output(inputs, read_output(piped), groups, held, refused, ordered=False)


@case
def output_identity(workdir):
    """An output that replaces a file keeps its permissions (and owner, where the caller may
    give it); through a symbolic link the target is written and the link stays, a dangling
    link included."""
    inputs = sample_inputs()

    def packets_in(path):
        return len(read_output(path))

    private = os.path.join(workdir, "private.pcap")
    cb.write_file(private, b"old")
    os.chmod(private, 0o600)
    if os.geteuid() == 0:
        os.chown(private, 65534, 65534)
    run_ok(["--quiet", SAMPLE, private])
    status = os.stat(private)
    expect(status.st_mode & 0o7777 == 0o600, "mode became %o" % (status.st_mode & 0o7777))
    if os.geteuid() == 0:
        expect((status.st_uid, status.st_gid) == (65534, 65534), "the owner changed")
    expect(packets_in(private) == len(inputs), "the output was not written")

    real = os.path.join(workdir, "real.pcap")
    cb.write_file(real, b"old")
    os.chmod(real, 0o640)
    os.mkdir(os.path.join(workdir, "links"))
    link = os.path.join(workdir, "links", "link.pcap")
    os.symlink("../real.pcap", link)
    dangling = os.path.join(workdir, "links", "dangling.pcap")
    os.symlink("../made.pcap", dangling)
    for output in (link, dangling):
        run_ok(["--mode", "3", "--quiet", SAMPLE, output])
        expect(os.path.islink(output), "%s was replaced by a file" % output)
    expect(os.stat(real).st_mode & 0o7777 == 0o640, "the link's target lost its mode")
    for target in (real, os.path.join(workdir, "made.pcap")):
        expect(packets_in(target) == len(inputs), "%s was not written" % target)
    expect(no_partial_files(workdir) and no_partial_files(os.path.join(workdir, "links")),
           "a temporary file was left behind")


@case
def hints_and_reports(workdir):
    """A pcap of a link type libwiretap does not know gets no record-stream hint; with
    --stats json, a run that stops at its output (a closed pipe, an output that cannot be
    written) still prints its summary, which says why it stopped."""
    unknown = os.path.join(workdir, "unknown.pcap")
    cb.write_file(unknown, cb.pcap_bytes([(t, f, len(f)) for t, f, _ in sample_inputs()[:3]],
                                         linktype=9999))
    run = Run([unknown, os.path.join(workdir, "out.pcap")])
    expect("record stream" not in run.stderr, run.describe())
    run = Run(["--stats", "json", SAMPLE, os.path.join(workdir, "no", "such", "dir.pcap")])
    expect(run.code == 5 and run.summary()["stopped"].startswith("cannot write output"),
           run.describe())
    if os.path.exists("/dev/full"):
        # A device that fills up while the frames are written: what was read is reported.
        run = Run(["--mode", "3", "--stats", "json", SAMPLE, "/dev/full"])
        summary = run.summary()
        expect(run.code == 5 and "No space left on device" in summary["stopped"] and
               summary["framesIn"] == len(sample_inputs()), run.describe())
    inputs, path = generated(workdir, 84, 20, "pcap-ns")
    if os.path.exists("/dev/full"):
        # One that fills up before the input was read to its end says so.
        summary = Run(["--stats", "json", path, "/dev/full"]).summary()
        expect(summary["inputComplete"] is False and summary["framesIn"] < len(inputs),
               "a run stopped early: %s" % summary)
    with open(path, "rb") as capture:
        producer = subprocess.Popen([WEXLOR, "--stats", "json", "-", "-"], stdin=capture,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        subprocess.run([dissector_tshark(), "-r", "-", "-c", "5"], stdin=producer.stdout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=False)
        producer.stdout.close()
        stderr = producer.stderr.read().decode()
        code = producer.wait(timeout=120)
    summaries = [json.loads(line) for line in stderr.splitlines() if line.startswith("{")]
    expect(code == 0 and len(summaries) == 1 and
           summaries[0]["stopped"] == "the reader of the output went away", stderr)


@case
def custom_blocks(workdir):
    """pcapng custom blocks, which libwiretap cannot write again as they came, are left out
    and counted as such, not as frames written."""
    frames = [(0, 10 ** 18 + i, bytes([i]) * 60, 60, None, None) for i in range(3)]
    netflix = struct.pack("<II", 10949, 1) + bytes(16)
    data = pcapng.write([pcapng.Interface(1, "eth0")], frames)
    data += pcapng.custom_block(0x40000BAD, netflix) + pcapng.custom_block(0x00000BAD, netflix)
    path = os.path.join(workdir, "custom.pcapng")
    cb.write_file(path, data)
    out = os.path.join(workdir, "out.pcapng")
    run = run_ok(["--stats", "json", path, out])
    summary = run.summary()
    expect(summary["framesOut"] == 3 and summary["notWritable"] == 2 and
           "custom blocks" in run.stderr, run.describe())
    expect(len(read_output(out)) == 3, "the output holds other frames")


VERDICT_MASK, CONTINUATION = 0xF00, 4


def file_units(records, index_of):
    """The units of a record stream as the library gave them out, each as (key, [input
    indices]): a released group is a record of verdict 0 and the records of verdict 0 with the
    continuation flag behind it; any other record stands alone. The key is the first record's
    timestamp and the largest arrival (input index) among the unit's records."""
    units = []
    for fields, body in records:
        index = index_of[(fields[4], body)]
        if fields[8] & VERDICT_MASK == 0 and fields[8] & CONTINUATION:
            expect(units and units[-1][2] == 0, "a continuing piece follows no released record")
            units[-1][1].append(index)
        else:
            units.append([fields[4], [index], fields[8] & VERDICT_MASK])
    return [((timestamp, max(indices)), indices, verdict)
            for timestamp, indices, verdict in units]


def late_groups_captures(workdir):
    """Captures whose groups come late at small watermarks: the generator's traffic (groups
    delivered shuffled and reversed, lost pieces, repeats), the same with its halves swapped,
    and traffic that loses a fragment of every datagram."""
    packets = make_sample.sample_traffic(seed=141, scale=3)
    cut = len(packets) // 3
    lossy = []
    traffic = make_sample.Traffic(142)
    clock = 1700000000 * 1000000000
    for number in range(30):
        transport = cb.udp("198.51.100.30", "203.0.113.40", 7000, 7001, bytes([number]) * 3000)
        pieces = cb.ipv4_fragments("198.51.100.30", "203.0.113.40", cb.IP_PROTO_UDP, transport,
                                   0x5000 + number, 1480)
        for i, piece in enumerate(pieces):
            if i != number % len(pieces):
                clock += 1000
                lossy.append((clock - 5000 * (i % 2), traffic.frame(cb.ETHERTYPE_IPV4, piece)))
        lossy.append((clock, traffic.udp_frame("198.51.100.10", "203.0.113.20", 40000, 5000,
                                               struct.pack("!I", number) + bytes(20))))
    captures = []
    for name, frames in (("shuffled", packets), ("swapped", packets[cut:] + packets[:cut]),
                         ("lossy", lossy)):
        path = os.path.join(workdir, "%s.pcap" % name)
        cb.write_file(path, cb.pcap_bytes(frames))
        captures.append((name, with_wire_lengths(frames), path))
    return captures


WATERMARKS = {"default": [], "50-200": ["--low", "50", "--high", "200"],
              "8-16": ["--low", "8", "--high", "16"], "2-5": ["--low", "2", "--high", "5"]}


def check_canonical_order(workdir, name, inputs, path, mode, watermarks):
    """One capture in one mode at one pair of watermarks: see canonical_order."""
    index_of = {(t, f): i for i, (t, f, _) in enumerate(inputs)}
    label = "%s, %s, %s" % (name, mode, " ".join(watermarks) or "default watermarks")
    args = ["--mode", mode, "--quiet"] + watermarks
    records_out = os.path.join(workdir, "out.records")
    run_ok(args + ["--output-format", "records", path, records_out])
    with open(records_out, "rb") as stream:
        records = records_of(stream.read())[:-1]
    units = file_units(records, index_of)
    keys = [key for key, _, _ in units]
    expect(keys == sorted(keys) and len(set(keys)) == len(keys),
           "%s: the units are not in key order" % label)
    order = [i for _, indices, _ in units for i in indices]
    expect(sorted(order) == list(range(len(inputs))),
           "%s: the frames are not each written once" % label)
    pcap_out = os.path.join(workdir, "out.pcap")
    run_ok(args + [path, pcap_out])
    written = read_output(pcap_out)
    expect(written == [inputs[i] for i in order],
           "%s: the pcap holds other frames or another order" % label)
    piped = run_ok(args + [path, "-"]).stdout
    cb.write_file(pcap_out, piped)
    expect(sorted(read_output(pcap_out)) == sorted(written),
           "%s: the pipe got other frames" % label)
    run_ok(args + ["--drop-incomplete", path, pcap_out])
    kept = [inputs[i] for _, indices, verdict in units if verdict == 0 for i in indices]
    expect(read_output(pcap_out) == kept, "%s: --drop-incomplete left out other frames" % label)


@case
def canonical_order(workdir):
    """The file order at every watermark, in every mode: the units the library gave out (a
    released group, or any other frame alone) sorted by key (the first record's timestamp, then
    the largest arrival number among its records), each unit's records as the library gave them
    out. The pcap output holds the record stream's frames in the same order; a pipe gets the same
    frames as they come; --drop-incomplete leaves out exactly the frames of a non-zero verdict.
    (tests/cli/test_end_to_end.py runs the same as a table of its own under pytest.)"""
    for name, inputs, path in late_groups_captures(workdir):
        for mode in ("order", "ipv4-fragments", "someip-tp"):
            for watermarks in WATERMARKS.values():
                check_canonical_order(workdir, name, inputs, path, mode, watermarks)


def reassembly_by_bytes(mode, capture, packets):
    """The groups tshark reassembles from a capture, each as the tuple of its frames."""
    return sorted(tuple(packets[i][1] for i in group) for group in groups_for(mode, capture))


def lossy_capture(workdir, name, pieces):
    """Frames with rising timestamps, a background UDP frame between every two pieces."""
    traffic = make_sample.Traffic(91)
    packets = []
    clock = 1700000000 * 1000000000
    for i, frame in enumerate(pieces):
        clock += 50000
        packets.append((clock, frame))
        clock += 50000
        packets.append((clock, traffic.udp_frame("198.51.100.10", "203.0.113.20", 40000, 5000,
                                                 struct.pack("!I", i) + bytes(40))))
    path = os.path.join(workdir, name)
    cb.write_file(path, cb.pcap_bytes(packets))
    return with_wire_lengths(packets), path


@case
def lossy_collation(workdir):
    """Traffic that loses and delays pieces: a datagram whose middle fragment was lost, followed
    by a whole one under the same Identification (other sizes, so other bytes at the held
    offsets); three SOME/IP-TP messages under one key whose first message's last segment comes
    after the second message's first. The library gives up the broken datagram and collates
    every whole group; everything is written, and tshark's reassembly of the output agrees with
    that of the input."""
    traffic = make_sample.Traffic(92)

    def datagram(size, order):
        transport = cb.udp("198.51.100.30", "203.0.113.40", 7000, 7001, bytes(size))
        return [traffic.frame(cb.ETHERTYPE_IPV4, p) for p in
                cb.ipv4_fragments("198.51.100.30", "203.0.113.40", cb.IP_PROTO_UDP, transport,
                                  0x3333, 1480)]

    lost, whole = datagram(4000, "forward"), datagram(3600, "forward")
    reused = [lost[0], lost[2]] + whole[::-1]

    def message(session):
        payload = bytes((session * 7 + i) & 0xFF for i in range(3000))
        return [traffic.udp_frame("198.51.100.80", "203.0.113.70", 30501, 30501, s)
                for s in cb.someip_tp_segments(0x4321, 0x0101, 0x0077, session,
                                               cb.SOMEIP_REQUEST, payload, 1392)]

    first, second, third = message(1), message(2), message(3)
    late = first[:2] + second[:1] + first[2:] + second[1:] + third
    for mode_name, pieces, groups, held in (("ipv4-fragments", reused, 1, 2),
                                            ("someip-tp", late, 3, 0)):
        mode = MODES[mode_name]
        inputs, path = lossy_capture(workdir, "lossy-%s.pcap" % mode_name, pieces)
        out = os.path.join(workdir, "out-%s.pcap" % mode_name)
        summary = run_ok(["--mode", mode_name, "--stats", "json", path, out]).summary()
        expect((summary["groupsCollated"], summary["framesHeld"]) == (groups, held) and
               summary["verdicts"]["displaced"] == held and
               sum(summary["verdicts"].values()) == len(inputs),
               "%s: %s" % (mode_name, summary))
        outputs = read_output(out)
        check_output(inputs, outputs, ordered=False)
        expected = reassembly_by_bytes(mode, path, inputs)
        expect(len(expected) == groups, "%s: tshark reassembles %d groups of the input"
               % (mode_name, len(expected)))
        expect(reassembly_by_bytes(mode, out, outputs) == expected,
               "%s: tshark reassembles the output otherwise than the input" % mode_name)


def main():
    global WEXLOR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wexlor", help="the wexlor program to test")
    parser.add_argument("--build-dir", help="the build tree, for the install case")
    parser.add_argument("--rename-signal", help="the preloaded rename() that signals after it")
    parser.add_argument("--old-library", help="a preloaded library older than its header")
    parser.add_argument("--list", action="store_true", help="name the cases")
    parser.add_argument("cases", nargs="*", help="cases to run (default: all)")
    options = parser.parse_args()
    if options.list:
        print("\n".join(CASES))
        return 0
    WEXLOR = os.path.abspath(options.wexlor)
    # Under AddressSanitizer, full stacks for every allocation, so that the suppressions of
    # third-party leaks (lsan-third-party.supp) can match frames inside libwiretap.
    os.environ["ASAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("ASAN_OPTIONS", ""), "fast_unwind_on_malloc=0") if o)
    global BUILD_DIR, RENAME_SIGNAL, OLD_LIBRARY
    BUILD_DIR = options.build_dir
    RENAME_SIGNAL = options.rename_signal
    OLD_LIBRARY = options.old_library
    names = options.cases or list(CASES)
    failed = 0
    for name in names:
        with tempfile.TemporaryDirectory(prefix="wexlor-cli-") as workdir:
            try:
                CASES[name](workdir)
                print("PASS %s" % name)
            except CheckFailure as failure:
                failed += 1
                print("FAIL %s: %s" % (name, failure))
            except Exception:  # a fault of the test itself, or a tool it runs
                failed += 1
                print("FAIL %s:\n%s" % (name, traceback.format_exc()))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
