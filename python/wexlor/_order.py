"""wexlor.order: a whole capture through one stream, as a generator of records."""

from __future__ import annotations

import dataclasses
import decimal
import fractions
import operator
from typing import Any, Dict, Generator, Iterable, Iterator, Tuple, Union

from ._records import END_OF_STREAM_TYPE, Record, _parse
from ._stream import (DEFAULT_HIGH, DEFAULT_LOW, DEFAULT_RETRIEVE_SIZE, Mode, ModeLike, Status,
                      Stream, WexlorError, mode_of)

Frame = Union[Tuple[int, bytes], Record, Any]
"""An input frame: (timestamp_ns, frame_bytes), a Record, or a scapy packet."""

# Modes 2 to 4 insert batches of at most this many bytes and records (and at most the high
# watermark's records); mode 1 inserts one record at a time.
_BATCH_BYTES = 256 * 1024
_BATCH_RECORDS = 1024


def order(frames: Iterable[Frame], mode: ModeLike = Mode.ORDER, low: int = DEFAULT_LOW,
          high: int = DEFAULT_HIGH, drop_unreleased: bool = False,
          retrieve_size: int = DEFAULT_RETRIEVE_SIZE) -> Iterator[Record]:
    """Runs ``frames`` through a new stream and yields the records in the library's order.

    Each frame is a ``(timestamp_ns, frame_bytes)`` pair, a :class:`Record` (its fields are
    kept), or a scapy packet (its ``.time`` in seconds, taken as exact nanoseconds when it is
    a Decimal, as scapy gives when reading a capture; its bytes as a frame without FCS).

    The input is read lazily: the library holds at most about ``high`` queued records, and
    this generator a reference to each frame that has not come out yet, so memory stays
    bounded by the watermarks and the frames that are held in incomplete groups or will come
    out unreleased, however long the input. A full queue is handled by retrieving first.

    When the input ends, the stream is ended and everything queued comes out. Then follow, in
    time order and with ``released=False``, the frames that never came out: those in
    incomplete groups, repeats that a later copy replaced, segments a new Session ID
    discarded, and records the library refused (in mode 1, a UDP frame whose payload holds no
    SOME/IP message). ``drop_unreleased=True`` leaves them out.

    To tell which record came out, each one is inserted with its arrival number in
    ``reserved24``, which the library carries through unchanged; the yielded records have
    their own ``reserved24`` back.
    """
    number = mode_of(mode)
    retrieve_size = operator.index(retrieve_size)
    if retrieve_size <= 0:
        raise WexlorError(Status.INVALID_ARGUMENT, "Wexlor_GetFrames",
                          "retrieve_size must be positive")
    with Stream(number, low, high) as stream:
        run = _Run(stream, retrieve_size, one_at_a_time=(number == Mode.SOMEIP_TP),
                   keep_refused=not drop_unreleased)
        for arrival, item in enumerate(frames):
            yield from run.add(arrival, _record_of(item))
        yield from run.finish()
    if not drop_unreleased:
        for arrival, record in sorted(run.pending.items(),
                                      key=lambda entry: (entry[1].timestamp, entry[0])):
            yield dataclasses.replace(record, released=False)


class _Run:
    """The state of one order() call: the frames still held and the batch being built."""

    def __init__(self, stream: Stream, retrieve_size: int, one_at_a_time: bool,
                 keep_refused: bool) -> None:
        self.stream = stream
        self.keep_refused = keep_refused
        self.last_arrival = -1
        self.buffer = bytearray(retrieve_size)
        self.one_at_a_time = one_at_a_time
        # Arrival number -> the record as given, for every frame that has not come out.
        self.pending: Dict[int, Record] = {}
        self.batch = bytearray()
        self.batched = 0
        # A batch larger than the queue would only be refused in part.
        self.batch_records = max(1, min(stream.high, _BATCH_RECORDS))

    def add(self, arrival: int, record: Record) -> Iterator[Record]:
        self.pending[arrival] = record
        self.last_arrival = arrival
        self.batch += record._pack(reserved24=arrival)
        self.batched += 1
        if self.one_at_a_time or self.batched >= self.batch_records \
                or len(self.batch) >= _BATCH_BYTES:
            yield from self._offer()

    def finish(self) -> Iterator[Record]:
        yield from self._offer()
        while self.stream.end().status == Status.QUEUE_FULL:
            # The queue is full (or a completed group waits for memory): retrieve, end again.
            if not (yield from self._drain()):
                raise WexlorError(Status.QUEUE_FULL, "Wexlor_InsertFrames",
                                  "the end of stream was refused and nothing could be retrieved")
        yield from self._drain()

    def _offer(self) -> Iterator[Record]:
        """Inserts the batch, retrieving whenever the queue is full."""
        data = memoryview(bytes(self.batch))
        self.batch.clear()
        self.batched = 0
        while data:
            result = self.stream.insert(data)
            if result.status == Status.QUEUE_FULL:
                data = data[result.consumed:]
                if not (yield from self._drain()):
                    raise WexlorError(Status.QUEUE_FULL, "Wexlor_InsertFrames",
                                      "the queue is full and nothing could be retrieved "
                                      "(the library ran out of memory)")
                continue
            if result.status == Status.INVALID_RECORD and not self.one_at_a_time:
                # The records built here cannot be refused outside mode 1; consumed would not
                # tell which one was.
                raise WexlorError(result.status, "Wexlor_InsertFrames",
                                  "a well-formed record was refused")
            if result.status == Status.INVALID_RECORD and not self.keep_refused:
                del self.pending[self.last_arrival]  # the batch was this record alone
            return

    def _drain(self) -> Generator[Record, None, bool]:
        """Yields every record retrieval gives now; its value says whether there was any."""
        any_taken = False
        while True:
            written = self.stream._retrieve_into(self.buffer)
            if written == 0:
                if self.stream.statistics().available_frames == 0:
                    return any_taken
                # The front record does not fit: make room for it.
                self.buffer = bytearray(2 * len(self.buffer))
                continue
            any_taken = True
            view = memoryview(self.buffer)[:written]
            offset = 0
            while offset < written:
                out, offset = _parse(view, offset, self.pending.pop)
                if out.record_type != END_OF_STREAM_TYPE:
                    yield out


def _record_of(item: Frame) -> Record:
    if isinstance(item, Record):
        if item.end_of_stream:
            raise ValueError("order() ends the stream itself; the input holds an "
                             "end-of-stream record")
        return item
    if isinstance(item, tuple):
        timestamp, frame = item
        return Record(operator.index(timestamp), bytes(frame))
    if hasattr(item, "time"):
        return Record(nanoseconds(item.time), bytes(item))
    raise TypeError("a frame is a (timestamp_ns, bytes) pair, a wexlor.Record or a scapy "
                    "packet, not %s" % type(item).__name__)


def nanoseconds(seconds: Union[int, float, decimal.Decimal, fractions.Fraction]) -> int:
    """Seconds as whole nanoseconds, rounded half to even; exact for a Decimal or a Fraction.

    A float is taken at its exact binary value, which near 1.7e9 s since 1970 resolves only
    about a quarter of a microsecond; the Decimal times of a capture read by scapy are exact.
    """
    if isinstance(seconds, int):
        return seconds * 1_000_000_000
    if isinstance(seconds, fractions.Fraction):
        return round(seconds * 1_000_000_000)
    with decimal.localcontext() as context:
        context.prec = 80
        value = decimal.Decimal(seconds) if isinstance(seconds, (float, decimal.Decimal)) \
            else decimal.Decimal(str(seconds))
        return int((value * 1_000_000_000).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))
