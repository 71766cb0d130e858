"""pcap and pcapng files read and written as raw records, without dissecting a packet.

What ``python -m wexlor`` reads: a pcap file (either byte order, microsecond or nanosecond
timestamps) or a pcapng file (every section, interface and enhanced, simple or obsolete packet
block; other blocks are skipped), optionally gzip-compressed. Each packet becomes a
:class:`Record` of the capture's own link type, stamped in nanoseconds, its wire length in
``reserved44`` and, for Ethernet frames that end with their FCS, ``frame_kind`` 0. What it
writes is a pcap file of one link type.
"""

from __future__ import annotations

import array
import gzip
import mmap
import struct
import sys
from typing import IO, Iterator, List, Optional, Tuple, Union

from ._format import FRAME_KIND_WITHOUT_FCS, wire_length
from ._records import LINKTYPE_ETHERNET, Record, assembled

PCAP_MICROSECONDS = 0xA1B2C3D4
PCAP_NANOSECONDS = 0xA1B23C4D
PCAPNG_SECTION = 0x0A0D0D0A
PCAPNG_BYTE_ORDER = 0x1A2B3C4D
_GZIP = b"\x1f\x8b"

# A packet longer than this (and than the snapshot length) is taken for damage, as a reader
# that trusts its length would otherwise read a damaged file's rest as one packet.
_LARGEST_PACKET = 262144

_NANOSECONDS = 1_000_000_000

Data = Union[bytes, mmap.mmap]


class CaptureError(Exception):
    """The input cannot be read as a capture. ``exit_code`` says how the program ends."""

    exit_code = 3


class NotACapture(CaptureError):
    """Missing, unreadable, empty, or not a pcap or pcapng file (exit 3)."""


class Damaged(CaptureError):
    """The capture is cut short or damaged after ``packets`` whole packets (exit 4); the
    packets before the damage have been given out."""

    exit_code = 4

    def __init__(self, packets: int, reason: str) -> None:
        self.packets = packets
        self.reason = reason
        super().__init__("stopped after packet %d: truncated or damaged (%s)" % (packets, reason))


