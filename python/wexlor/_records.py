"""wexlor.Record: one record of the library's format, with its bytes and back.

Pure Python; nothing here needs the library (nor scapy, until a record becomes a packet).
"""

from __future__ import annotations

import dataclasses
import enum
import operator
import sys
from typing import Any, Callable, Dict, Iterator, Optional, Type

from ._format import (CONTINUATION_FLAG, END_OF_STREAM_TYPE, FIELD_LIMITS,
                      FRAME_KIND_WITHOUT_FCS, RECORD_HEADER_SIZE, RECORD_LENGTH_OFFSET, U32, U64,
                      VERDICT_MASK, BytesLike, pack, parse_header, wire_length)

LINKTYPE_ETHERNET = 1
"""The pcap link type of Ethernet frames, the only frames the library itself reads."""


class Verdict(enum.IntEnum):
    """What the library decided about a frame record, in bits 8-11 of its flags (the values of
    the C header's WexlorVerdict) on a handle created with the every-frame option, which
    order() always uses."""

    RELEASED = 0
    """Released: a record of a complete group, or one that was never held for collation."""
    REPLACED_REPEAT = 0x100
    """An earlier copy of a piece, replaced by a later copy with the same payload bytes."""
    DISPLACED = 0x200
    """A piece of a group given up for a piece with other bytes at an offset it held (a newer
    datagram or message under the same key)."""
    EXPIRED = 0x300
    """A piece of a group given up because ``high`` records passed after its newest piece."""
    OPEN_AT_END = 0x400
    """A piece of a group still incomplete when the stream ended."""
    NO_SOMEIP = 0x500
    """Mode 1: a UDP frame whose payload holds no SOME/IP message."""


# A record without a __dict__ takes 112 bytes in place of about 420: a million records held in
# a list cost a quarter of the memory. Slotted dataclasses need Python 3.10.
_SLOTS: Dict[str, Any] = {"slots": True} if sys.version_info >= (3, 10) else {}

# The first bytes of a frame that repr() shows.
_REPR_BYTES = 16


