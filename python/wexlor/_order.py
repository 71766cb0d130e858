"""wexlor.order: a whole capture through one stream, as a generator of records."""

from __future__ import annotations

import array
import collections
import ctypes
import dataclasses
import decimal
import fractions
import heapq
import operator
import warnings
from typing import (Any, Deque, Dict, Iterable, Iterator, List, Mapping, Optional, Sized, Tuple,
                    Union)

from ._format import CONTINUATION_FLAG, END_OF_STREAM_TYPE, OUTPUT_HEADER, U64, pack
from ._link import (COLLATED_LINKTYPES, ethernet_frame, linktype_of, scapy_packet_class,
                    wire_length)
from ._records import LINKTYPE_ETHERNET, Record, checked_record, parse_record
from ._stream import (DEFAULT_HIGH, DEFAULT_LOW, DEFAULT_RETRIEVE_SIZE, Mode, ModeLike, Status,
                      Stream, WexlorError, flag, unsigned)

Frame = Union[Tuple[int, bytes], Record, Any]
"""An input frame: (timestamp_ns, frame_bytes), a Record, or a scapy packet."""

Seconds = Union[int, float, decimal.Decimal, fractions.Fraction, str]

# Modes 2 to 4 insert batches of at most this many bytes and records (and at most the low
# watermark's records); mode 1 inserts one record at a time.
_BATCH_BYTES = 256 * 1024
_BATCH_RECORDS = 1024

_NEVER = 1 << 64  # later than any timestamp
_AFTER_ALL = (_NEVER, 0)  # a key after every record's


def order(frames: Iterable[Frame], mode: ModeLike = Mode.ORDER, low: int = DEFAULT_LOW,
          high: int = DEFAULT_HIGH, drop_unreleased: bool = False,
          retrieve_size: int = DEFAULT_RETRIEVE_SIZE, *, linktype: Optional[int] = 1,
          merge_unreleased: Optional[bool] = None, restamp: bool = False) -> Iterator[Record]:
    """Runs ``frames`` through a new stream and returns a generator of the records in the
    library's order, each with the frame bytes it was given.

    Frames: ``(timestamp_ns, frame_bytes)`` pairs of the link type ``linktype`` (a pcap
    link-type number, Ethernet by default), :class:`Record` objects (their fields are kept,
    their ``linktype`` says what the frame is), or scapy packets (their ``.time`` in seconds,
    exact when it is a Decimal, as scapy gives when it reads a capture; their bytes; the link
    type of their class: Ether, IP, IPv6, CookedLinux, CookedLinuxV2). Frames that are not
    Ethernet go to the library under a synthetic Ethernet header, by the command-line host's
    rule: Linux cooked and raw IP frames are collated like Ethernet frames, frames of any other
    link type are ordered, never collated (a warning says so once).

    ``mode``: "order" (2), "ipv4-fragments" (3: the fragments of an IPv4 UDP datagram are held
    until the datagram is whole, then come out back to back in offset order at the place of
    the first one), "someip-tp" (1: the same for SOME/IP-TP segments), a :class:`Mode` or the
    number 1 to 4. ``low``: the records with the latest timestamps that the library keeps back
    until the end, so a frame up to ``low`` places late still takes its place; records come
    out as soon as more than ``low`` are queued. ``high``: the records the library holds at
    most; greater than ``low``.

    When the watermarks are smaller than the reordering of the input, a frame more than
    ``low`` places late comes out after frames stamped later than itself; since only the
    records beyond the ``low`` held back come out, the last pieces of a completed group can
    stay queued while a record or group stamped before it and completed later comes out
    between them; and a group whose newest piece is more than ``high`` records old is given
    up, its pieces unreleased.

    Unreleased frames (``released=False``) are those the library never gives out: the pieces
    of groups still incomplete at the end, expired, or given up for a newer datagram or
    message under the same key, earlier copies of pieces that a repeat replaced, and records it
    refused (in mode 1, a UDP frame whose payload holds no SOME/IP message).
    ``drop_unreleased=True`` leaves them out.

    ``merge_unreleased=True`` (the default when ``frames`` is a list, a tuple or another sized
    sequence, scapy's PacketList included) yields everything in time order, as the command-line
    host writes a file: each unreleased frame at its own time, before the first record stamped
    later (or stamped the same and read later), never between the pieces of a group; and a
    record or group that the library gave out late (after records stamped later, having come
    more than ``low`` places late) in its place the same way, a group at its first piece's
    time. To do so it holds back every record stamped after a frame that has not come out yet,
    and, for an iterator, every record until the input ends, since a frame still to come may
    go before it: the input must end and its records fit in memory.
    ``merge_unreleased=False`` (the default for iterators and generators) yields the records as
    the library gives them out and the unreleased frames, in time order, after the last one; an
    endless generator never gets there, and each unreleased frame stays referenced meanwhile
    (as does every frame not out yet), so on a lossy endless stream memory grows with them.
    For an endless input pass ``drop_unreleased=True`` (merging off): order() then keeps no
    Ethernet frame it gave the library (it reads them back from the library's output), so
    memory stays bounded by what the watermarks let the library hold.

    ``restamp=True`` makes the timestamps non-decreasing: a record stamped earlier than the one
    before it gets that one's timestamp. ``retrieve_size`` is the size of the retrieval buffer
    (it grows for a larger record).

    Raised when order() is called: WexlorError (a ValueError, with the library's status) for a
    bad mode, bad watermarks or a retrieve_size of 0; TypeError for arguments of the wrong
    type. Raised while it runs: TypeError for a frame of the wrong type (a float timestamp in a
    pair: convert with :func:`nanoseconds`), ValueError for an end-of-stream record or a field
    out of range, MemoryError when the library runs out of memory.

    Each record goes into the library with its arrival number in ``reserved24``, which the
    library carries through unchanged; the records yielded have their own fields back.
    """
    size = unsigned(retrieve_size, 64, Status.INVALID_ARGUMENT, "order", "retrieve_size")
    if size == 0:
        raise WexlorError(Status.INVALID_ARGUMENT, "order", "retrieve_size must be positive")
    if linktype is not None:
        linktype = unsigned(linktype, 32, Status.INVALID_ARGUMENT, "order", "linktype")
    drop_unreleased = flag(drop_unreleased, "drop_unreleased")
    restamp = flag(restamp, "restamp")
    if merge_unreleased is None:
        merge_unreleased = _is_sequence(frames)
    else:
        merge_unreleased = flag(merge_unreleased, "merge_unreleased")
    try:
        source = iter(frames)
    except TypeError:
        raise TypeError("frames is an iterable of (timestamp_ns, bytes) pairs, Records or scapy "
                        "packets, not %s" % type(frames).__name__) from None
    stream = Stream(mode, low, high)
    collating = stream.mode in (Mode.SOMEIP_TP, Mode.IPV4_FRAGMENTS)
    merging = merge_unreleased
    run = _Run(stream, size, collating, not drop_unreleased, merging, restamp, linktype)
    return run.records(source, frames if merging and _is_sequence(frames) else None)


