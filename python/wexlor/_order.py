"""wexlor.order: a whole capture through one stream, as a generator of records.

The stream is created with the every-frame option, so every frame comes out of the library
once, with its verdict, and nothing of a frame is kept here while the library holds it but
what its record cannot carry there (its own reserved24 and trailer, a Linux cooked header, a
link type other than the call's). Two parts do the work: the feeder inserts batches of frames
and retrieves what comes out; the merger, when merging, puts the units that come out into the
canonical file order, which the command-line host writes too.
"""

from __future__ import annotations

import array
import ctypes
import decimal
import fractions
import heapq
import operator
import warnings
from typing import (Any, Dict, Iterable, Iterator, List, Mapping, NamedTuple, Optional, Sized,
                    Tuple, Union)

from ._format import (CONTINUATION_FLAG, END_OF_STREAM_TYPE, OUTPUT_HEADER, RECORD_HEADER_SIZE,
                      RECORD_LENGTH_OFFSET, U64, VERDICT_MASK, arrival_number,
                      frame_with_arrival_number, with_arrival_number)
from ._link import (COLLATED_LINKTYPES, ethernet_frame, linktype_of, packet_wire_length,
                    scapy_packet_class)
from ._records import Record, assembled, checked_record
from ._stream import (DEFAULT_HIGH, DEFAULT_LOW, DEFAULT_RETRIEVE_SIZE, Mode, ModeLike, Status,
                      Stream, WexlorError, flag, unsigned)

Frame = Union[Tuple[int, bytes], Record, Any]
"""An input frame: (timestamp_ns, frame_bytes), a Record, or a scapy packet."""

Seconds = Union[int, float, decimal.Decimal, fractions.Fraction, str]

# Frames are inserted in batches of at most this many bytes and records, and at most the low
# watermark's records: records come out once more than `low` are queued, so a generator is
# read no further ahead of what comes out than that.
_BATCH_BYTES = 256 * 1024
_BATCH_RECORDS = 1024

# A unit's key (time, arrival number) as one integer, time in the high 64 bits.
_KEY_SHIFT = 64
_AFTER_ALL = 1 << 128  # after every key


