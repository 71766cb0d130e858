"""Helpers for tests of code that runs frames through wexlor (pytest, or any test runner).

- :func:`units` groups records as they come out into units: a released group (its first piece
  and the pieces behind it that carry the continuation flag) or a single record.
- :func:`assert_groups_whole` asserts that every released group of a collating mode came out
  whole, its pieces back to back in offset order from offset 0 to its last piece.
- :func:`library_or_skip` and the pytest fixture :func:`wexlor_library` skip a test when the
  library cannot be loaded, naming every place that was tried. Make the fixture known to a test
  suite with ``pytest_plugins = ["wexlor.testing"]`` in its ``conftest.py``.

Nothing here needs scapy, and only the two skipping helpers need pytest.
"""

from __future__ import annotations

import struct
from typing import Any, Iterable, List, NamedTuple, Optional, Tuple

from ._format import VERDICT_MASK
from ._link import LINKTYPE_IPV4, LINKTYPE_IPV6, LINKTYPE_LINUX_SLL, LINKTYPE_LINUX_SLL2, \
    RAW_IP_LINKTYPES
from ._native import LibraryNotFoundError, library_path
from ._records import LINKTYPE_ETHERNET, Record
from ._stream import Mode, ModeLike, collates_ipv6, mode_of

__all__ = ["Unit", "assert_groups_whole", "library_or_skip", "units", "wexlor_library"]


class Unit(NamedTuple):
    """A released group (``records`` holds its pieces in output order) or a single record."""

    records: Tuple[Record, ...]

    @property
    def first(self) -> Record:
        return self.records[0]

    @property
    def is_group(self) -> bool:
        """True for a group of more than one piece."""
        return len(self.records) > 1


def units(records: Iterable[Record]) -> List[Unit]:
    """The records cut into units: each record that is not a released continuation piece opens
    one, and the released pieces with the continuation flag behind it belong to it."""
    out: List[List[Record]] = []
    for record in records:
        piece = record.continuation and record.released and not record.flags & VERDICT_MASK
        if piece and out and out[-1][0].released and not out[-1][0].end_of_stream:
            out[-1].append(record)
        else:
            out.append([record])
    return [Unit(tuple(unit)) for unit in out]


class _Piece(NamedTuple):
    key: Tuple[Any, ...]
    offset: int
    length: int
    more: bool


def assert_groups_whole(records: Iterable[Record], mode: ModeLike,
                        ipv4_only: bool = False) -> List[Unit]:
    """Asserts that every released group came out whole and returns the units.

    ``mode`` is the mode the records went through ("ip-fragments", "ipv4-fragments" or
    "someip-tp"): a unit whose first record is released and is a fragment (mode 3) or a
    SOME/IP-TP segment (mode 1) must hold one group's pieces, back to back in offset order,
    from offset 0 with no gap to a last piece (More Fragments, or More Segments, clear). IPv6
    frames are pieces when the mode collates over IPv6 ("ip-fragments", "someip-tp" or 1,
    without ``ipv4_only``, as for :class:`~wexlor.Stream`). AssertionError names the unit's
    position and what is wrong.
    """
    number = mode_of(mode)
    if number not in (Mode.IPV4_FRAGMENTS, Mode.SOMEIP_TP):
        raise ValueError("only modes ip-fragments, ipv4-fragments and someip-tp collate groups, "
                         "not %r" % mode)
    ipv6 = collates_ipv6(mode, ipv4_only)
    found = units(records)
    for position, unit in enumerate(found):
        if not unit.first.released or unit.first.end_of_stream:
            continue
        pieces = [_piece(record, number, ipv6) for record in unit.records]
        if pieces[0] is None:
            assert not unit.is_group, "unit %d: %d records behind one that is no piece" % (
                position, len(unit.records) - 1)
            continue
        covered = 0
        previous: Optional[_Piece] = None
        for index, piece in enumerate(pieces):
            where = "unit %d (timestamp %d), piece %d" % (position, unit.first.timestamp, index)
            assert piece is not None, "%s: not a piece of the group" % where
            assert previous is None or piece.key == previous.key, \
                "%s: a piece of another group" % where
            assert previous is None or piece.offset > previous.offset, \
                "%s: offset %d after offset %d" % (where, piece.offset, previous.offset)
            assert piece.offset <= covered, \
                "%s: offset %d leaves a gap behind byte %d" % (where, piece.offset, covered)
            covered = max(covered, piece.offset + piece.length)
            previous = piece
        assert previous is not None and not previous.more, \
            "unit %d (timestamp %d): its last piece is missing" % (position,
                                                                    unit.first.timestamp)
    return found


