"""wexlor.Stream: one library handle, with the statuses as an IntEnum."""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import operator
import threading
from typing import Any, List, NamedTuple, Optional, Union

from . import _native
from ._format import COLLATE_IPV6, KEEP_EVERY_FRAME, BytesLike
from ._records import Record, iter_records

DEFAULT_LOW = 10000
"""Default low watermark, as the command-line host's."""
DEFAULT_HIGH = 40000
"""Default high watermark, as the command-line host's."""
DEFAULT_RETRIEVE_SIZE = 1 << 20
"""Default size of the buffer that retrieval writes into."""


class Status(enum.IntEnum):
    """The library's status codes (the values of the C header's WexlorStatusCode)."""

    OK = 0
    INVALID_ARGUMENT = 1
    INVALID_MODE = 2
    INVALID_LOW_WATERMARK = 3
    BELOW_LOW_WATERMARK = 4
    INVALID_HIGH_WATERMARK = 5
    QUEUE_FULL = 6
    WATERMARKS_EQUAL = 7
    CORRUPTED_HANDLE = 8
    INVALID_RECORD = 9


_MEANINGS = {
    Status.OK: "success",
    Status.INVALID_ARGUMENT: "a required pointer is null, a buffer size is 0, or the handle "
                             "could not be allocated",
    Status.INVALID_MODE: "the mode is not 1, 2, 3 or 4",
    Status.INVALID_LOW_WATERMARK: "the low watermark is 0 or greater than the high watermark",
    Status.BELOW_LOW_WATERMARK: "fewer than the low watermark records are queued",
    Status.INVALID_HIGH_WATERMARK: "the high watermark is 0",
    Status.QUEUE_FULL: "the queue is full (or memory ran out); the rest was not accepted",
    Status.WATERMARKS_EQUAL: "the low watermark equals the high watermark",
    Status.CORRUPTED_HANDLE: "the handle is not a live Wexlor handle",
    Status.INVALID_RECORD: "at least one record was refused",
}


_TOO_OLD = ("the library %s refuses the creation option %s: it is older than 0.2.0, the version "
            "this package needs (build or install libwexlor 0.2.0 or later, or point "
            "WEXLOR_LIBRARY at it)")


class Mode(enum.IntEnum):
    """Modes, fixed when a stream is created."""

    SOMEIP_TP = 1
    """Order records; hold SOME/IP-TP segments (over IPv4 and IPv6 UDP, or IPv4 alone) until
    their message is whole."""
    ORDER = 2
    """Order records only."""
    IPV4_FRAGMENTS = 3
    """Order records; hold fragments of IPv4 UDP datagrams (and of IPv6 ones, under the name
    "ip-fragments") until the datagram is whole."""
    ORDER_COMPAT = 4
    """The same as ORDER."""


MODE_NAMES = {"someip-tp": Mode.SOMEIP_TP, "order": Mode.ORDER,
              "ip-fragments": Mode.IPV4_FRAGMENTS, "ipv4-fragments": Mode.IPV4_FRAGMENTS}
"""The names a mode may be given by, as on the command line of the host. "ip-fragments"
collates the fragments of IPv4 and IPv6 datagrams, "ipv4-fragments" those of IPv4 alone."""

ModeLike = Union[Mode, int, str]


class WexlorError(ValueError):
    """A call was used wrongly: a bad mode, watermark or size, a closed stream or a damaged
    handle. It is a ValueError, so that code that catches bad values catches it.

    ``status`` is the library's status (or the one it gives for the same mistake);
    ``data`` holds records that a failing retrieval had already written, if any.
    """

    def __init__(self, status: Status, function: str, detail: Optional[str] = None,
                 data: bytes = b"") -> None:
        self.status = Status(status)
        self.function = function
        self.data = data
        text = "%s: status %d (%s): %s" % (function, self.status, self.status.name,
                                          detail or _MEANINGS[self.status])
        super().__init__(text)


class InsertResult(NamedTuple):
    """What an insertion did.

    ``consumed`` is the bytes of the records accepted; ``ended`` is True when an end-of-stream
    record was accepted; ``status`` is OK, QUEUE_FULL (retrieve, then offer the bytes from
    ``consumed`` on again) or INVALID_RECORD (a record was refused, the others were handled).
    """

    consumed: int
    ended: bool
    status: Status


@dataclasses.dataclass(frozen=True)
class Statistics:
    """The counters of a stream (WexlorStatistics)."""

    received_frames: int
    """Records examined by insertion over the stream's life, end-of-stream records excluded."""
    collated_frames: int
    """Records handed to a collator since the last reset."""
    collated_bytes: int
    """Bytes (recordLength + 8) of the records handed to a collator since the last reset."""
    queued_frames: int
    """Records waiting in the output queue."""
    queued_bytes: int
    """Bytes of the records waiting in the output queue."""
    available_frames: int
    """Records that retrieval may take now, buffer size aside."""


