"""wexlor.order: whole inputs through the library, checked against the order the C interface
defines: records by timestamp, a completed group back to back in offset order at the place of
its offset-0 piece; what never came out either at the end or merged in at its own time."""

import gc
import random
from decimal import Decimal
from fractions import Fraction

import pytest

import frames
import wexlor
import wexlor.testing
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


def out_as(record, verdict=wexlor.Verdict.RELEASED, continuation=False):
    """`record` as it comes out of order() with this verdict."""
    return Record(record.timestamp, record.frame,
                  record.flags | verdict | (wexlor.CONTINUATION_FLAG if continuation else 0),
                  released=verdict == 0, reserved24=record.reserved24)


def canonical(given, groups, verdicts):
    """The canonical file order of the records of `given` (in arrival order): `groups` lists
    each released group's records in offset order, `verdicts` maps the records that are not
    released (by identity) to their verdict; every other record is a unit of its own. A unit's
    key is (time of its first record, its greatest arrival number)."""
    arrival = {id(record): number for number, record in enumerate(given)}
    in_group = {id(record) for group in groups for record in group}
    units = [((group[0].timestamp, max(arrival[id(r)] for r in group)),
              [out_as(r, continuation=i > 0) for i, r in enumerate(group)]) for group in groups]
    units += [((r.timestamp, arrival[id(r)]), [out_as(r, verdicts.get(id(r), 0))])
              for r in given if id(r) not in in_group]
    return [record for _, records in sorted(units, key=lambda unit: unit[0])
            for record in records]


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
    given, groups, verdicts = [], [], {}
    for identification, sequence in arrivals.items():
        pieces = frames.datagram_fragments(identification)
        records = {}
        for index in sequence:
            record = Record(next(backwards if identification == 3 else stamp), pieces[index],
                            reserved24=identification << 8 | index)
            given.append(record)
            if index in records:
                verdicts[id(records[index])] = wexlor.Verdict.REPLACED_REPEAT
            records[index] = record
        if len(records) < len(pieces):
            verdicts.update((id(r), wexlor.Verdict.OPEN_AT_END) for r in records.values())
        else:
            groups.append([records[i] for i in sorted(records)])
        given.append(Record(next(stamp), frames.plain(len(given))))

    expected = canonical(given, groups, verdicts)
    for inputs in (given, iter(given)):
        out = list(wexlor.order(inputs, mode="ipv4-fragments", low=3, high=100,
                                merge_unreleased=True))
        assert out == expected
    # In the library's order every frame comes out once, the groups whole.
    out = list(wexlor.order(given, mode="ipv4-fragments", low=3, high=100,
                            merge_unreleased=False))
    assert sorted(out, key=repr) == sorted(expected, key=repr)
    wexlor.testing.assert_groups_whole(out, "ipv4-fragments")
    dropped = list(wexlor.order(given, mode="ipv4-fragments", low=3, high=100,
                                drop_unreleased=True))
    assert dropped == [r for r in expected if r.released]


def test_someip_tp_in_batches():
    """Frames without a SOME/IP message among segments, queued with their verdict; a message
    whose segment at offset 0 is followed by other bytes there under its key is given up,
    piece by piece. The canonical order is the same at any watermarks."""
    rng = random.Random(5)
    given, groups, verdicts = [], [], {}
    t = 100
    for session in range(1, 5):
        pieces = list(enumerate(frames.message_segments(session)))
        rng.shuffle(pieces)
        records = {}
        for index, frame in pieces:
            records[index] = Record(t, frame)
            given.append(records[index])
            t += 1
        groups.append([records[i] for i in sorted(records)])
        given.append(Record(t, frames.someip_frame(session)))
        t += 1
    refused = Record(t, frames.udp_frame(b"\x00" * 4))  # no SOME/IP message
    given.insert(5, refused)
    verdicts[id(refused)] = wexlor.Verdict.NO_SOMEIP
    abandoned = [Record(t + 1 + i, f) for i, f in enumerate(frames.message_segments(8)[:2])]
    verdicts.update((id(r), wexlor.Verdict.DISPLACED) for r in abandoned)
    # The same message's key, its segments cut at other offsets: other bytes at offset 0.
    restart = [Record(t + 10 + i, f)
               for i, f in enumerate(frames.message_segments(8, segment_size=48))]
    given += abandoned + restart
    groups.append(restart)

    expected = canonical(given, groups, verdicts)
    for low, high in ((2, 5), (1, 3), (50, 100)):
        assert list(wexlor.order(given, mode="someip-tp", low=low, high=high)) == expected
        out = list(wexlor.order(iter(given), mode="someip-tp", low=low, high=high))
        assert sorted(out, key=repr) == sorted(expected, key=repr)
    assert list(wexlor.order(given, mode="someip-tp", low=2, high=5, drop_unreleased=True)) \
        == [r for r in expected if r.released]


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
    (" 1700000000.000000001", 1700000000000000001),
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
             FakePacket(Decimal("0.000000002"), frames.plain(2)),
             Record(4, frames.plain(4), released=False)]  # as an earlier run gave it
    out = list(wexlor.order(given))
    assert [r.timestamp for r in out] == [1, 2, 3, 4]
    assert out[0] == given[1] and out[3].released
    assert list(wexlor.order([])) == []


