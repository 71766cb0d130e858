"""wexlor.order: whole inputs through the library, checked against the order the C interface
defines: records by timestamp, a completed group back to back in offset order at the place of
its offset-0 piece, everything that never came out at the end."""

import random
from decimal import Decimal
from fractions import Fraction

import pytest

import frames
import wexlor
from wexlor import Record


def expected_order(units):
    """The released records in output order. `units` holds (key, records): a lone record with
    its timestamp, or a completed group under the timestamp of its offset-0 piece, its records
    in offset order with the continuation flag on all but the first. Keys are distinct."""
    out = []
    for _, records in sorted(units, key=lambda unit: unit[0]):
        out += [r if i == 0 else Record(r.timestamp, r.frame, r.flags | wexlor.CONTINUATION_FLAG,
                                        reserved24=r.reserved24)
                for i, r in enumerate(records)]
    return out


def test_ipv4_fragments_held_replaced_and_left_incomplete():
    # Arrival order of each datagram's four fragments, by offset index.
    arrivals = {
        1: [2, 0, 3, 1],
        2: [1, 3, 1, 0, 2],  # a repeat of fragment 1 replaces the first copy
        3: [0, 2, 1],        # the last fragment is lost: never complete
        4: [3, 2, 1, 0],
        5: [0, 1, 2, 3],
    }
    stamp = iter(range(1000, 100000, 10))
    # The incomplete datagram's fragments are stamped earlier the later they arrive, so the
    # unreleased frames' time order differs from their arrival order.
    backwards = iter(range(900, 0, -10))
    given, units, unreleased = [], [], []
    for identification, sequence in arrivals.items():
        pieces = frames.datagram_fragments(identification)
        records = {}
        for index in sequence:
            record = Record(next(backwards if identification == 3 else stamp), pieces[index],
                            reserved24=identification << 8 | index)
            given.append(record)
            if index in records:
                unreleased.append(records[index])
            records[index] = record
        if len(records) < len(pieces):
            unreleased += records.values()
        else:
            units.append((records[0].timestamp, [records[i] for i in sorted(records)]))
        plain = Record(next(stamp), frames.plain(len(given)))
        given.append(plain)
        units.append((plain.timestamp, [plain]))

    out = list(wexlor.order(given, mode="ipv4-fragments", low=50, high=100))
    released = expected_order(units)
    assert out[:len(released)] == released
    late = sorted(unreleased, key=lambda r: r.timestamp)
    assert out[len(released):] == [Record(r.timestamp, r.frame, r.flags, released=False,
                                          reserved24=r.reserved24) for r in late]
    dropped = list(wexlor.order(given, mode="ipv4-fragments", low=50, high=100,
                                drop_unreleased=True))
    assert dropped == released


def test_someip_tp_one_record_at_a_time():
    """A refused frame among segments: each record goes in alone, so the library's refusal
    names that record and every other one is still accounted for."""
    rng = random.Random(5)
    given, units = [], []
    t = 100
    for session in range(1, 5):
        pieces = list(enumerate(frames.message_segments(session)))
        rng.shuffle(pieces)
        records = {}
        for index, frame in pieces:
            records[index] = Record(t, frame)
            given.append(records[index])
            t += 1
        units.append((records[0].timestamp, [records[i] for i in sorted(records)]))
        whole = Record(t, frames.someip_frame(session))
        given.append(whole)
        units.append((whole.timestamp, [whole]))
        t += 1
    refused = Record(t, frames.udp_frame(b"\x00" * 4))  # no SOME/IP message
    given.insert(5, refused)
    # A message cut short by a new Session ID under its key: its segments are discarded.
    abandoned = [Record(t + 1 + i, f) for i, f in enumerate(frames.message_segments(8)[:2])]
    restart = [Record(t + 10 + i, f) for i, f in enumerate(frames.message_segments(9))]
    given += abandoned + restart
    units.append((restart[0].timestamp, restart))

    out = list(wexlor.order(given, mode="someip-tp", low=2, high=5))
    released = expected_order(units)
    assert out[:len(released)] == released
    assert out[len(released):] == [Record(r.timestamp, r.frame, released=False)
                                   for r in sorted([refused] + abandoned,
                                                   key=lambda r: r.timestamp)]
    assert list(wexlor.order(given, mode="someip-tp", low=2, high=5,
                             drop_unreleased=True)) == released