class Capture:
    """A capture opened for reading: its kind and, once known, what its output needs.

    ``nanoseconds`` is True when the timestamps are finer than microseconds (a pcap file of
    nanosecond resolution, every pcapng file); ``snaplen`` the input's snapshot length;
    ``linktype`` the link type of a pcap file or of the first interface of a pcapng file.
    """

    def __init__(self, data: Data, name: str) -> None:
        self._data = data
        self.name = name
        if len(data) == 0:
            raise NotACapture("input '%s' is empty, not a capture" % name)
        if len(data) >= 4 and struct.unpack_from("<I", data)[0] == PCAPNG_SECTION:
            self.kind = "pcapng"
            self.nanoseconds = True
            self.snaplen = 0
            self.linktype: Optional[int] = None
            return
        magic = data[:4]
        for order in ("<", ">"):
            if len(magic) == 4 and struct.unpack(order + "I", magic)[0] in (PCAP_MICROSECONDS,
                                                                          PCAP_NANOSECONDS):
                break
        else:
            raise NotACapture("input '%s' is not a pcap or pcapng capture" % name)
        if len(data) < 24:
            raise NotACapture("cannot read input '%s': its pcap file header is cut short" % name)
        self.kind = "pcap"
        self._order = order
        (magic_number, _, _, _, _, self.snaplen, linktype_field) = struct.unpack_from(
            order + "IHHiIII", data)
        self.nanoseconds = magic_number == PCAP_NANOSECONDS
        self.linktype = linktype_field & 0x03FFFFFF
        # Bit 28 says that the frames end with an FCS of (bits 29-31) 16-bit words.
        self._pcap_fcs = bool(linktype_field & 0x10000000) \
            and (linktype_field >> 29) * 2 == 4 and self.linktype == LINKTYPE_ETHERNET

    def timestamps(self) -> "array.array[int]":
        """The timestamps of the packets up to the first damage, read without making records
        of them (for a pcap file), in file order."""
        if self.kind == "pcapng":
            stamps = array.array("Q")
            try:
                stamps.extend(record.timestamp for record in self._pcapng_records())
            except Damaged:
                pass
            return stamps
        data, size = self._data, len(self._data)
        header = struct.Struct(self._order + "IIII")
        scale = 1 if self.nanoseconds else 1000
        limit = max(self.snaplen, _LARGEST_PACKET)
        stamps = array.array("Q")
        append = stamps.append
        offset = 24
        while size - offset >= 16:
            seconds, fraction, captured, _ = header.unpack_from(data, offset)
            offset += 16 + captured
            if captured > limit or offset > size:
                break
            append(seconds * _NANOSECONDS + fraction * scale)
        return stamps

    def records(self) -> Iterator[Record]:
        """The packets as records, in file order; Damaged at the point the file stops being
        a capture, after the packets before it."""
        if self.kind == "pcap":
            return self._pcap_records()
        return self._pcapng_records()

    def _pcap_records(self) -> Iterator[Record]:
        data, size = self._data, len(self._data)
        header = struct.Struct(self._order + "IIII")
        scale = 1 if self.nanoseconds else 1000
        limit = max(self.snaplen, _LARGEST_PACKET)
        linktype = self.linktype
        frame_kind = 0 if self._pcap_fcs else FRAME_KIND_WITHOUT_FCS
        offset = 24
        count = 0
        while offset < size:
            if size - offset < 16:
                raise Damaged(count, "the last packet's header is cut short")
            seconds, fraction, captured, length = header.unpack_from(data, offset)
            if captured > limit:
                raise Damaged(count, "a packet of %d bytes, more than the %d a packet holds at "
                                     "most" % (captured, limit))
            start = offset + 16
            offset = start + captured
            if offset > size:
                raise Damaged(count, "the last packet is cut short")
            count += 1
            yield assembled(seconds * _NANOSECONDS + fraction * scale, data[start:offset], 0,
                            True, frame_kind, 0, 0, 0, 0, length, b"", linktype)

    def _pcapng_records(self) -> Iterator[Record]:
        data, size = self._data, len(self._data)
        offset = 0
        count = 0
        order = "<"
        # Per interface of the current section: link type, snapshot length, the divisor that
        # makes nanoseconds of its time units (or the multiplier, negative), its offset in
        # seconds, and its frame kind.
        interfaces: List[Tuple[int, int, int, int, int]] = []
        last_time = 0
        while offset < size:
            if size - offset < 12:
                raise Damaged(count, "the last block is cut short")
            block_type = struct.unpack_from(order + "I", data, offset)[0]
            if block_type == PCAPNG_SECTION:
                if size - offset < 28:
                    raise Damaged(count, "the section header block is cut short")
                for order in ("<", ">"):
                    if struct.unpack_from(order + "I", data, offset + 8)[0] == PCAPNG_BYTE_ORDER:
                        break
                else:
                    raise Damaged(count, "a section header block without its byte-order magic")
                interfaces = []
            block_length = struct.unpack_from(order + "I", data, offset + 4)[0]
            end = offset + block_length
            if block_length < 12 or block_length % 4 or end > size:
                raise Damaged(count, "the last block is cut short" if end > size
                              else "a block of %d bytes" % block_length)
            if struct.unpack_from(order + "I", data, end - 4)[0] != block_length:
                raise Damaged(count, "a block whose two lengths differ")
            body = offset + 8
            record: Optional[Record] = None
            if block_type == 1:  # interface description
                if block_length < 20:
                    raise Damaged(count, "an interface description block is cut short")
                linktype, _, snaplen = struct.unpack_from(order + "HHI", data, body)
                interfaces.append(_interface(data, order, body + 8, end - 4, linktype,
                                             snaplen))
                if self.linktype is None:
                    self.linktype, self.snaplen = linktype, snaplen
            elif block_type in (6, 2):  # enhanced packet, obsolete packet
                if block_length < 32:
                    raise Damaged(count, "a packet block is cut short")
                if block_type == 6:
                    interface, high, low, captured, length = struct.unpack_from(
                        order + "IIIII", data, body)
                else:
                    interface, _, high, low, captured, length = struct.unpack_from(
                        order + "HHIIII", data, body)
                start = body + 20
                if start + captured > end - 4:
                    raise Damaged(count, "a packet runs past its block")
                if interface >= len(interfaces):
                    raise Damaged(count, "a packet of interface %d, which is not described"
                                  % interface)
                record = _packet(interfaces[interface], high << 32 | low,
                                 data[start:start + captured], length)
                last_time = record.timestamp
            elif block_type == 3:  # simple packet: the first interface's, without a time
                if not interfaces:
                    raise Damaged(count, "a simple packet block before any interface")
                length = struct.unpack_from(order + "I", data, body)[0]
                captured = min(length, end - 4 - (body + 4))
                if interfaces[0][1]:
                    captured = min(captured, interfaces[0][1])
                # It keeps its place after the packet before it.
                record = assembled(last_time, data[body + 4:body + 4 + captured], 0, True,
                                   interfaces[0][4], 0, 0, 0, 0, length, b"", interfaces[0][0])
            offset = end
            if record is not None:
                count += 1
                yield record

    def close(self) -> None:
        if isinstance(self._data, mmap.mmap):
            self._data.close()