@pytest.mark.parametrize("item, error, hint", [
    (Record.end_of_stream_record(), ValueError, "end-of-stream"),
    ("not a frame", TypeError, "not str"),
    ((1.5, b"frame"), TypeError, "wexlor.nanoseconds"),
    ((Decimal(1), b"frame"), TypeError, "wexlor.nanoseconds"),
    ((-1, b"frame"), ValueError, "timestamp"),
    ((1, "frame"), TypeError, "bytes, not str"),
    ((1, b"frame", 3), TypeError, "not 3 items"),
    (FakePacket(None, b"frame"), TypeError, "NoneType"),
    ((True, b"frame"), TypeError, "bool"),
    (FakePacket(True, b"frame"), TypeError, "bool"),
])
def test_frames_refused_with_a_hint(item, error, hint):
    """Refused when the generator reaches them, whether the input is a list (which order()
    walks first for its timestamps) or an iterator, with the frame's index."""
    for given in ([(1, frames.plain(1)), (2, frames.plain(2)), item],
                  iter([(1, frames.plain(1)), (2, frames.plain(2)), item])):
        with pytest.raises(error, match=hint) as raised:
            list(wexlor.order(given, mode="ipv4-fragments"))
        assert str(raised.value).startswith("frame 2: ")


@pytest.mark.parametrize("seconds, error", [
    (None, TypeError), ("soon", ValueError), (float("nan"), ValueError),
    (Decimal("Infinity"), ValueError), (b"1", TypeError), (True, TypeError),
])
def test_nanoseconds_refuses_what_is_no_time(seconds, error):
    with pytest.raises(error):
        wexlor.nanoseconds(seconds)


@pytest.mark.parametrize("arguments, error, status", [
    (dict(mode="bogus"), wexlor.WexlorError, wexlor.Status.INVALID_MODE),
    (dict(mode=7), wexlor.WexlorError, wexlor.Status.INVALID_MODE),
    (dict(mode=3.0), TypeError, None),
    (dict(low=5, high=5), wexlor.WexlorError, wexlor.Status.WATERMARKS_EQUAL),
    (dict(low=0), wexlor.WexlorError, wexlor.Status.INVALID_LOW_WATERMARK),
    (dict(low=-1), wexlor.WexlorError, wexlor.Status.INVALID_LOW_WATERMARK),
    (dict(high=1.5), TypeError, None),
    (dict(retrieve_size=0), wexlor.WexlorError, wexlor.Status.INVALID_ARGUMENT),
    (dict(linktype="ethernet"), TypeError, None),
    (dict(linktype=1 << 32), wexlor.WexlorError, wexlor.Status.INVALID_ARGUMENT),
    (dict(frames=5), TypeError, None),
    # A bool is no number and a string no bool.
    (dict(mode=True), TypeError, None),
    (dict(low=True), TypeError, None),
    (dict(restamp="no"), TypeError, None),
    (dict(merge_unreleased="no"), TypeError, None),
    (dict(drop_unreleased=1), TypeError, None),
])
def test_bad_arguments_raise_when_order_is_called(arguments, error, status):
    arguments = dict(arguments)
    given = arguments.pop("frames", iter(()))
    with pytest.raises(error) as raised:
        wexlor.order(given, **arguments)
    if status is not None:
        assert isinstance(raised.value, ValueError) and raised.value.status == status


def test_record_fields_are_checked_when_made():
    with pytest.raises(TypeError, match="wexlor.nanoseconds"):
        Record(1.5, b"")
    with pytest.raises(TypeError, match="flags"):
        Record(1, b"", flags="4")
    with pytest.raises(ValueError, match="reserved44"):
        Record(1, b"", reserved44=1 << 32)
    # Equal to 1 but no integer: refused, a bool too.
    for value in (1.0, True):
        with pytest.raises(TypeError, match="linktype"):
            Record(1, b"", linktype=value)
    with pytest.raises(TypeError, match="released is True or False"):
        Record(1, b"", released="no")