@dataclasses.dataclass(frozen=True, repr=False, **_SLOTS)
class Record:
    """One frame record (or the end-of-stream record).

    ``frame`` holds the frame bytes exactly as captured (``dataLength`` of them); ``flags`` is
    ``recordFlags``: on a record out of :func:`wexlor.order` it carries the library's
    continuation flag and :attr:`verdict`. ``trailer`` holds the bytes of the record's span
    behind the frame, which the library skips on output. Two fields are not part of the
    format: ``released``, which :func:`wexlor.order` sets to whether the verdict is RELEASED,
    and ``linktype``, the pcap link type of ``frame`` (None when it has none), which
    :func:`wexlor.order` uses to give the library an Ethernet frame and :meth:`to_packet` to
    pick the scapy class. ``reserved44`` holds a captured frame's wire length (see
    :attr:`wire_length`).

    The fields are checked when the record is made: TypeError for what is not an integer (a
    bool is none either), for a ``released`` that is not a bool, for a frame or trailer that
    is not bytes-like; ValueError for a value outside the field's width.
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
    linktype: Optional[int] = LINKTYPE_ETHERNET

    def __post_init__(self) -> None:
        # The common case in one expression: every field of its type and in range.
        timestamp, reserved24, linktype = self.timestamp, self.reserved24, self.linktype
        flags, frame_kind, record_type = self.flags, self.frame_kind, self.record_type
        reserved0, reserved12, reserved44 = self.reserved0, self.reserved12, self.reserved44
        if type(timestamp) is int and type(reserved24) is int and type(flags) is int \
                and type(frame_kind) is int and type(record_type) is int \
                and type(reserved0) is int and type(reserved12) is int \
                and type(reserved44) is int and type(self.frame) is bytes \
                and type(self.trailer) is bytes and 0 <= timestamp <= U64 \
                and 0 <= reserved24 <= U64 and 0 <= flags <= U32 and 0 <= frame_kind <= U32 \
                and 0 <= record_type <= U32 and 0 <= reserved0 <= U32 \
                and 0 <= reserved12 <= U32 and 0 <= reserved44 <= U32 \
                and (linktype is None or type(linktype) is int and 0 <= linktype <= U32) \
                and type(self.released) is bool:
            return
        if type(self.released) is not bool:
            raise TypeError("a record's released is True or False, not %s %r"
                            % (type(self.released).__name__, self.released))
        for name, limit in FIELD_LIMITS:
            value = getattr(self, name)
            if type(value) is not int or not 0 <= value <= limit:
                object.__setattr__(self, name, _checked_field(name, value, limit))
        for name in ("frame", "trailer"):
            value = getattr(self, name)
            if type(value) is not bytes:
                object.__setattr__(self, name, _checked_bytes(name, value))
        linktype = self.linktype
        if linktype is not None and (type(linktype) is not int or not 0 <= linktype <= U32):
            object.__setattr__(self, "linktype", _checked_field("linktype", linktype, U32))

    def __repr__(self) -> str:
        parts = ["timestamp=%d" % self.timestamp, "frame=%s" % _bytes_repr(self.frame)]
        for field in dataclasses.fields(self)[2:]:
            value = getattr(self, field.name)
            if value != field.default:
                if field.name == "flags":
                    parts.append("flags=%#x" % value)
                elif isinstance(value, bytes):
                    parts.append("%s=%s" % (field.name, _bytes_repr(value)))
                else:
                    parts.append("%s=%r" % (field.name, value))
        return "Record(%s)" % ", ".join(parts)

    @property
    def continuation(self) -> bool:
        """True for a piece of a released group at a non-zero offset: the continuation flag,
        as the library set it."""
        return bool(self.flags & CONTINUATION_FLAG)

    @property
    def verdict(self) -> int:
        """The library's verdict in the flags (bits 8-11): a :class:`Verdict` (RELEASED, 0,
        on records of streams without the every-frame option), or the bits' value when it is
        none of them."""
        bits = self.flags & VERDICT_MASK
        try:
            return Verdict(bits)
        except ValueError:
            return bits

    @property
    def wire_length(self) -> int:
        """The frame's length on the wire: ``reserved44``, or the frame's length when that is
        0."""
        return wire_length(self)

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
        """The record in the library's format."""
        return pack(self, self.reserved24, self.frame)

    @classmethod
    def from_bytes(cls, data: BytesLike) -> "Record":
        """Parses exactly one record; ValueError if ``data`` is not one whole record."""
        record, end = parse_record(memoryview(data).cast("B"), 0)
        if end != len(data):
            raise ValueError("%d bytes hold a record of %d bytes" % (len(data), end))
        return record

    def to_packet(self, layer: Optional[Type[Any]] = None) -> Any:
        """The frame as a scapy packet stamped with the record's exact time.

        The class is ``layer``, or the one scapy reads the record's ``linktype`` with (Ether
        for 1, CookedLinux for 113, IP for 228 ...; Raw when it has none), so a record that
        :func:`wexlor.order` made from a scapy packet comes back in the packet's class. Its
        ``time`` is an exact ``EDecimal`` of seconds (``timestamp`` / 10**9), which PcapWriter
        writes to the nanosecond; ``wirelen`` is ``reserved44`` when that is not 0 (order()
        keeps a packet's wirelen there). Needs scapy.
        """
        from ._link import packet_of
        return packet_of(self, layer)