def order(frames: Iterable[Frame], mode: ModeLike = Mode.ORDER, low: int = DEFAULT_LOW,
          high: int = DEFAULT_HIGH, drop_unreleased: bool = False,
          retrieve_size: int = DEFAULT_RETRIEVE_SIZE, *, linktype: Optional[int] = 1,
          merge_unreleased: Optional[bool] = None, restamp: bool = False,
          ipv4_only: bool = False) -> Iterator[Record]:
    """Runs ``frames`` through a new stream and returns a generator of the records, each with
    the frame bytes it was given and the library's verdict.

    Frames: ``(timestamp_ns, frame_bytes)`` pairs of the link type ``linktype`` (a pcap
    link-type number, Ethernet by default), :class:`Record` objects (their fields are kept,
    their ``linktype`` says what the frame is), or scapy packets (their ``.time`` in seconds,
    exact when it is a Decimal, as scapy gives when it reads a capture; their bytes; the link
    type of their class: Ether, IP, IPv6, CookedLinux, CookedLinuxV2). Frames that are not
    Ethernet go to the library under a synthetic Ethernet header, by the command-line host's
    rule: Linux cooked and raw IP frames are collated like Ethernet frames, frames of any other
    link type are ordered, never collated (a warning says so once).

    ``mode``: "order" (2), "ip-fragments" (3 over IPv4 and IPv6: the fragments of an IPv4 or
    IPv6 UDP datagram are held until the datagram is whole, then come out back to back in
    offset order at the place of the first one), "ipv4-fragments" (3, IPv4 alone, as the
    number 3 is), "someip-tp" (1: the same for SOME/IP-TP segments, over IPv4 and IPv6), a
    :class:`Mode` or the number 1 to 4. ``ipv4_only=True`` keeps either collating mode to
    IPv4. ``low``: the records with the latest timestamps that the library keeps back
    until the end, so a frame up to ``low`` places late still takes its place; records come
    out as soon as more than ``low`` are queued. ``high``: the records the library holds at
    most, and the age in records at which it gives up a group whose newest piece is that old;
    greater than ``low``.

    Every frame comes out exactly once, as a record whose ``verdict`` (:class:`Verdict`) says
    what the library decided: RELEASED (0) for a record of a complete group or one never held;
    REPLACED_REPEAT for an earlier copy of a repeated piece; DISPLACED for a piece of a group
    given up for a newer one under the same key; EXPIRED for a piece of a group given up after
    ``high`` records; OPEN_AT_END for a piece of a group still incomplete at the end; NO_SOMEIP
    (mode 1) for a UDP frame without a SOME/IP message. ``released`` is True exactly for
    RELEASED, and ``continuation`` is the library's continuation flag (the library owns that
    bit and the verdict bits: an input's own values there are overwritten).

    ``drop_unreleased=True`` leaves out every record whose verdict is not RELEASED, as the
    command-line host's ``--drop-incomplete`` does.

    ``merge_unreleased=True`` (the default when ``frames`` is a list, a tuple or another sized
    sequence, scapy's PacketList included) yields the canonical file order, the order in which
    the command-line host writes a file, whatever the watermarks, batches and retrievals: the
    output is cut into units (a released group, a record with RELEASED and no continuation
    flag followed by the pieces with it; or a single record), each unit has the key (time of
    its first record, arrival number: the frame's 0-based index in the input, for a group the
    greatest of its pieces'), and the units come sorted by key, each with its records in the
    library's order and each record with its own timestamp. A list and an iterator of the same
    frames give the same order. To know that no unit still to come goes before one, it holds
    back a unit while a frame still in the library or, for a sequence, still to be read (it
    reads a sequence's timestamps first) might go before it. An iterator's frames still to
    come might go anywhere, so for an iterator nothing is yielded before the input ends: an
    endless iterator with merge_unreleased=True yields nothing and holds every record.

    ``merge_unreleased=False`` (the default for iterators and generators) yields the records
    as the library gives them out, every one at its time, given-up pieces included, with
    memory bounded by what the watermarks let the library hold: the choice for an endless
    input. When the watermarks are smaller than the reordering of the input, a frame more
    than ``low`` places late comes out after frames stamped later than itself.

    ``restamp=True`` makes the timestamps non-decreasing: a record stamped earlier than the one
    before it gets that one's timestamp. ``retrieve_size`` is the size of the retrieval buffer
    (it grows for a larger record); it is made when the generator first retrieves.

    Raised when order() is called: WexlorError (a ValueError, with the library's status) for a
    bad mode, bad watermarks, a retrieve_size of 0, or a library older than 0.2.0 (it refuses
    the every-frame option); TypeError for arguments of the wrong type. Raised while it runs,
    naming the frame's index: TypeError for a frame of the wrong type (a float timestamp in a
    pair: convert with :func:`nanoseconds`), ValueError for an end-of-stream record or a field
    out of range; MemoryError when the library runs out of memory.
    """
    size = unsigned(retrieve_size, 64, Status.INVALID_ARGUMENT, "order", "retrieve_size")
    if size == 0:
        raise WexlorError(Status.INVALID_ARGUMENT, "order", "retrieve_size must be positive")
    if linktype is not None:
        linktype = unsigned(linktype, 32, Status.INVALID_ARGUMENT, "order", "linktype")
    drop_unreleased = flag(drop_unreleased, "drop_unreleased")
    restamp = flag(restamp, "restamp")
    sequence = _is_sequence(frames)
    merging = sequence if merge_unreleased is None else flag(merge_unreleased,
                                                            "merge_unreleased")
    try:
        source = iter(frames)
    except TypeError:
        raise TypeError("frames is an iterable of (timestamp_ns, bytes) pairs, Records or scapy "
                        "packets, not %s" % type(frames).__name__) from None
    stream = Stream(mode, low, high, keep_every_frame=True, ipv4_only=ipv4_only)
    feeder = _Feeder(stream, size, linktype, track=merging)
    return _records(feeder, source, frames if merging and sequence else None, merging,
                    drop_unreleased, restamp)


