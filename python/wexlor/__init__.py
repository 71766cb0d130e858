"""Wexlor from Python: the library's C interface through ctypes.

Wexlor orders captured Ethernet frame records by timestamp and, in mode 3, holds back the
fragments of IPv4 (with "ip-fragments" also IPv6) UDP datagrams, in mode 1 the segments of
SOME/IP-TP messages over IPv4 and IPv6, until their group is complete. This package needs no compiler: it loads the built ``libwexlor.so``
(see :func:`library_path` for where it looks).

- :func:`order` runs frames (pairs, records or scapy packets of Ethernet, Linux cooked or raw
  IP captures) through a stream and yields every one as a record with its own bytes and the
  library's :class:`Verdict`, in the canonical file order (merging) or the library's;
  :meth:`Record.to_packet` turns one back into a scapy packet.
- :class:`Stream` wraps one handle: ``insert``, ``retrieve``, ``end``, ``flush``,
  ``statistics``.
- :class:`Record` is one record of the library's format, with ``to_bytes``/``from_bytes``.

``python -m wexlor INPUT OUTPUT`` orders a pcap or pcapng capture, without scapy.
:mod:`wexlor.testing` holds helpers for test suites (units of records, whole groups, a skip
when the library is not found).
"""

from ._format import (COLLATE_IPV6, CONTINUATION_FLAG, END_OF_STREAM_TYPE,
                      FRAME_KIND_WITHOUT_FCS, KEEP_EVERY_FRAME, RECORD_HEADER_SIZE,
                      RECORD_LENGTH_OFFSET, VERDICT_MASK)
from ._native import ENVIRONMENT_VARIABLE, LibraryNotFoundError, library_path
from ._order import Frame, nanoseconds, order
from ._records import LINKTYPE_ETHERNET, Record, Verdict, iter_records
from ._stream import (DEFAULT_HIGH, DEFAULT_LOW, DEFAULT_RETRIEVE_SIZE, MODE_NAMES,
                      InsertResult, Mode, Statistics, Status, Stream, WexlorError)

__version__ = "0.2.0"

__all__ = [
    "COLLATE_IPV6", "CONTINUATION_FLAG", "DEFAULT_HIGH", "DEFAULT_LOW", "DEFAULT_RETRIEVE_SIZE",
    "END_OF_STREAM_TYPE", "ENVIRONMENT_VARIABLE", "FRAME_KIND_WITHOUT_FCS", "Frame",
    "InsertResult", "KEEP_EVERY_FRAME", "LINKTYPE_ETHERNET", "LibraryNotFoundError",
    "MODE_NAMES", "Mode", "RECORD_HEADER_SIZE", "RECORD_LENGTH_OFFSET", "Record", "Statistics",
    "Status", "Stream", "VERDICT_MASK", "Verdict", "WexlorError", "iter_records",
    "library_path", "nanoseconds", "order",
]