def _assembler() -> Callable[..., Record]:
    """A function that makes a Record of fields known to be valid, without the checks: for
    order()'s every frame and every record parsed from the library's output."""
    new = object.__new__
    if "__slots__" in Record.__dict__:
        (timestamp, frame, flags, released, frame_kind, record_type, reserved0, reserved12,
         reserved24, reserved44, trailer, linktype) = (
            getattr(Record, field.name).__set__ for field in dataclasses.fields(Record))

        def assembled(t: int, f: bytes, fl: int, re: bool, fk: int, rt: int, r0: int, r12: int,
                      r24: int, r44: int, tr: bytes, lt: Optional[int]) -> Record:
            record = new(Record)
            timestamp(record, t)
            frame(record, f)
            flags(record, fl)
            released(record, re)
            frame_kind(record, fk)
            record_type(record, rt)
            reserved0(record, r0)
            reserved12(record, r12)
            reserved24(record, r24)
            reserved44(record, r44)
            trailer(record, tr)
            linktype(record, lt)
            return record
        return assembled
    names = [field.name for field in dataclasses.fields(Record)]
    set_attribute = object.__setattr__

    def assembled_with_dictionary(*values: Any) -> Record:
        record = new(Record)
        set_attribute(record, "__dict__", dict(zip(names, values)))
        return record
    return assembled_with_dictionary


assembled = _assembler()


def checked_record(timestamp: int, frame: bytes, linktype: Optional[int],
                   reserved44: int = 0) -> Record:
    """Record(timestamp, frame, reserved44=reserved44, linktype=linktype) for fields that the
    caller has checked already."""
    return assembled(timestamp, frame, 0, True, FRAME_KIND_WITHOUT_FCS, 0, 0, 0, 0, reserved44,
                     b"", linktype)


def iter_records(data: BytesLike) -> Iterator[Record]:
    """Yields the records that stand back to back in ``data`` (as written by the library).

    ValueError if the bytes end inside a record or a record's lengths disagree.
    """
    view = memoryview(data).cast("B")
    offset = 0
    while offset < len(view):
        record, offset = parse_record(view, offset)
        yield record


def parse_record(view: memoryview, offset: int,
                 reserved24: Optional[int] = None) -> "tuple[Record, int]":
    """The record at ``offset`` (with ``reserved24`` in place of its own, if given) and the
    offset behind it."""
    (reserved0, record_length, record_type, reserved12, timestamp, stored24, frame_kind,
     data_length, flags, reserved44), end = parse_header(view, offset)
    if reserved24 is None:
        reserved24 = stored24
    frame_end = offset + RECORD_HEADER_SIZE + data_length
    record = assembled(timestamp, bytes(view[offset + RECORD_HEADER_SIZE:frame_end]), flags,
                       True, frame_kind, record_type, reserved0, reserved12, reserved24,
                       reserved44, bytes(view[frame_end:end]), LINKTYPE_ETHERNET)
    return record, end


def _bytes_repr(data: bytes) -> str:
    """A frame's length and its first bytes in hex."""
    shown = data[:_REPR_BYTES].hex()
    return "<%d bytes %s%s>" % (len(data), shown, "..." if len(data) > _REPR_BYTES else "") \
        if data else "b''"


def _checked_field(name: str, value: object, limit: int) -> int:
    if isinstance(value, bool):
        raise TypeError("a record's %s is an integer, not the bool %r" % (name, value))
    if isinstance(value, float) and name == "timestamp":
        raise TypeError("a record's timestamp is whole nanoseconds, not the float %r; "
                        "wexlor.nanoseconds(seconds) converts seconds" % value)
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError("a record's %s is an integer, not %s"
                        % (name, type(value).__name__)) from None
    if not 0 <= number <= limit:
        raise ValueError("a record's %s is 0 to 2**%d - 1, not %d"
                         % (name, limit.bit_length(), number))
    return number


def _checked_bytes(name: str, value: object) -> bytes:
    if isinstance(value, str):
        raise TypeError("a record's %s is bytes, not str (encode it, or give bytes.fromhex())"
                        % name)
    try:
        return bytes(memoryview(value))  # type: ignore[arg-type]
    except TypeError:
        raise TypeError("a record's %s is bytes-like, not %s"
                        % (name, type(value).__name__)) from None