def ordered_records(records: Iterator[Record], timestamps: "Optional[array.array[int]]",
                    mode: ModeLike, low: int, high: int, drop_unreleased: bool, restamp: bool,
                    linktype: Optional[int], ipv4_only: bool = False) -> Iterator[Record]:
    """order() of records whose timestamps are known in advance (``timestamps``, one per
    record, or None for an iterator), merged; for python -m wexlor, which reads a capture's
    timestamps without making a record of each twice. ``linktype`` is that of most records
    (the others cost an entry each while they are in the library)."""
    stream = Stream(mode, low, high, keep_every_frame=True, ipv4_only=ipv4_only)
    feeder = _Feeder(stream, DEFAULT_RETRIEVE_SIZE, linktype, track=True)
    return _records(feeder, records, None, True, drop_unreleased, restamp,
                    earliest=_suffix_minimum(timestamps) if timestamps is not None else None)


def _is_sequence(frames: object) -> bool:
    """A finite input that may be walked twice: sized and indexable, not a mapping."""
    return isinstance(frames, Sized) and hasattr(frames, "__getitem__") \
        and not isinstance(frames, (Mapping, Iterator))


def _records(feeder: "_Feeder", source: Iterator[Frame], sequence: Optional[Iterable[Frame]],
             merging: bool, drop: bool, restamp: bool,
             earliest: "Optional[array.array[int]]" = None) -> Iterator[Record]:
    """The generator order() returns: the feeder's output, merged or not, dropped and
    restamped as asked."""
    with feeder.stream:
        if sequence is not None:
            earliest = _earliest_later(sequence)
        merger = _Merger(feeder, earliest) if merging else None
        last_stamp = 0
        for records, arrivals in feeder.run(source):
            out = merger.units(records, arrivals) if merger is not None else records
            for record in out:
                if drop and not record.released:
                    continue
                if restamp:
                    if record.timestamp < last_stamp:
                        record = _restamped(record, last_stamp)
                    else:
                        last_stamp = record.timestamp
                yield record


class _Kept(NamedTuple):
    """What a record carries beyond the bytes the library gives back, for the few records that
    carry anything: kept from insertion until the record comes out."""

    reserved24: int
    trailer: bytes
    linktype: Optional[int]
    header: bytes  # the frame is header + the library's copy[cut:]
    cut: int


