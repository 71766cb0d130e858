"""The canonical file order: units (a released group, or a single record) sorted by (time of
their first record, arrival number: a frame's own, a group's greatest), whatever the watermarks,
batches and retrievals; the same from a list as from an iterator; and the same file, byte for
byte, as the command-line program writes from the same capture."""

import os
import random
import subprocess
import sys

import pytest

import capture_builder as cb
import wexlor
from wexlor import Record
from wexlor._capture import Capture, PcapWriter
from wexlor.testing import assert_groups_whole, units

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "examples", "sample"))
import make_sample  # noqa: E402

WATERMARKS = [(10000, 40000), (50, 200), (8, 16), (2, 5)]


def late_capture(seed):
    """The sample capture's traffic (fragmented datagrams and SOME/IP-TP messages out of order,
    some missing a piece, background traffic), with one frame in 9 stamped 2 to 40 ms earlier,
    so that groups and frames come far later than small watermarks allow, and with a few
    frames captured twice."""
    rng = random.Random(seed)
    packets = make_sample.sample_traffic(seed=seed, scale=3)
    out = []
    for timestamp, frame in packets:
        if rng.random() < 1 / 9:
            timestamp -= rng.randrange(2_000_000, 40_000_000)
        out.append((timestamp, frame))
        if rng.random() < 1 / 60:
            out.append((timestamp + 1000, frame))
    return out


@pytest.fixture(scope="module")
def captures():
    return {seed: late_capture(seed) for seed in (3, 8)}


@pytest.mark.parametrize("low, high", WATERMARKS + [(1, 3)])
@pytest.mark.parametrize("mode", ["ipv4-fragments", "someip-tp", "order"])
def test_the_order_does_not_hang_on_batches_retrieval_or_the_kind_of_input(captures, mode,
                                                                           low, high):
    """Each frame is tagged with its arrival number (reserved24 comes back as it was given), so
    that the units' keys can be checked: increasing, every frame once, groups whole. What the
    library decides (which groups expire, say) depends on the watermarks; the order of what it
    gives out does not depend on retrieval, batches (which follow the low watermark) or whether
    the input is a list or an iterator."""
    for given in captures.values():
        tagged = [Record(t, frame, reserved24=number) for number, (t, frame) in enumerate(given)]
        out = list(wexlor.order(tagged, mode, low, high))
        assert sorted(r.reserved24 for r in out) == list(range(len(given)))
        keys = [(unit.first.timestamp, max(r.reserved24 for r in unit.records))
                for unit in units(out)]
        assert keys == sorted(keys)
        if mode != "order":
            assert_groups_whole(out, mode)
            assert any(unit.is_group for unit in units(out))
        assert any(not r.released for r in out) == (mode != "order")
        for retrieve_size in (2048, 1 << 16):
            assert list(wexlor.order(iter(tagged), mode, low, high, merge_unreleased=True,
                                     retrieve_size=retrieve_size)) == out
        # In the library's order, the same records.
        library_order = list(wexlor.order(iter(tagged), mode, low, high))
        assert sorted(library_order, key=lambda r: r.reserved24) == \
            sorted(out, key=lambda r: r.reserved24)
        if low <= 8:  # units come out late: merging has something to do
            assert library_order != out


def write_pcap(path, records, nanoseconds=True):
    with open(path, "wb") as file:
        writer = PcapWriter(file, 1, 262144, nanoseconds)
        for record in records:
            writer.write(record)
        writer.flush()


@pytest.fixture(scope="module")
def host(library_file):
    """The command-line program of the build the library comes from."""
    program = os.environ.get("WEXLOR_PROGRAM") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.realpath(library_file))), "tools", "wexlor")
    if not os.access(program, os.X_OK):
        pytest.skip("no command-line program at %s (it is built with the tools' dependencies)"
                    % program)
    return program


@pytest.mark.parametrize("low, high", WATERMARKS)
@pytest.mark.parametrize("mode", ["ipv4-fragments", "someip-tp"])
@pytest.mark.parametrize("options", [[], ["--drop-incomplete"], ["--restamp"]],
                         ids=["every-frame", "drop", "restamp"])
def test_order_and_the_program_write_the_same_file(tmp_path, captures, host, library_file,
                                                   mode, low, high, options):
    for seed, given in captures.items():
        capture = tmp_path / ("in-%d.pcap" % seed)
        capture.write_bytes(cb.pcap_bytes(given))
        by_host, by_order, by_module = (tmp_path / ("%s-%d.pcap" % (name, seed))
                                        for name in ("host", "order", "module"))
        subprocess.run([host, "-q", "-m", mode, "--low", str(low), "--high", str(high),
                        *options, capture, by_host], check=True)
        records = list(Capture(capture.read_bytes(), "in").records())
        out = list(wexlor.order(records, mode, low, high,
                                drop_unreleased="--drop-incomplete" in options,
                                restamp="--restamp" in options))
        write_pcap(by_order, out)
        assert by_order.read_bytes() == by_host.read_bytes(), seed
        environment = dict(os.environ, WEXLOR_LIBRARY=library_file,
                           PYTHONPATH=os.path.join(ROOT, "python"))
        subprocess.run([sys.executable, "-m", "wexlor", "-m", mode, "--low", str(low),
                        "--high", str(high), *options, capture, by_module], check=True,
                       env=environment, stderr=subprocess.DEVNULL)
        assert by_module.read_bytes() == by_host.read_bytes(), seed
