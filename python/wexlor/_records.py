"""The record format: a 48-byte little-endian header followed by the frame bytes.

Pure Python; nothing here needs the library.
"""

from __future__ import annotations

import dataclasses
import struct
from typing import Callable, Iterator, Optional, Union

BytesLike = Union[bytes, bytearray, memoryview]

RECORD_HEADER_SIZE = 48
"""Bytes of the header that opens every record."""
RECORD_LENGTH_OFFSET = 8
"""A record spans recordLength + 8 bytes."""
END_OF_STREAM_TYPE = 0xF000
"""recordType of the end-of-stream record."""
FRAME_KIND_WITHOUT_FCS = 3
"""frameKind of a frame that ends without a frame check sequence."""
CONTINUATION_FLAG = 4
"""recordFlags bit the library sets on every fragment or segment at a non-zero offset."""

# reserved0, recordLength, recordType, reserved12, timestamp, reserved24, frameKind,
# dataLength, recordFlags, reserved44.
_HEADER = struct.Struct("<IIIIQQIIII")
assert _HEADER.size == RECORD_HEADER_SIZE
# Bytes of a record counted by recordLength that precede the frame: the header less its first 8.
_HEADER_AFTER_LENGTH = RECORD_HEADER_SIZE - RECORD_LENGTH_OFFSET

_U32 = (1 << 32) - 1
_U64 = (1 << 64) - 1


@dataclasses.dataclass(frozen=True)
class Record:
    """One frame record (or the end-of-stream record).

    ``frame`` holds the frame bytes exactly as captured (``dataLength`` of them); ``flags`` is
    ``recordFlags``. ``trailer`` holds the bytes of the record's span behind the frame, which
    the library skips on output. ``released`` is not part of the format: :func:`wexlor.order`
    sets it to False on frames that the library refused or never released.
    """

    timestamp: int
    frame: bytes = b""
    flags: int = 0
    released: bool = True
    frame_kind: int = FRAME_KIND_WITHOUT_FCS
    record_type: int = 0
    reserved0: int = 0
    reserved12: int = 0
    reserved24: int = 0
    reserved44: int = 0
    trailer: bytes = b""

    def __post_init__(self) -> None:
        if not isinstance(self.frame, bytes):
            object.__setattr__(self, "frame", bytes(self.frame))
        if not isinstance(self.trailer, bytes):
            object.__setattr__(self, "trailer", bytes(self.trailer))

    @property
    def continuation(self) -> bool:
        """True for a fragment or segment at a non-zero offset (the continuation flag)."""
        return bool(self.flags & CONTINUATION_FLAG)

    @property
    def end_of_stream(self) -> bool:
        """True for the end-of-stream record."""
        return self.record_type == END_OF_STREAM_TYPE

    @property
    def size(self) -> int:
        """Bytes the record spans: recordLength + 8."""
        return RECORD_HEADER_SIZE + len(self.frame) + len(self.trailer)

    @classmethod
    def end_of_stream_record(cls, timestamp: int = 0) -> "Record":
        """The end-of-stream record: recordLength 48, so it spans 56 bytes."""
        return cls(timestamp, b"", frame_kind=0, record_type=END_OF_STREAM_TYPE,
                   trailer=bytes(RECORD_LENGTH_OFFSET))

    def to_bytes(self) -> bytes:
        """The record in the library's format; ValueError if a field does not fit its width."""
        return self._pack(self.reserved24)

    def _pack(self, reserved24: int) -> bytes:
        """to_bytes with ``reserved24`` in place of the record's own."""
        record_length = _HEADER_AFTER_LENGTH + len(self.frame) + len(self.trailer)
        try:
            header = _HEADER.pack(self.reserved0, record_length, self.record_type,
                                  self.reserved12, self.timestamp, reserved24, self.frame_kind,
                                  len(self.frame), self.flags, self.reserved44)
        except struct.error:
            for name, value, limit in (
                    ("timestamp", self.timestamp, _U64), ("reserved24", reserved24, _U64),
                    ("flags", self.flags, _U32), ("frame_kind", self.frame_kind, _U32),
                    ("record_type", self.record_type, _U32), ("reserved0", self.reserved0, _U32),
                    ("reserved12", self.reserved12, _U32), ("reserved44", self.reserved44, _U32),
                    ("recordLength", record_length, _U32)):
                if not isinstance(value, int) or not 0 <= value <= limit:
                    raise ValueError("%s %r does not fit in %d unsigned bits"
                                     % (name, value, limit.bit_length())) from None
            raise
        return header + self.frame + self.trailer

    @classmethod
    def from_bytes(cls, data: BytesLike) -> "Record":
        """Parses exactly one record; ValueError if ``data`` is not one whole record."""
        record, end = _parse(memoryview(data).cast("B"), 0)
        if end != len(data):
            raise ValueError("%d bytes hold a record of %d bytes" % (len(data), end))
        return record


def iter_records(data: BytesLike) -> Iterator[Record]:
    """Yields the records that stand back to back in ``data`` (as written by the library).

    ValueError if the bytes end inside a record or a record's lengths disagree.
    """
    view = memoryview(data).cast("B")
    offset = 0
    while offset < len(view):
        record, offset = _parse(view, offset)
        yield record


def _parse(view: memoryview, offset: int,
           restore: "Optional[Callable[[int], Record]]" = None) -> "tuple[Record, int]":
    """The record at ``offset`` and the offset behind it. With ``restore``, a frame record
    takes its reserved24 and trailer from ``restore(reserved24)``."""
    available = len(view) - offset
    if available < RECORD_HEADER_SIZE:
        raise ValueError("%d bytes at offset %d are too short for a record header"
                         % (available, offset))
    (reserved0, record_length, record_type, reserved12, timestamp, reserved24, frame_kind,
     data_length, flags, reserved44) = _HEADER.unpack_from(view, offset)
    if record_length < _HEADER_AFTER_LENGTH:
        raise ValueError("record at offset %d: recordLength %d is shorter than its header"
                         % (offset, record_length))
    if data_length > record_length - _HEADER_AFTER_LENGTH:
        raise ValueError("record at offset %d: dataLength %d runs past recordLength %d"
                         % (offset, data_length, record_length))
    end = offset + record_length + RECORD_LENGTH_OFFSET
    if end > len(view):
        raise ValueError("record at offset %d spans %d bytes, only %d are there"
                         % (offset, end - offset, available))
    frame_end = offset + RECORD_HEADER_SIZE + data_length
    if restore is None or record_type == END_OF_STREAM_TYPE:
        trailer = bytes(view[frame_end:end])
    else:
        given = restore(reserved24)
        reserved24, trailer = given.reserved24, given.trailer
    record = Record(timestamp, bytes(view[offset + RECORD_HEADER_SIZE:frame_end]), flags, True,
                    frame_kind, record_type, reserved0, reserved12, reserved24, reserved44,
                    trailer)
    return record, end