class _Feeder:
    """Frames into the library in batches, records out of it.

    Each frame goes in with its arrival number in reserved24 and, in a collating mode, as an
    Ethernet frame (see ethernet_frame); a batch refused in part with QUEUE_FULL is offered
    again from the bytes the library consumed, after retrieval. What comes out is made into
    records with the frame's own bytes and fields again. With ``track``, it keeps the key of
    every frame inside the library, for the merger's bound.
    """

    def __init__(self, stream: Stream, retrieve_size: int, linktype: Optional[int],
                 track: bool) -> None:
        self.stream = stream
        self.collating = stream.mode in (Mode.SOMEIP_TP, Mode.IPV4_FRAGMENTS)
        self.linktype = linktype
        # The retrieval buffer is made when it is first needed: a generator that is never
        # iterated holds none.
        self.buffer: Optional["ctypes.Array[ctypes.c_char]"] = None
        self.buffer_size = retrieve_size
        self.largest = 0  # the size of the largest record inserted
        self.batch_records = max(1, min(stream.low, _BATCH_RECORDS))
        # Arrival number -> what a record in the library carries beyond what comes back. A
        # record without an entry is of the call's link type, and its frame comes back from
        # the library's copy without the first default_cut bytes (a synthetic header).
        self.kept: Dict[int, _Kept] = {}
        self.default_cut = 14 if self.collating and linktype != 1 else 0
        self.warned = False
        # The frames read so far; whether the input has ended.
        self.read = 0
        self.ended = False
        # With track: the keys of the frames inserted (a heap), and those of the frames that
        # came out but are still in the heap.
        self.track = track
        self.inside: List[int] = []
        self.gone: set[int] = set()

    def run(self, source: Iterator[Frame]) -> Iterator[Tuple[List[Record], List[int]]]:
        """Inserts the frames of ``source`` and then the end of stream; after every batch
        yields the records retrieval gave, with their arrival numbers."""
        batch: List[bytes] = []
        batch_bytes = 0
        arrival = 0
        # A pair of the call's link type that is Ethernet, or that is not collated, goes in as
        # it is: its record is packed without being made.
        plain_pairs = self.default_cut == 0
        track, inside = self.track, self.inside
        for arrival, item in enumerate(source, 1):
            if plain_pairs and type(item) is tuple:
                try:
                    timestamp, frame = _pair(item)
                except (TypeError, ValueError) as error:
                    raise type(error)("frame %d: %s" % (arrival - 1, error)) from None
                data = frame_with_arrival_number(timestamp, frame, arrival - 1)
                if track:
                    heapq.heappush(inside, timestamp << _KEY_SHIFT | arrival - 1)
                if len(data) > self.largest:
                    self.grow(len(data))
            else:
                data = self.packed(arrival - 1, _frame_record(arrival - 1, item, self.linktype))
            batch.append(data)
            batch_bytes += len(data)
            if len(batch) >= self.batch_records or batch_bytes >= _BATCH_BYTES:
                self.read = arrival
                yield self.offer(b"".join(batch))
                batch.clear()
                batch_bytes = 0
        self.read = arrival
        self.ended = True
        if batch:
            yield self.offer(b"".join(batch))
        yield self.end()

    def packed(self, arrival: int, record: Record) -> bytes:
        frame = record.frame
        header, cut = b"", 0
        if self.collating and record.linktype != 1:
            if record.linktype not in COLLATED_LINKTYPES and not self.warned:
                self.warned = True
                kind = "without a link type" if record.linktype is None \
                    else "of link type %d" % record.linktype
                warnings.warn("frames %s are ordered, never collated: only Ethernet, Linux "
                              "cooked (113, 276) and raw IP (12, 14, 101, 228, 229) frames are"
                              % kind, stacklevel=4)
            frame, header, cut = ethernet_frame(record.linktype, frame)
        if record.reserved24 or record.trailer or record.linktype != self.linktype or header:
            self.kept[arrival] = _Kept(record.reserved24, record.trailer, record.linktype,
                                       header, cut)
        if self.track:
            heapq.heappush(self.inside, record.timestamp << _KEY_SHIFT | arrival)
        data = with_arrival_number(record, arrival, frame)
        if len(data) > self.largest:
            self.grow(len(data))
        return data

    def grow(self, size: int) -> None:
        """Notes a record of ``size`` bytes, the largest yet: the retrieval buffer holds it."""
        self.largest = size
        if size > self.buffer_size:
            self.buffer_size = size
            self.buffer = None

    def offer(self, data: bytes) -> Tuple[List[Record], List[int]]:
        """Inserts ``data`` whole, retrieving whenever the queue is full; returns what came
        out."""
        records: List[Record] = []
        arrivals: List[int] = []
        offset = 0
        while True:
            result = self.stream.insert_from(data, offset)
            if result.status == Status.INVALID_RECORD:
                # With the every-frame option only a record whose lengths disagree is refused,
                # and the package builds none.
                raise RuntimeError("the library refused a well-formed record")
            offset += result.consumed
            if result.status == Status.OK:
                break
            if not self.drain(records, arrivals):
                raise MemoryError("the library's queue is full and nothing could be "
                                  "retrieved: it ran out of memory")
        self.drain(records, arrivals)
        return records, arrivals

    def end(self) -> Tuple[List[Record], List[int]]:
        records: List[Record] = []
        arrivals: List[int] = []
        while self.stream.end().status == Status.QUEUE_FULL:
            # The queue is full (or a completed group waits for memory): retrieve, end again.
            if not self.drain(records, arrivals):
                raise MemoryError("the end of stream was refused and nothing could be "
                                  "retrieved: the library ran out of memory")
        self.drain(records, arrivals)
        return records, arrivals

    def drain(self, records: List[Record], arrivals: List[int]) -> bool:
        """Appends every record retrieval gives now; returns whether there was any."""
        any_taken = False
        buffer = self.buffer
        if buffer is None:
            buffer = self.buffer = ctypes.create_string_buffer(self.buffer_size)
        kept = self.kept
        linktype = self.linktype
        default_cut = self.default_cut
        track = self.track
        gone = self.gone
        unpack = OUTPUT_HEADER.unpack_from
        while True:
            # The buffer holds the largest record inserted, so nothing written means that
            # nothing is available, and room left for that record means that everything was.
            written = self.stream.retrieve_into(buffer)
            if written == 0:
                return any_taken
            any_taken = True
            view = memoryview(buffer).cast("B")[:written]
            offset = 0
            while offset < written:
                (reserved0, length, record_type, reserved12, timestamp, frame_kind, data_length,
                 flags, reserved44) = unpack(view, offset)
                arrival = arrival_number(view, offset)
                start = offset + RECORD_HEADER_SIZE
                offset += length + RECORD_LENGTH_OFFSET
                if record_type == END_OF_STREAM_TYPE:
                    continue
                frame = bytes(view[start:start + data_length])
                entry = kept.pop(arrival, None)
                if entry is None:
                    if default_cut:
                        frame = frame[default_cut:]
                    record = assembled(timestamp, frame, flags, not flags & VERDICT_MASK,
                                       frame_kind, record_type, reserved0, reserved12, 0,
                                       reserved44, b"", linktype)
                else:
                    if entry.cut:
                        frame = entry.header + frame[entry.cut:]
                    record = assembled(timestamp, frame, flags, not flags & VERDICT_MASK,
                                       frame_kind, record_type, reserved0, reserved12,
                                       entry.reserved24, reserved44, entry.trailer,
                                       entry.linktype)
                records.append(record)
                arrivals.append(arrival)
                if track:
                    gone.add(timestamp << _KEY_SHIFT | arrival)
            if self.buffer_size - written >= self.largest:
                return True

    def inside_bound(self) -> int:
        """The least key of a frame inside the library (_AFTER_ALL when there is none)."""
        inside, gone = self.inside, self.gone
        while inside and inside[0] in gone:
            gone.discard(heapq.heappop(inside))
        return inside[0] if inside else _AFTER_ALL