def _is_sequence(frames: object) -> bool:
    """A finite input that may be walked twice: sized and indexable, not a mapping."""
    return isinstance(frames, Sized) and hasattr(frames, "__getitem__") \
        and not isinstance(frames, (Mapping, Iterator))


class _Run:
    """The state of one order() call: the frames not out yet, the batch being built, and the
    records held back for the unreleased frames that go before them."""

    def __init__(self, stream: Stream, retrieve_size: int, collating: bool, keep_unreleased: bool,
                 merging: bool, restamp: bool, linktype: Optional[int]) -> None:
        self.stream = stream
        # The retrieval buffer is made when it is first needed: a generator that is never
        # iterated holds none.
        self.buffer: Optional["ctypes.Array[ctypes.c_char]"] = None
        self.buffer_size = retrieve_size
        self.largest = 0  # the size of the largest record inserted
        self.collating = collating
        self.one_at_a_time = stream.mode == Mode.SOMEIP_TP
        self.keep_unreleased = keep_unreleased
        self.merging = merging
        # Without unreleased frames to yield or records to hold back, a record that comes out
        # of the library as it went in (an Ethernet frame, its reserved24 0, no trailer) is not
        # kept: it is read back from the library's output. What the library drops is then
        # forgotten, so that on an endless lossy input memory stays bounded by the watermarks.
        self.forgetting = not merging and not keep_unreleased
        self.restamp = restamp
        self.linktype = linktype
        self.warned = False
        # Arrival number -> the record as given, for every frame that has not come out.
        self.pending: Dict[int, Record] = {}
        self.batch: List[bytes] = []
        self.batch_bytes = 0
        # Records come out once more than `low` are queued: a batch of at most `low` records
        # keeps that within one batch (and below `high`, so that the queue takes it whole).
        self.batch_records = 1 if self.one_at_a_time else max(1, min(stream.low, _BATCH_RECORDS))
        # Records out of the library, with their arrival numbers, not yielded yet.
        self.out: Deque[Tuple[Record, int]] = collections.deque()
        # The records that go in by their key (timestamp, arrival), as (timestamp, arrival,
        # piece, record): the frames known never to come out and, when merging, the pieces of
        # late units (piece numbers them within the unit).
        self.extras: List[Tuple[int, int, int, Record]] = []
        # When merging: (timestamp, arrival) of every frame put into the library (those that
        # came out are skipped when they reach the top), the greatest key of a unit yielded in
        # its place, the earliest timestamp of the frames not read yet, and the unit (a record
        # without the continuation flag and the flagged ones behind it) last cut.
        self.inserted: List[Tuple[int, int]] = []
        self.bound = (-1, -1)
        self.unread_earliest = -1
        self.latest_in_place = -1  # the timestamp of the last unit in its place
        self.unit_key = (-1, -1)
        self.unit_pieces = 0
        self.unit_late = False
        # When merging: the records of units in their place, not yielded yet, each unit's
        # first one with the unit's key.
        self.placed: Deque[Tuple[Record, Optional[Tuple[int, int]]]] = collections.deque()
        self.last_stamp = 0

    def records(self, source: Iterator[Frame], sequence: Optional[Iterable[Frame]]
                ) -> Iterator[Record]:
        with self.stream:
            later = _earliest_later(sequence) if sequence is not None else None
            arrival = -1
            for arrival, item in enumerate(source):
                self.add(arrival, _frame_record(arrival, item, self.linktype))
                if self.batch and (len(self.batch) >= self.batch_records
                                   or self.batch_bytes >= _BATCH_BYTES):
                    if later is not None:
                        self.unread_earliest = later[arrival + 1] if arrival + 1 < len(later) \
                            else _NEVER
                    self.offer()
                    self.drain()
                    yield from self.emit()
            self.offer()
            self.end()
            self.unread_earliest = _NEVER
            for number, record in self.pending.items():
                if self.keep_unreleased:
                    self.extras.append((record.timestamp, number, 0, _unreleased(record)))
            self.pending.clear()
            heapq.heapify(self.extras)
            yield from self.emit()
            while self.extras:
                yield self.stamped(heapq.heappop(self.extras)[3])

    def add(self, arrival: int, record: Record) -> None:
        if not (self.forgetting and record.linktype == LINKTYPE_ETHERNET and record.released
                and not record.reserved24 and not record.trailer):
            self.pending[arrival] = record
        frame = record.frame
        if self.collating and record.linktype != LINKTYPE_ETHERNET:
            if record.linktype not in COLLATED_LINKTYPES and not self.warned:
                self.warned = True
                kind = "without a link type" if record.linktype is None \
                    else "of link type %d" % record.linktype
                warnings.warn("frames %s are ordered, never collated: only Ethernet, Linux "
                              "cooked (113, 276) and raw IP (12, 14, 101, 228, 229) frames are"
                              % kind, stacklevel=3)
            frame = ethernet_frame(record.linktype, frame)
        if self.merging:
            heapq.heappush(self.inserted, (record.timestamp, arrival))
        data = pack(record, arrival, frame)
        if len(data) > self.largest:
            self.largest = len(data)
            if self.largest > self.buffer_size:
                self.buffer_size = self.largest
                self.buffer = None
        self.batch.append(data)
        self.batch_bytes += len(data)

    def offer(self) -> None:
        """Inserts the batch, retrieving whenever the queue is full."""
        if not self.batch:
            return
        data = b"".join(self.batch) if len(self.batch) > 1 else self.batch[0]
        self.batch.clear()
        self.batch_bytes = 0
        while data:
            result = self.stream.insert(data)
            if result.status == Status.QUEUE_FULL:
                data = data[result.consumed:]
                if not self.drain():
                    raise MemoryError("the library's queue is full and nothing could be "
                                      "retrieved: it ran out of memory")
                continue
            if result.status == Status.INVALID_RECORD:
                if not self.one_at_a_time:
                    # The records built here cannot be refused outside mode 1, and consumed
                    # would not tell which one was.
                    raise RuntimeError("the library refused a well-formed record")
                arrival = OUTPUT_HEADER.unpack_from(data)[2]
                refused = self.pending.pop(arrival, None)
                if refused is not None and self.keep_unreleased:
                    heapq.heappush(self.extras,
                                   (refused.timestamp, arrival, 0, _unreleased(refused)))
            return

    def end(self) -> None:
        while self.stream.end().status == Status.QUEUE_FULL:
            # The queue is full (or a completed group waits for memory): retrieve, end again.
            if not self.drain():
                raise MemoryError("the end of stream was refused and nothing could be "
                                  "retrieved: the library ran out of memory")
        self.drain()

    def drain(self) -> bool:
        """Takes every record retrieval gives now; returns whether there was any."""
        any_taken = False
        pending = self.pending
        out = self.out
        buffer = self.buffer
        if buffer is None:
            buffer = self.buffer = ctypes.create_string_buffer(self.buffer_size)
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
                length, record_type, arrival, flags = OUTPUT_HEADER.unpack_from(view, offset)
                if record_type == END_OF_STREAM_TYPE:
                    offset += length + 8
                    continue
                given = pending.pop(arrival, None)
                if given is None:
                    given = parse_record(view, offset, reserved24=0)[0]
                elif flags != given.flags or not given.released:
                    given = dataclasses.replace(given, flags=flags, released=True)
                offset += length + 8
                out.append((given, arrival))
            if self.buffer_size - written >= self.largest:
                return True

    def emit(self) -> Iterator[Record]:
        """Yields the records out of the library that nothing can precede any more, with the
        records that go before them by their key.

        When merging, the library's output is cut into units, as the command-line host writes
        a file: a record without the continuation flag and the flagged pieces behind it, at the
        key (timestamp, arrival) of its first record. A unit stamped before the last one in its
        place is late (the library gave it out later than the low watermark allowed): it goes
        in by its key, as the unreleased frames do, before the first unit in its place of a
        greater key."""
        out = self.out
        if not self.merging:
            while out:
                yield self.stamped(out.popleft()[0])
            return
        extras = self.extras
        placed = self.placed
        while out:
            record, arrival = out.popleft()
            if record.flags & CONTINUATION_FLAG:
                if self.unit_late:
                    self.unit_pieces += 1
                    heapq.heappush(extras, (*self.unit_key, self.unit_pieces, record))
                else:
                    placed.append((record, None))
                continue
            key = (record.timestamp, arrival)
            self.unit_late = record.timestamp < self.latest_in_place
            if self.unit_late:
                self.unit_key, self.unit_pieces = key, 0
                heapq.heappush(extras, (*key, 0, record))
            else:
                self.latest_in_place = record.timestamp
                placed.append((record, key))
        if not placed:
            return
        # A unit in its place goes out once every frame before it (its key and the greatest of
        # those yielded before it) has come out or is known never to: no frame put into the
        # library is still there before it, nor one still to be read.
        inserted = self.inserted
        pending = self.pending
        while inserted and inserted[0][1] not in pending:
            heapq.heappop(inserted)
        earliest_inside = inserted[0] if inserted else _AFTER_ALL
        unread_earliest = self.unread_earliest
        while placed:
            record, unit = placed[0]
            if unit is not None:
                if unit > self.bound:
                    self.bound = unit
                if self.bound > earliest_inside or self.bound[0] > unread_earliest:
                    return
                while extras and extras[0][:2] < unit:
                    yield self.stamped(heapq.heappop(extras)[3])
            placed.popleft()
            yield self.stamped(record)

    def stamped(self, record: Record) -> Record:
        if self.restamp:
            if record.timestamp < self.last_stamp:
                return dataclasses.replace(record, timestamp=self.last_stamp)
            self.last_stamp = record.timestamp
        return record


def _unreleased(record: Record) -> Record:
    return dataclasses.replace(record, released=False)


def _earliest_later(sequence: Iterable[Frame]) -> "array.array[int]":
    """For each position of ``sequence``, the earliest timestamp from there to the end."""
    stamps = array.array("Q", (_frame_timestamp(index, item)
                               for index, item in enumerate(sequence)))
    earliest = _NEVER - 1
    for index in range(len(stamps) - 1, -1, -1):
        if stamps[index] < earliest:
            earliest = stamps[index]
        stamps[index] = earliest
    return stamps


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
        return Record(nanoseconds(item.time), bytes(item), reserved44=wire_length(item),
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