def _piece(record: Record, mode: int, ipv6: bool) -> Optional[_Piece]:
    """The group key, offset, payload length and more-flag of a fragment (mode 3) or
    segment (mode 1), over IPv4 or IPv6; None for a record of neither kind."""
    frame = record.frame
    if record.frame_kind != 3 and record.linktype == LINKTYPE_ETHERNET:
        frame = frame[:-4]  # the FCS
    start = _network_start(frame, record.linktype)
    if start is None or len(frame) < start + 20:
        return None
    if frame[start] >> 4 == 6:
        return _ipv6_piece(frame, start, mode) if ipv6 else None
    if frame[start] >> 4 != 4:
        return None
    ihl = (frame[start] & 0x0F) * 4
    total, identification, flags_offset, protocol = struct.unpack_from("!2xHHH1xB", frame,
                                                                       start)
    end = start + total if ihl <= total <= len(frame) - start else len(frame)
    source, destination = frame[start + 12:start + 16], frame[start + 16:start + 20]
    if mode == Mode.IPV4_FRAGMENTS:
        if protocol != 17 or not flags_offset & 0x3FFF:
            return None
        return _Piece((identification, source, destination), (flags_offset & 0x1FFF) * 8,
                      end - start - ihl, bool(flags_offset & 0x2000))
    if protocol != 17 or flags_offset & 0x3FFF:
        return None
    return _segment(frame, start + ihl, end, (source, destination))


def _ipv6_piece(frame: bytes, start: int, mode: int) -> Optional[_Piece]:
    """_piece() of an IPv6 packet: a fragment behind at most two Hop-by-Hop, Routing or
    Destination Options headers (mode 3), or a segment behind the fixed header (mode 1),
    within the packet its Payload Length bounds."""
    if len(frame) < start + 40:
        return None
    payload_length, next_header = struct.unpack_from("!HB", frame, start + 4)
    end = start + 40 + payload_length
    if end > len(frame):
        return None
    addresses = (frame[start + 8:start + 24], frame[start + 24:start + 40])
    at = start + 40
    if mode != Mode.IPV4_FRAGMENTS:
        if next_header == 51 and at + 2 <= end:  # one Authentication Header, as over IPv4
            next_header, at = frame[at], at + frame[at + 1] * 4 + 8
        return _segment(frame, at, end, addresses) if next_header == 17 else None
    for _ in range(2):
        if next_header not in (0, 43, 60) or at + 2 > end:
            break
        next_header, at = frame[at], at + (frame[at + 1] + 1) * 8
    if next_header != 44 or at + 8 > end or frame[at] != 17:
        return None
    offset_flags, identification = struct.unpack_from("!2xHI", frame, at)
    if offset_flags & 0xFFF9 == 0:  # an atomic fragment (offset 0, M clear) is no piece
        return None
    return _Piece((6, identification) + addresses, offset_flags & 0xFFF8, end - at - 8,
                  bool(offset_flags & 1))


def _segment(frame: bytes, udp: int, end: int, addresses: Tuple[bytes, bytes]) \
        -> Optional[_Piece]:
    """The SOME/IP-TP segment that is the first message behind the UDP header at ``udp``."""
    if end - udp < 8 + 20:
        return None
    message = udp + 8
    message_id, length, client, session, protocol_version, interface_version, message_type = \
        struct.unpack_from("!IIHHBBB", frame, message)
    # A first message that is a well-formed segment, as the library tells one.
    if not message_type & 0x20 or protocol_version != 1 or interface_version not in (1, 2) \
            or not 12 <= length <= end - message - 8:
        return None
    tp = struct.unpack_from("!I", frame, message + 16)[0]
    return _Piece(addresses + (message_id, client, session), tp & 0xFFFFFFF0, length - 12,
                  bool(tp & 1))


def _network_start(frame: bytes, linktype: Optional[int]) -> Optional[int]:
    """Where the IP header (IPv4 or IPv6) begins in a frame of this link type (past VLAN
    tags), or None."""
    ip = (b"\x08\x00", b"\x86\xdd")
    if linktype == LINKTYPE_ETHERNET:
        start, ethertype = 14, frame[12:14]
        while ethertype in (b"\x81\x00", b"\x88\xa8") and len(frame) >= start + 4:
            ethertype = frame[start + 2:start + 4]
            start += 4
        return start if ethertype in ip else None
    if linktype in RAW_IP_LINKTYPES or linktype in (LINKTYPE_IPV4, LINKTYPE_IPV6):
        return 0
    if linktype == LINKTYPE_LINUX_SLL:
        return 16 if frame[14:16] in ip else None
    if linktype == LINKTYPE_LINUX_SLL2:
        return 20 if frame[0:2] in ip else None
    return None


def library_or_skip() -> str:
    """The path of the library; skips the calling test (pytest.skip) when it cannot be loaded,
    with the places tried and the loader's reasons as the reason."""
    import pytest
    try:
        return library_path()
    except LibraryNotFoundError as error:
        pytest.skip(str(error))
        raise  # not reached: pytest.skip raises


def _fixture() -> Any:
    import pytest

    @pytest.fixture(scope="session")
    def wexlor_library() -> str:
        """The path of the loaded library; every test that uses it is skipped when the
        library cannot be loaded."""
        return library_or_skip()
    return wexlor_library


wexlor_library: Any
try:
    wexlor_library = _fixture()
except ImportError:  # no pytest: the fixture is not needed either
    pass