class _Merger:
    """The canonical file order: units sorted by key, each let go once no unit still to come
    can have a smaller key.

    A unit to come has a key no smaller than that of one of the frames that are not out of the
    library yet (its first record's time is one of theirs and its arrival number at least that
    frame's), and than the partial key of the unit being cut (whose last pieces may still be
    inside). ``earliest`` holds, for a sequence, the earliest timestamp from each position to
    the end, which bounds the frames still to be read; for an iterator nothing bounds them
    until it ends.
    """

    def __init__(self, feeder: _Feeder, earliest: "Optional[array.array[int]]") -> None:
        self.feeder = feeder
        self.earliest = earliest
        # Units out of the library, not yielded yet: (key, records); keys are distinct.
        self.ready: List[Tuple[int, List[Record]]] = []
        self.cut: Optional[List[Record]] = None  # the unit being cut
        self.cut_key = 0

    def units(self, records: List[Record], arrivals: List[int]) -> List[Record]:
        """Takes the records that came out (with their arrival numbers) and returns those that
        go out now, in order."""
        ready = self.ready
        for record, arrival in zip(records, arrivals):
            flags = record.flags
            if flags & CONTINUATION_FLAG and not flags & VERDICT_MASK and self.cut is not None:
                self.cut.append(record)
                if arrival > self.cut_key & U64:
                    self.cut_key = self.cut_key & ~U64 | arrival
                continue
            if self.cut is not None:
                heapq.heappush(ready, (self.cut_key, self.cut))
                self.cut = None
            key = record.timestamp << _KEY_SHIFT | arrival
            if flags & VERDICT_MASK:
                heapq.heappush(ready, (key, [record]))
            else:
                self.cut, self.cut_key = [record], key
        feeder = self.feeder
        if feeder.ended and not feeder.inside_bound() < _AFTER_ALL and self.cut is not None:
            heapq.heappush(ready, (self.cut_key, self.cut))  # everything is out
            self.cut = None
        bound = min(feeder.inside_bound(), self.cut_key if self.cut is not None else _AFTER_ALL,
                    self.unread_bound())
        out: List[Record] = []
        while ready and ready[0][0] < bound:
            out += heapq.heappop(ready)[1]
        return out

    def unread_bound(self) -> int:
        """The least key a frame not read yet can have."""
        feeder = self.feeder
        if feeder.ended:
            return _AFTER_ALL
        if self.earliest is None:
            return 0
        read = feeder.read
        if read >= len(self.earliest):
            return _AFTER_ALL
        return self.earliest[read] << _KEY_SHIFT | read