def mode_of(mode: ModeLike) -> int:
    """The mode number of a Mode, a number or a name ("order", "ipv4-fragments", "someip-tp").

    A number is passed on as it is, so that the library judges it; a name it does not know,
    or a number that does not fit 32 bits, raises WexlorError with INVALID_MODE, anything else
    TypeError.
    """
    if isinstance(mode, str):
        try:
            return MODE_NAMES[mode]
        except KeyError:
            raise WexlorError(Status.INVALID_MODE, "Stream",
                              "unknown mode %r; the names are %s (or the numbers 1 to 4)"
                              % (mode, ", ".join(sorted(MODE_NAMES)))) from None
    number = _integer(mode, "mode", "a name (%s) or a number 1 to 4"
                      % ", ".join(sorted(MODE_NAMES)))
    if not 0 <= number < 1 << 32:
        raise WexlorError(Status.INVALID_MODE, "Stream", "mode %d is not 1, 2, 3 or 4" % number)
    return number


def collates_ipv6(mode: ModeLike, ipv4_only: bool = False) -> bool:
    """Whether a stream of ``mode`` collates over IPv6 as well (WEXLOR_COLLATE_IPV6): mode 1
    by any name or number, mode 3 as "ip-fragments" (its number and "ipv4-fragments" keep
    meaning IPv4 alone), unless ``ipv4_only``."""
    if ipv4_only:
        return False
    if isinstance(mode, str):
        return mode in ("ip-fragments", "someip-tp")
    return not isinstance(mode, bool) and isinstance(mode, int) and mode == Mode.SOMEIP_TP


def _integer(value: object, name: str, wanted: str = "an integer") -> int:
    """``value`` as an int; TypeError for what is none, a bool included (True is no count)."""
    if not isinstance(value, bool):
        try:
            return operator.index(value)  # type: ignore[arg-type]
        except TypeError:
            pass
    raise TypeError("%s is %s, not %s %r" % (name, wanted, type(value).__name__, value))


def flag(value: object, name: str) -> bool:
    """``value`` when it is a bool; TypeError otherwise (the string "no" is true)."""
    if not isinstance(value, bool):
        raise TypeError("%s is True or False, not %s %r" % (name, type(value).__name__, value))
    return value


def unsigned(value: int, bits: int, status: Status, function: str, name: str) -> int:
    """``value`` as an integer of ``bits`` unsigned bits; WexlorError with ``status`` when it
    is out of range, TypeError when it is no integer."""
    number = _integer(value, name)
    if not 0 <= number < 1 << bits:
        raise WexlorError(status, function, "%s is 0 to 2**%d - 1, not %d"
                          % (name, bits, number))
    return number