def _interface(data: Data, order: str, offset: int, end: int, linktype: int,
               snaplen: int) -> Tuple[int, int, int, int, int]:
    """An interface's link type, snapshot length, time scale, time offset and frame kind from
    its options (if_tsresol, if_tsoffset, if_fcslen)."""
    units = 1_000_000
    seconds = 0
    frame_kind = FRAME_KIND_WITHOUT_FCS
    while offset + 4 <= end:
        code, length = struct.unpack_from(order + "HH", data, offset)
        value = offset + 4
        if code == 0:
            break
        if code == 9 and length >= 1:
            resolution = data[value]
            units = 2 ** (resolution & 0x7F) if resolution & 0x80 else 10 ** resolution
        elif code == 14 and length >= 8:
            seconds = struct.unpack_from(order + "q", data, value)[0]
        elif code == 13 and length >= 1 and data[value] == 4 and linktype == LINKTYPE_ETHERNET:
            frame_kind = 0
        offset = value + (length + 3) // 4 * 4
    # Nanoseconds are the time in units times 10**9 / units: a whole multiplier for the usual
    # resolutions (milliseconds to nanoseconds), a division for finer or binary ones.
    scale = -(_NANOSECONDS // units) if _NANOSECONDS % units == 0 else units
    return linktype, snaplen, scale, seconds, frame_kind


def _packet(interface: Tuple[int, int, int, int, int], time: int, frame: bytes,
            length: int) -> Record:
    linktype, _, scale, seconds, frame_kind = interface
    nanoseconds = time * -scale if scale < 0 else time * _NANOSECONDS // scale
    nanoseconds += seconds * _NANOSECONDS
    if nanoseconds < 0:
        nanoseconds = 0
    return assembled(nanoseconds, frame, 0, True, frame_kind, 0, 0, 0, 0, length, b"", linktype)


def open_capture(path: str) -> Capture:
    """Opens a capture file (``-`` for standard input); NotACapture when that fails, or when
    it is no capture or its file header is cut short."""
    try:
        if path == "-":
            data: Data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as file:
                try:
                    data = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
                except (ValueError, OSError):  # empty, or not a regular file
                    data = file.read()
    except IsADirectoryError:
        raise NotACapture("cannot open input '%s': it is a directory" % path) from None
    except OSError as error:
        raise NotACapture("cannot open input '%s': %s" % (path, error.strerror or error)) \
            from None
    if data[:2] == _GZIP:
        compressed = data
        try:
            data = gzip.decompress(compressed)
        except EOFError:
            raise Damaged(0, "the gzip data is cut short") from None
        except (OSError, ValueError) as error:  # gzip.BadGzipFile, zlib.error
            raise NotACapture("input '%s' is damaged gzip data (%s)" % (path, error)) from None
        finally:
            if isinstance(compressed, mmap.mmap):
                compressed.close()
    return Capture(data, path)


class PcapWriter:
    """Writes records as a pcap file of one link type, buffered."""

    def __init__(self, file: IO[bytes], linktype: int, snaplen: int, nanoseconds: bool) -> None:
        self._file = file
        self._scale = 1 if nanoseconds else 1000
        self.linktype = linktype
        self._pending: List[bytes] = [struct.pack(
            "<IHHiIII", PCAP_NANOSECONDS if nanoseconds else PCAP_MICROSECONDS, 2, 4, 0, 0,
            snaplen or _LARGEST_PACKET, linktype)]
        self._pending_bytes = 0
        self._header = struct.Struct("<IIII")

    def write(self, record: Record) -> None:
        seconds, fraction = divmod(record.timestamp, _NANOSECONDS)
        frame = record.frame
        pending = self._pending
        pending.append(self._header.pack(seconds & 0xFFFFFFFF, fraction // self._scale,
                                         len(frame), wire_length(record)))
        pending.append(frame)
        self._pending_bytes += len(frame) + 16
        if self._pending_bytes >= 1 << 20:
            self.flush()

    def flush(self) -> None:
        self._file.write(b"".join(self._pending))
        self._pending.clear()
        self._pending_bytes = 0