def _restamped(record: Record, timestamp: int) -> Record:
    return assembled(timestamp, record.frame, record.flags, record.released, record.frame_kind,
                     record.record_type, record.reserved0, record.reserved12, record.reserved24,
                     record.reserved44, record.trailer, record.linktype)


def _suffix_minimum(stamps: "array.array[int]") -> "array.array[int]":
    """For each position of ``stamps``, the earliest from there to the end (in place)."""
    earliest = U64
    for index in range(len(stamps) - 1, -1, -1):
        if stamps[index] < earliest:
            earliest = stamps[index]
        stamps[index] = earliest
    return stamps


def _earliest_later(sequence: Iterable[Frame]) -> "array.array[int]":
    """For each position of ``sequence``, the earliest timestamp from there to the end."""
    return _suffix_minimum(array.array("Q", (_frame_timestamp(index, item)
                                             for index, item in enumerate(sequence))))


def _frame_record(index: int, item: Frame, linktype: Optional[int]) -> Record:
    """_record_of, with the frame's index in the message of an error."""
    try:
        return _record_of(item, linktype)
    except (TypeError, ValueError) as error:
        raise type(error)("frame %d: %s" % (index, error)) from None


def _frame_timestamp(index: int, item: Frame) -> int:
    """_timestamp_of, with the frame's index in the message of an error."""
    try:
        return _timestamp_of(item)
    except (TypeError, ValueError) as error:
        raise type(error)("frame %d: %s" % (index, error)) from None


def _record_of(item: Frame, linktype: Optional[int]) -> Record:
    if isinstance(item, tuple):
        timestamp, frame = _pair(item)
        return checked_record(timestamp, frame, linktype)
    if isinstance(item, Record):
        if item.end_of_stream:
            raise ValueError("order() ends the stream itself; the input holds an "
                             "end-of-stream record")
        return item
    packet = scapy_packet_class()
    if packet is not None and isinstance(item, packet):
        return Record(nanoseconds(item.time), bytes(item), reserved44=packet_wire_length(item),
                      linktype=linktype_of(item))
    if hasattr(item, "time") and hasattr(item, "__bytes__"):
        return Record(nanoseconds(item.time), bytes(item), linktype=linktype)
    raise TypeError("a frame is a (timestamp_ns, bytes) pair, a wexlor.Record or a scapy "
                    "packet, not %s" % type(item).__name__)