def test_record_repr_shows_the_frame_short():
    text = repr(Record(7, bytes(range(200)), flags=0x204, reserved24=3))
    assert text == ("Record(timestamp=7, frame=<200 bytes 000102030405060708090a0b0c0d0e0f...>, "
                    "flags=0x204, reserved24=3)")
    assert repr(Record(1, b"\x01")) == "Record(timestamp=1, frame=<1 bytes 01>)"


def test_records_come_out_once_more_than_low_are_queued():
    """A generator is read only as far as the low watermark (and one batch) ahead of what has
    come out, even with a large high watermark."""
    pulled = 0

    def capture():
        nonlocal pulled
        for t in range(5000):
            pulled += 1
            yield (t, frames.plain(t))

    for index, record in enumerate(wexlor.order(capture(), low=8, high=100000)):
        assert record.timestamp == index
        assert pulled - index <= 2 * 8 + 1


def test_record_larger_than_the_retrieval_buffer():
    big = Record(1, bytes(70000))
    out = list(wexlor.order([big, (2, frames.plain(2))], low=1, high=2, retrieve_size=1024))
    assert out == [big, Record(2, frames.plain(2))]


class TestUnreleasedFrames:
    """Frames the library does not release (pieces of incomplete groups here) in the canonical
    order, at their own time (before the first unit stamped later, or stamped the same and
    completed later), never between the pieces of a group; or where the library gives them
    out."""

    def capture(self):
        c0, c1 = frames.datagram_fragments(1, payload_size=100)
        x0 = frames.datagram_fragments(2, payload_size=100)[0]
        y0 = frames.datagram_fragments(3, payload_size=100)[0]
        z1 = frames.datagram_fragments(4, payload_size=100)[1]
        given = {"P10": (10, frames.plain(10)), "c0": (40, c0), "U15": (15, x0),
                 "P20": (20, frames.plain(20)), "c1": (25, c1), "U40": (40, y0),
                 "U45": (45, z1), "P50": (50, frames.plain(50))}
        return list(given), list(given.values())

    def names(self, out, names, given):
        by_frame = {frame: name for name, (_, frame) in zip(names, given)}
        return [(by_frame[r.frame], r.timestamp, r.released) for r in out]

    def test_merged_or_as_the_library_gives_them(self):
        names, given = self.capture()
        stamp = dict(zip(names, (t for t, _ in given)))
        merged = ["P10", "U15", "P20", "c0", "c1", "U40", "U45", "P50"]
        # The incomplete groups are given up at the end of the stream, each piece queued by its
        # own time, ahead of the record kept back by the low watermark.
        last = ["P10", "P20", "c0", "c1", "U15", "U40", "U45", "P50"]
        for inputs, options, expected in [
            (given, {}, merged),
            (tuple(given), {}, merged),
            (iter(given), {"merge_unreleased": True}, merged),
            (iter(given), {}, last),
            (given, {"merge_unreleased": False}, last),
        ]:
            out = wexlor.order(inputs, mode="ipv4-fragments", low=1, high=100, **options)
            assert self.names(out, names, given) == [
                (name, stamp[name], not name.startswith("U")) for name in expected], options

    def test_restamped(self):
        names, given = self.capture()
        out = list(wexlor.order(given, mode="ipv4-fragments", low=1, high=100, restamp=True))
        assert [r.timestamp for r in out] == [10, 15, 20, 40, 40, 40, 45, 50]
        assert out[4].continuation and out[4].released

    def test_an_iterator_is_merged_only_once_it_ends(self):
        names, given = self.capture()
        pulled = []

        def capture():
            for item in given:
                pulled.append(item)
                yield item

        out = wexlor.order(capture(), mode="ipv4-fragments", low=1, high=100,
                           merge_unreleased=True)
        next(out)
        assert len(pulled) == len(given)

    def test_dropped(self):
        names, given = self.capture()
        for options in ({}, {"merge_unreleased": True}):
            out = wexlor.order(given, mode="ipv4-fragments", low=1, high=100,
                               drop_unreleased=True, **options)
            assert [name for name, _, _ in self.names(out, names, given)] == [
                "P10", "P20", "c0", "c1", "P50"]

    def test_groups_given_up_or_expired_mid_stream(self):
        """Datagram A loses its middle fragment; B, with A's identification and other bytes,
        comes whole: A is given up and B released whole. X's second fragment comes more than
        `high` records after its first: X expires, and the late fragment opens a group that
        never completes. Their frames are unreleased, merged at their own time."""
        a = frames.datagram_fragments(9, payload_size=184)  # three fragments
        b = [frames.ethernet(0x0800, packet) for packet in frames.cb.ipv4_fragments(
            frames.SRC_IP, frames.DST_IP, frames.cb.IP_PROTO_UDP,
            frames.cb.udp(frames.SRC_IP, frames.DST_IP, 1, 2, bytes(184)), 9, 64)]
        x = frames.datagram_fragments(77, payload_size=120)  # two fragments
        given = {"a0": (10, a[0]), "a2": (30, a[2]), "P40": (40, frames.plain(40)),
                 "x0": (45, x[0]), "b0": (50, b[0]), "b1": (60, b[1]), "b2": (70, b[2])}
        given.update(("P%d" % t, (t, frames.plain(t))) for t in range(80, 200, 10))
        given["x1"] = (300, x[1])
        names = list(given)
        out = wexlor.order(list(given.values()), mode="ipv4-fragments", low=4, high=8)
        assert [(name, released) for name, _, released
                in self.names(out, names, list(given.values()))] == [
            ("a0", False), ("a2", False), ("P40", True), ("x0", False), ("b0", True),
            ("b1", True), ("b2", True)] + [("P%d" % t, True) for t in range(80, 200, 10)] + [
            ("x1", False)]

    @pytest.mark.parametrize("mode", ["order", "ipv4-fragments"])
    def test_late_records_in_their_place(self, mode):
        """A record the library gives out after records stamped later (it came more than `low`
        places late) is put in its place when merging, in every mode."""
        stamps = [10, 20, 30, 40, 50, 15, 60, 70]
        given = [(t, frames.plain(t)) for t in stamps]
        for inputs, options, expected in [
            (given, {}, sorted(stamps)),
            (iter(given), {"merge_unreleased": True}, sorted(stamps)),
            (given, {"merge_unreleased": True, "drop_unreleased": True}, sorted(stamps)),
            (given, {"merge_unreleased": False}, [10, 20, 30, 40, 15, 50, 60, 70]),
        ]:
            out = wexlor.order(inputs, mode=mode, low=1, high=100, **options)
            assert [r.timestamp for r in out] == expected, options