def test_long_lazy_input_with_small_watermarks_stays_bounded():
    """60,000 frames from a generator through watermarks of 4 and 16: every record comes out,
    in order, while the generator never runs far ahead of what has come out."""
    low, high = 4, 16
    pulled = 0
    units = []

    def capture():
        nonlocal pulled
        t = 0
        while pulled < 60000:
            if t % 5 == 0:
                # A datagram whose three fragments arrive last first.
                pieces = frames.datagram_fragments(t & 0xFFFF, payload_size=100,
                                                   fragment_payload=40)
                records = [Record(t + 2 - i, piece) for i, piece in enumerate(pieces)]
                units.append((records[0].timestamp, records))
                arriving = reversed(records)
                t += 3
            else:
                records = [Record(t, frames.plain(t))]
                units.append((t, records))
                arriving = records
                t += 1
            for record in arriving:
                pulled += 1
                yield record

    count = 0
    ahead = 0
    previous = None
    for record, expected in zip(wexlor.order(capture(), mode=3, low=low, high=high),
                                _expected_stream(units)):
        assert record == expected, "record %d" % count
        count += 1
        ahead = max(ahead, pulled - count)
        previous = record
    assert count == pulled == 60000 and previous.released
    # The library queues fewer than `high` records plus one group, and order() keeps at most
    # a batch of `high` records not yet offered.
    assert ahead <= 2 * high + 3


def _expected_stream(units):
    """expected_order of `units`, which the input generator appends to (in key order) as it
    is read; it ends early if order() yields more than was read."""
    index = 0
    while index < len(units):
        yield from expected_order([units[index]])
        index += 1


class FakePacket:
    """What order() uses of a scapy packet: .time and bytes()."""

    def __init__(self, time, frame):
        self.time = time
        self.frame = frame

    def __bytes__(self):
        return self.frame


@pytest.mark.parametrize("time, nanoseconds", [
    (Decimal("1700000000.123456789"), 1700000000123456789),
    (Fraction(3, 7), 428571429),
    (17, 17000000000),
    (0.1, 100000000),
    # Halves of a nanosecond round to even.
    (Decimal("0.0000000025"), 2),
    (Fraction(7, 2 * 10**9), 4),
])
def test_packet_times_become_nanoseconds(time, nanoseconds):
    assert wexlor.nanoseconds(time) == nanoseconds
    (out,) = wexlor.order([FakePacket(time, frames.plain(1))])
    assert out.timestamp == nanoseconds and out.frame == frames.plain(1)
    assert out.frame_kind == wexlor.FRAME_KIND_WITHOUT_FCS


def test_scapy_packets_from_a_capture_keep_exact_nanoseconds():
    scapy = pytest.importorskip("scapy.all")
    packet = scapy.Ether(frames.plain(1))
    packet.time = scapy.EDecimal("1704067200.000090629")
    (out,) = wexlor.order([packet])
    assert out.timestamp == 1704067200000090629 and out.frame == frames.plain(1)


def test_inputs_of_every_kind_in_one_run():
    given = [(3, frames.plain(3)), Record(1, frames.plain(1), flags=0x10, reserved44=9),
             FakePacket(Decimal("0.000000002"), frames.plain(2))]
    out = list(wexlor.order(given))
    assert [r.timestamp for r in out] == [1, 2, 3]
    assert out[0] == given[1]
    assert list(wexlor.order([])) == []


@pytest.mark.parametrize("item, error", [
    (Record.end_of_stream_record(), ValueError),
    ("not a frame", TypeError),
    ((1.5, b"frame"), TypeError),
])
def test_inputs_refused(item, error):
    with pytest.raises(error):
        list(wexlor.order([item]))


def test_record_larger_than_the_retrieval_buffer():
    big = Record(1, bytes(70000))
    out = list(wexlor.order([big, (2, frames.plain(2))], low=1, high=2, retrieve_size=1024))
    assert out == [big, Record(2, frames.plain(2))]


def test_bad_arguments_raise_before_any_input_is_read():
    with pytest.raises(wexlor.WexlorError) as raised:
        next(wexlor.order(iter(()), low=5, high=5))
    assert raised.value.status == wexlor.Status.WATERMARKS_EQUAL
    with pytest.raises(wexlor.WexlorError, match="retrieve_size"):
        next(wexlor.order(iter(()), retrieve_size=0))