def _timestamp_of(item: Frame) -> int:
    """The timestamp _record_of gives ``item``, checked the same way (a pair's frame is left
    for _record_of to check, and copied only then)."""
    if isinstance(item, tuple):
        return _pair_timestamp(item)
    if isinstance(item, Record):
        return item.timestamp
    if not hasattr(item, "time"):
        return _record_of(item, None).timestamp  # raises the TypeError
    timestamp = nanoseconds(item.time)
    if not 0 <= timestamp <= U64:
        return Record(timestamp).timestamp  # raises the ValueError
    return timestamp


def _pair(item: Tuple[Any, ...]) -> Tuple[int, bytes]:
    timestamp, frame = _pair_timestamp(item), item[1]
    if type(frame) is not bytes:
        if isinstance(frame, str):
            raise TypeError("the frame of a (timestamp_ns, bytes) pair is bytes, not str")
        try:
            frame = bytes(memoryview(frame))
        except TypeError:
            raise TypeError("the frame of a (timestamp_ns, bytes) pair is bytes-like, not %s"
                            % type(frame).__name__) from None
    return timestamp, frame


def _pair_timestamp(item: Tuple[Any, ...]) -> int:
    if len(item) != 2:
        raise TypeError("a frame given as a tuple is a (timestamp_ns, bytes) pair, not %d items"
                        % len(item))
    timestamp: int = item[0]
    if type(timestamp) is not int:
        if isinstance(timestamp, bool):
            raise TypeError("the timestamp of a (timestamp_ns, bytes) pair is an integer of "
                            "nanoseconds, not the bool %r" % timestamp)
        if isinstance(timestamp, (float, decimal.Decimal, fractions.Fraction)):
            raise TypeError("the timestamp of a (timestamp_ns, bytes) pair is whole nanoseconds, "
                            "not %s %r: use wexlor.nanoseconds(seconds)"
                            % (type(timestamp).__name__, timestamp))
        try:
            timestamp = operator.index(timestamp)
        except TypeError:
            raise TypeError("the timestamp of a (timestamp_ns, bytes) pair is an integer of "
                            "nanoseconds, not %s" % type(timestamp).__name__) from None
    if not 0 <= timestamp <= U64:
        raise ValueError("the timestamp of a (timestamp_ns, bytes) pair is 0 to 2**64 - 1 "
                         "nanoseconds, not %d" % timestamp)
    return timestamp


def nanoseconds(seconds: Seconds) -> int:
    """Seconds as whole nanoseconds, rounded half to even; exact for an int, a Decimal (scapy's
    EDecimal times of a capture), a Fraction or a decimal string such as "1700000000.5".

    A float is taken at its exact binary value, which near 1.7e9 s since 1970 resolves only
    about a quarter of a microsecond. TypeError for anything else, ValueError for a string
    that is no number, an infinity or NaN.
    """
    if isinstance(seconds, bool):
        raise TypeError("seconds are an int, float, Decimal, Fraction or decimal string, not "
                        "the bool %r" % seconds)
    if not isinstance(seconds, (float, decimal.Decimal, str)):
        if isinstance(seconds, fractions.Fraction):
            return round(seconds * 1_000_000_000)
        try:
            return operator.index(seconds) * 1_000_000_000
        except TypeError:
            raise TypeError("seconds are an int, float, Decimal, Fraction or decimal string, "
                            "not %s" % type(seconds).__name__) from None
    with decimal.localcontext() as context:
        context.prec = 80
        try:
            value = decimal.Decimal(seconds.strip() if isinstance(seconds, str) else seconds)
        except decimal.InvalidOperation:
            raise ValueError("%r is not a number of seconds" % seconds) from None
        if not value.is_finite():
            raise ValueError("%s seconds is no time" % value)
        return int((value * 1_000_000_000).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))