def test_dropping_lets_go_of_the_frames_the_library_holds():
    """With drop_unreleased=True (and no merging), order() keeps no Ethernet frame that went
    into the library: the frames of groups the library gives up are let go, so an endless lossy
    input needs no more memory than the watermarks allow."""
    lost = set()  # the ids of the lost datagrams' first fragments, which stay alive here
    kept = []

    def capture():
        for n in range(3000):
            if n % 10 == 0:  # the first of two fragments, the second lost
                kept.append(frames.datagram_fragments(n, payload_size=100)[0])
                lost.add(id(kept[-1]))
                yield Record(n, kept[-1])
            else:
                yield Record(n, frames.plain(n))

    out = wexlor.order(capture(), mode="ipv4-fragments", low=4, high=16, drop_unreleased=True)
    for count, record in enumerate(out, 1):
        assert record == Record(record.timestamp, frames.plain(record.timestamp))
        if count == 2000:
            gc.collect()
            alive = [o for o in gc.get_objects() if type(o) is Record and id(o.frame) in lost]
            assert len(alive) < 10, "%d fragments still referenced" % len(alive)


def test_the_continuation_flag_is_the_library_s():
    """Records that already carry the continuation flag and verdict bits (a records output fed
    again, say) are not taken for pieces of the unit before them: the library owns those bits,
    and the merged order is by time."""
    given = [Record(t, frames.plain(t), flags=wexlor.CONTINUATION_FLAG | 0x300 | 0x10000)
             for t in (50, 10, 40, 20, 30, 5)]
    for mode in ("order", "ipv4-fragments", "someip-tp"):
        out = list(wexlor.order(given, mode, low=1, high=3))
        assert [r.timestamp for r in out] == [5, 10, 20, 30, 40, 50]
        assert all(r.flags == 0x10000 and r.released and not r.continuation for r in out)


def test_a_library_without_the_every_frame_option_is_named(monkeypatch):
    """A library older than the package refuses the option bit with status 2."""
    from wexlor import _native
    real = _native.library()

    class OldLibrary:
        def __getattr__(self, name):
            return getattr(real, name)

        @staticmethod
        def Wexlor_CreateHandle(handle, low, high, mode):
            return wexlor.Status.INVALID_MODE if mode & ~0xF else wexlor.Status.OK

    monkeypatch.setattr(_native, "library", OldLibrary)
    with pytest.raises(wexlor.WexlorError, match="older than 0.2.0") as raised:
        wexlor.order([(1, frames.plain(1))], "ipv4-fragments")
    assert raised.value.status == wexlor.Status.INVALID_MODE
    assert "WEXLOR_KEEP_EVERY_FRAME" in str(raised.value)
    # A mode the library does not know is still called so.
    with pytest.raises(wexlor.WexlorError) as raised:
        wexlor.Stream(7, 1, 2, keep_every_frame=True)
    assert "older" not in str(raised.value)
