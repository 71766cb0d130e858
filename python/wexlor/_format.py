"""The record format's byte layout, shared by the modules of the package.

A record is a 48-byte little-endian header followed by the frame bytes; it spans
``recordLength`` + 8 bytes. Pure Python; nothing here needs the library.
"""

from __future__ import annotations

import struct
from typing import Any, Optional, Tuple, Union, cast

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
"""recordFlags bit the library sets on every fragment or segment at a non-zero offset of a
released group (with KEEP_EVERY_FRAME, clear on every other frame record)."""
VERDICT_MASK = 0xF00
"""recordFlags bits that hold a record's verdict on a handle created with KEEP_EVERY_FRAME."""
KEEP_EVERY_FRAME = 0x100
"""Creation option ORed into the mode: every accepted frame comes out, with its verdict."""
COLLATE_IPV6 = 0x200
"""Creation option ORed into the mode: modes 3 and 1 collate over IPv6 as well."""

# reserved0, recordLength, recordType, reserved12, timestamp, reserved24, frameKind,
# dataLength, recordFlags, reserved44.
HEADER = struct.Struct("<IIIIQQIIII")
assert HEADER.size == RECORD_HEADER_SIZE
# Bytes of a record counted by recordLength that precede the frame: the header less its first 8.
HEADER_AFTER_LENGTH = RECORD_HEADER_SIZE - RECORD_LENGTH_OFFSET

# The reserved header fields this package gives a meaning, all of them, here:
# - reserved24 holds a frame's arrival number (its 0-based index among the input's frame
#   records) while its record is inside the library, which carries reserved fields through
#   unchanged; order() reads it back to know which frame came out, and gives the record its
#   own reserved24 again.
# - reserved44 holds a captured frame's wire length (its length on the wire, before any
#   snapshot length cut it), as the command-line host's records do.
_ARRIVAL_NUMBER = struct.Struct("<Q")
_ARRIVAL_NUMBER_OFFSET = 24
# The fields of a header other than reserved24, which arrival_number() reads.
OUTPUT_HEADER = struct.Struct("<IIIIQ8xIIII")
assert OUTPUT_HEADER.size == RECORD_HEADER_SIZE


def arrival_number(view: Any, offset: int) -> int:
    """The arrival number in reserved24 of the record at ``offset``."""
    return cast(int, _ARRIVAL_NUMBER.unpack_from(view, offset + _ARRIVAL_NUMBER_OFFSET)[0])


def with_arrival_number(record: Any, arrival: int, frame: bytes) -> bytes:
    """``record`` in the library's format with ``arrival`` in reserved24, ``frame`` in place of
    its own (an Ethernet frame, synthetic or not) and no trailer (which the library would not
    give back)."""
    return pack(record, arrival, frame, b"")


def frame_with_arrival_number(timestamp: int, frame: bytes, arrival: int) -> bytes:
    """The record of a frame given as a (timestamp, frame) pair, every other field at its
    default, with ``arrival`` in reserved24."""
    return HEADER.pack(0, HEADER_AFTER_LENGTH + len(frame), 0, 0, timestamp, arrival,
                       FRAME_KIND_WITHOUT_FCS, len(frame), 0, 0) + frame


def wire_length(record: Any) -> int:
    """A record's wire length (reserved44), or its frame's length when that is 0."""
    return cast(int, record.reserved44 or len(record.frame))


U32 = (1 << 32) - 1
U64 = (1 << 64) - 1

# The integer fields of a record with their widths, in the order of the header.
FIELD_LIMITS = (("reserved0", U32), ("record_type", U32), ("reserved12", U32),
                ("timestamp", U64), ("reserved24", U64), ("frame_kind", U32), ("flags", U32),
                ("reserved44", U32))

HeaderFields = Tuple[int, int, int, int, int, int, int, int, int, int]


def parse_header(view: memoryview, offset: int) -> Tuple[HeaderFields, int]:
    """The header fields of the record at ``offset`` and the offset behind the record.

    ValueError unless a whole record with lengths that agree stands there.
    """
    available = len(view) - offset
    if available < RECORD_HEADER_SIZE:
        raise ValueError("%d bytes at offset %d are too short for a record header"
                         % (available, offset))
    fields = cast(HeaderFields, HEADER.unpack_from(view, offset))
    record_length, data_length = fields[1], fields[7]
    if record_length < HEADER_AFTER_LENGTH:
        raise ValueError("record at offset %d: recordLength %d is shorter than its header"
                         % (offset, record_length))
    if data_length > record_length - HEADER_AFTER_LENGTH:
        raise ValueError("record at offset %d: dataLength %d runs past recordLength %d"
                         % (offset, data_length, record_length))
    end = offset + record_length + RECORD_LENGTH_OFFSET
    if end > len(view):
        raise ValueError("record at offset %d spans %d bytes, only %d are there"
                         % (offset, end - offset, available))
    return fields, end


def pack(record: Any, reserved24: int, frame: bytes, trailer: Optional[bytes] = None) -> bytes:
    """A Record in the library's format, with ``reserved24``, ``frame`` and ``trailer`` in
    place of its own (as order() gives the library an arrival number, an Ethernet frame, and
    no trailer, which the library would not give back)."""
    if trailer is None:
        trailer = cast(bytes, record.trailer)
    header = HEADER.pack(record.reserved0, HEADER_AFTER_LENGTH + len(frame) + len(trailer),
                         record.record_type, record.reserved12, record.timestamp, reserved24,
                         record.frame_kind, len(frame), record.flags, record.reserved44)
    return header + frame + trailer if trailer else header + frame