class Stream:
    """One stream of records through one library handle.

    Use it as a context manager, or call :meth:`close`. A stream may be used from any
    thread: its calls are serialized by a lock of its own (one call at a time reaches the
    handle, the others wait), and :meth:`close` waits for a call in progress; a call after
    :meth:`close` raises WexlorError. Different streams are independent. A host loop inserts,
    retrieves whenever an insertion reports QUEUE_FULL (then offers the rest again), ends the
    stream with :meth:`end` and retrieves until nothing is left.

    A stream cannot be copied or pickled: two objects would own one handle.
    """

    def __init__(self, mode: ModeLike = Mode.ORDER, low: int = DEFAULT_LOW,
                 high: int = DEFAULT_HIGH, *, keep_every_frame: bool = False,
                 ipv4_only: bool = False) -> None:
        """Creates the handle; WexlorError with the library's status if it refuses.

        ``keep_every_frame=True`` creates it with the option WEXLOR_KEEP_EVERY_FRAME: every
        frame record accepted comes out once, before the end-of-stream record, with its
        verdict in its flags (:attr:`Record.verdict`) and the continuation flag set by the
        library alone; in mode 1 a UDP frame without a SOME/IP message is queued, not refused.
        Modes 1 ("someip-tp") and 3 as "ip-fragments" collate over IPv4 and IPv6 (the option
        WEXLOR_COLLATE_IPV6, :attr:`ipv6`); ``ipv4_only=True`` keeps them to IPv4, as mode 3
        by its number or as "ipv4-fragments" is. A library too old for an option refuses it:
        WexlorError (INVALID_MODE) says so.
        """
        # Every call on the handle holds the lock. It is reentrant so that a finaliser or a
        # signal handler that closes the stream in the thread of a call cannot deadlock; the
        # handle is then set to null in place, so that the call it interrupted finds it closed.
        self._lock = threading.RLock()
        self._handle = ctypes.c_void_p()
        number = mode_of(mode)
        low = unsigned(low, 64, Status.INVALID_LOW_WATERMARK, "Wexlor_CreateHandle", "low")
        high = unsigned(high, 64, Status.INVALID_HIGH_WATERMARK, "Wexlor_CreateHandle", "high")
        keep_every_frame = flag(keep_every_frame, "keep_every_frame")
        ipv6 = collates_ipv6(mode, flag(ipv4_only, "ipv4_only"))
        options = (KEEP_EVERY_FRAME if keep_every_frame else 0) | (COLLATE_IPV6 if ipv6 else 0)
        self._lib = _native.library()
        status = self._lib.Wexlor_CreateHandle(ctypes.byref(self._handle), low, high,
                                               number | options)
        if status != Status.OK:
            self._handle = ctypes.c_void_p()
            if status == Status.INVALID_MODE and options and 1 <= number <= 4:
                names = [name for bit, name in ((KEEP_EVERY_FRAME, "WEXLOR_KEEP_EVERY_FRAME"),
                                                (COLLATE_IPV6, "WEXLOR_COLLATE_IPV6"))
                         if options & bit]
                raise WexlorError(status, "Wexlor_CreateHandle", _TOO_OLD
                                  % (_native.library_path(), " or ".join(names)))
            raise WexlorError(status, "Wexlor_CreateHandle")
        self.keep_every_frame = keep_every_frame
        self.ipv6 = ipv6
        """True when the stream collates over IPv6 as well (WEXLOR_COLLATE_IPV6)."""
        self.mode = Mode(number)
        self.low = low
        self.high = high

    # Life cycle.
    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - nothing may leave a finaliser
            pass

    def __copy__(self) -> "Stream":
        raise TypeError("a wexlor.Stream owns its handle and cannot be copied")

    def __deepcopy__(self, memo: object) -> "Stream":
        raise TypeError("a wexlor.Stream owns its handle and cannot be copied")

    def __reduce__(self) -> Any:
        raise TypeError("a wexlor.Stream owns its handle and cannot be pickled")

    @property
    def closed(self) -> bool:
        """True once the handle has been released."""
        return not self._handle.value

    def close(self) -> None:
        """Releases the handle and everything it holds, once a call in progress on another
        thread has returned. Closing twice is harmless."""
        with self._lock:
            if self.closed:
                return
            # The library sets the handle to null in place, whatever its status.
            status = self._lib.Wexlor_DestroyHandle(ctypes.byref(self._handle))
            self._handle.value = None
        if status != Status.OK:
            raise WexlorError(status, "Wexlor_DestroyHandle")

    def _live(self, function: str) -> ctypes.c_void_p:
        """The handle, for a caller that holds the lock."""
        if self.closed:
            raise WexlorError(Status.INVALID_ARGUMENT, function, "the stream is closed")
        return self._handle

    # Insertion.
    def insert(self, buffer: Union[BytesLike, Record]) -> InsertResult:
        """Offers records (bytes back to back, or one Record) to the library.

        A full queue (QUEUE_FULL) and refused records (INVALID_RECORD) are outcomes, returned
        in the result. An empty buffer or a closed stream raises WexlorError with
        INVALID_ARGUMENT, a damaged handle WexlorError with CORRUPTED_HANDLE.
        """
        if isinstance(buffer, Record):
            buffer = buffer.to_bytes()
        ended = ctypes.c_uint8(0)
        consumed = ctypes.c_uint64(0)
        pointer, size = _readable(buffer)
        with self._lock:
            status = self._lib.Wexlor_InsertFrames(self._live("Wexlor_InsertFrames"), pointer,
                                                   size, ctypes.byref(ended),
                                                   ctypes.byref(consumed))
        if status not in (Status.OK, Status.QUEUE_FULL, Status.INVALID_RECORD):
            raise WexlorError(status, "Wexlor_InsertFrames")
        return InsertResult(consumed.value, bool(ended.value), Status(status))

    def insert_from(self, data: bytes, offset: int) -> InsertResult:
        """:meth:`insert` of ``data[offset:]`` without copying it (for a host loop that offers
        the rest of a batch again after QUEUE_FULL)."""
        if type(data) is not bytes or not 0 <= offset < len(data):
            raise TypeError("insert_from takes bytes and an offset inside them")
        ended = ctypes.c_uint8(0)
        consumed = ctypes.c_uint64(0)
        pointer = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        assert pointer is not None
        with self._lock:
            status = self._lib.Wexlor_InsertFrames(self._live("Wexlor_InsertFrames"),
                                                   pointer + offset, len(data) - offset,
                                                   ctypes.byref(ended), ctypes.byref(consumed))
        if status not in (Status.OK, Status.QUEUE_FULL, Status.INVALID_RECORD):
            raise WexlorError(status, "Wexlor_InsertFrames")
        return InsertResult(consumed.value, bool(ended.value), Status(status))

    def end(self, timestamp: int = 0) -> InsertResult:
        """Inserts the end-of-stream record, which makes everything queued available.

        Like any record it is refused with QUEUE_FULL while the queue is full (or while a
        completed group cannot be moved into the queue for lack of memory): retrieve, then
        call again. The first insertion after it starts a
        new stream from empty.
        """
        return self.insert(Record.end_of_stream_record(timestamp).to_bytes())

    # Retrieval.
    def retrieve(self, size: int = DEFAULT_RETRIEVE_SIZE, single: bool = False) -> bytes:
        """Takes records in time order, as many as fit ``size`` bytes (one with ``single``).

        The result is empty while fewer than ``low`` records wait and the stream has not
        ended, when nothing is available, and when the front record does not fit ``size``.
        Bytes of a record's span behind its frame are zero.
        """
        buffer = bytearray(unsigned(size, 64, Status.INVALID_ARGUMENT, "Wexlor_GetFrames",
                                    "size"))
        written = self.retrieve_into(buffer, single)
        return bytes(memoryview(buffer)[:written])

    def retrieve_records(self, size: int = DEFAULT_RETRIEVE_SIZE,
                         single: bool = False) -> List[Record]:
        """:meth:`retrieve`, parsed into records."""
        return list(iter_records(self.retrieve(size, single)))

    def retrieve_into(self, buffer: Union[bytearray, "ctypes.Array[ctypes.c_char]"],
                      single: bool = False) -> int:
        """:meth:`retrieve` into ``buffer`` (a bytearray, or a ctypes char array such as
        ``ctypes.create_string_buffer(n)``, which is passed without a view being made of it),
        filling it from the start; returns the bytes written, 0 in the cases where
        :meth:`retrieve` gives nothing. An empty buffer raises WexlorError with
        INVALID_ARGUMENT."""
        single_flag = 1 if flag(single, "single") else 0
        written = ctypes.c_uint64(0)
        if isinstance(buffer, ctypes.Array):
            with self._lock:
                status = self._lib.Wexlor_GetFrames(self._live("Wexlor_GetFrames"), buffer,
                                                    ctypes.sizeof(buffer), single_flag,
                                                    ctypes.byref(written))
        elif isinstance(buffer, bytearray):
            size = len(buffer)
            # The view exported from the bytearray keeps it from being resized by another
            # thread while the library writes into it.
            pointer = (ctypes.c_char * size).from_buffer(buffer) if size else None
            try:
                with self._lock:
                    status = self._lib.Wexlor_GetFrames(self._live("Wexlor_GetFrames"),
                                                        pointer, size, single_flag,
                                                        ctypes.byref(written))
            finally:
                del pointer  # lets the bytearray be resized again
        else:
            raise TypeError("retrieve_into writes into a bytearray or a ctypes char array, "
                            "not %s" % type(buffer).__name__)
        if status == Status.BELOW_LOW_WATERMARK:
            return 0
        if status != Status.OK:
            raise WexlorError(status, "Wexlor_GetFrames",
                              data=bytes(memoryview(buffer)[:written.value]))
        return written.value

    # Everything else.
    def flush(self) -> None:
        """Discards every record held (queued or under collation); the stream stays open."""
        with self._lock:
            status = self._lib.Wexlor_FlushBuffers(self._live("Wexlor_FlushBuffers"))
        if status != Status.OK:
            raise WexlorError(status, "Wexlor_FlushBuffers")

    def statistics(self) -> Statistics:
        """The stream's counters."""
        counters = _native.StatisticsStruct()
        with self._lock:
            status = self._lib.Wexlor_GetStatistics(self._live("Wexlor_GetStatistics"),
                                                    ctypes.byref(counters))
        if status != Status.OK:
            raise WexlorError(status, "Wexlor_GetStatistics")
        return Statistics(counters.receivedFrames, counters.collatedFrames,
                          counters.collatedBytes, counters.queuedFrames, counters.queuedBytes,
                          counters.availableFrames)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        mode = getattr(self, "mode", None)
        return "<wexlor.Stream %s low=%s high=%s %s>" % (
            mode.name if mode is not None else "?", getattr(self, "low", "?"),
            getattr(self, "high", "?"), state)


def _readable(buffer: BytesLike) -> "tuple[object, int]":
    """A pointer argument and size for bytes-like ``buffer``, copying only read-only views."""
    if isinstance(buffer, bytes):
        return (buffer if buffer else None), len(buffer)
    view = memoryview(buffer).cast("B")
    size = len(view)
    if size == 0:
        return None, 0
    if view.readonly:
        return bytes(view), size
    return (ctypes.c_char * size).from_buffer(view), size
