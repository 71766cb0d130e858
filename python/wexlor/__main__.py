"""python -m wexlor: a pcap or pcapng capture through order() into a pcap file.

It reads and writes packets as raw bytes (wexlor._capture), so it needs neither scapy nor a
packet's dissection. The command-line program ``wexlor`` reads every capture format, keeps
pcapng metadata and writes pcapng; this front end is for scripts and machines without it.

Exit codes, as the command-line program's: 0 done; 2 wrong command line (watermarks
included, checked before the input is opened); 3 input missing, unreadable, empty or not a
capture; 4 input truncated or damaged (the frames before the damage are written); 5 output
cannot be written (also a capture of several link types, which one pcap cannot hold).
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
from typing import IO, Dict, Iterator, List, Optional

from . import DEFAULT_HIGH, DEFAULT_LOW, MODE_NAMES, Mode, Stream, WexlorError
from ._order import ordered_records
from ._capture import CaptureError, Damaged, PcapWriter, open_capture
from ._records import LINKTYPE_ETHERNET, Record, Verdict

_MODES = list(MODE_NAMES) + [str(int(mode)) for mode in Mode]
_PROGRAM = "python -m wexlor"
_VERDICT_WORDS: Dict[int, str] = {
    Verdict.REPLACED_REPEAT: "replaced repeats",
    Verdict.DISPLACED: "given up for a newer group with the same key",
    Verdict.EXPIRED: "expired",
    Verdict.OPEN_AT_END: "incomplete at the end",
    Verdict.NO_SOMEIP: "without a SOME/IP message",
}


class _OutputError(Exception):
    """The output cannot be written (exit 5)."""


class _UntilDamage:
    """The records of a capture up to the first damage, which it keeps for the end."""

    def __init__(self, records: Iterator[Record]) -> None:
        self._records = records
        self.damage: Optional[Damaged] = None

    def __iter__(self) -> Iterator[Record]:
        try:
            yield from self._records
        except Damaged as damage:
            self.damage = damage


def main(arguments: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog=_PROGRAM,
        description="Orders a pcap or pcapng capture by timestamp through the Wexlor library "
                    "and writes it as pcap, of the capture's own link type, in the timestamp "
                    "resolution of a pcap input (nanoseconds for pcapng). Every frame is "
                    "written at its own time, those the library does not give out as released "
                    "included, unless --drop-incomplete. The command-line program wexlor does "
                    "the same for every capture format, keeps pcapng metadata, and is faster.")
    parser.add_argument("-m", "--mode", choices=_MODES, default="order",
                        help="ip-fragments and someip-tp collate over IPv4 and IPv6, "
                             "ipv4-fragments (and 3) over IPv4 alone (default %(default)s)")
    parser.add_argument("--ipv4-only", action="store_true",
                        help="collate over IPv4 alone in either collating mode")
    parser.add_argument("--low", type=int, default=DEFAULT_LOW,
                        help="records with the latest timestamps kept back (default %(default)s)")
    parser.add_argument("--high", type=int, default=DEFAULT_HIGH,
                        help="records held at most (default %(default)s)")
    parser.add_argument("--drop-incomplete", action="store_true",
                        help="leave out the frames the library does not give out as released")
    parser.add_argument("--restamp", action="store_true",
                        help="make the timestamps non-decreasing")
    parser.add_argument("input", help="pcap or pcapng file (gzip-compressed too); - for "
                                      "standard input")
    parser.add_argument("output", help="pcap file to write; - for standard output")
    options = parser.parse_args(arguments)
    mode = int(options.mode) if options.mode.isdigit() else options.mode
    try:
        Stream(mode, options.low, options.high, ipv4_only=options.ipv4_only).close()
    except WexlorError as error:
        parser.error(str(error))

    try:
        capture = open_capture(options.input)
    except CaptureError as error:
        return _fail(error.exit_code, str(error))
    until_damage = _UntilDamage(capture.records())
    written = 0
    verdicts: Dict[int, int] = {}
    try:
        with _Output(options.output) as output:
            writer: Optional[PcapWriter] = None
            # The timestamps, read first, let the records go out in the canonical order as soon
            # as nothing still to be read can go before them.
            records = ordered_records(iter(until_damage), capture.timestamps(), mode,
                                      options.low, options.high, options.drop_incomplete,
                                      options.restamp, capture.linktype, options.ipv4_only)
            for record in records:
                if writer is None:
                    writer = PcapWriter(output.file, _linktype(record, capture.linktype),
                                        capture.snaplen, capture.nanoseconds)
                elif record.linktype != writer.linktype:
                    raise _OutputError(
                        "cannot write output '%s' as pcap: it holds one link type and the "
                        "input has several (the command-line program wexlor writes pcapng)"
                        % options.output)
                writer.write(record)
                written += 1
                if not record.released:
                    verdicts[record.verdict] = verdicts.get(record.verdict, 0) + 1
            if writer is None:  # no frame: an empty capture of the input's link type
                writer = PcapWriter(output.file, capture.linktype or LINKTYPE_ETHERNET,
                                    capture.snaplen, capture.nanoseconds)
            writer.flush()
    except _OutputError as error:
        return _fail(5, str(error))
    except OSError as error:
        return _fail(5, "cannot write output '%s': %s" % (options.output,
                                                        error.strerror or error))
    finally:
        capture.close()
    summary = "%d frames written" % written
    if verdicts:
        summary += ", %d of them not released by the library (%s)" % (
            sum(verdicts.values()), ", ".join("%d %s" % (count, _VERDICT_WORDS.get(verdict, "of verdict %#x" % verdict))
                                              for verdict, count in sorted(verdicts.items())))
    if until_damage.damage is not None:
        return _fail(4, "input '%s' %s; the frames before it were written (%s)"
                     % (options.input, until_damage.damage, summary))
    print("%s: %s" % (_PROGRAM, summary), file=sys.stderr)
    return 0


def _linktype(record: Record, default: Optional[int]) -> int:
    linktype = record.linktype if record.linktype is not None else default
    return linktype if linktype is not None else LINKTYPE_ETHERNET


def _fail(code: int, message: str) -> int:
    print("%s: %s" % (_PROGRAM, message), file=sys.stderr)
    return code


class _Output:
    """The output file: a temporary file beside it, renamed over it when the run ends well
    (or at damage in the input, with the frames before it), removed otherwise; standard output
    for ``-``."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.file: IO[bytes]
        self._temporary: Optional[str] = None

    def __enter__(self) -> "_Output":
        if self.path == "-":
            self.file = sys.stdout.buffer
            return self
        directory = os.path.dirname(os.path.abspath(self.path))
        try:
            descriptor, self._temporary = tempfile.mkstemp(
                prefix=".%s.partial-" % os.path.basename(self.path), dir=directory)
        except OSError as error:
            raise _OutputError("cannot write output '%s': %s"
                               % (self.path, error.strerror or error)) from None
        self.file = os.fdopen(descriptor, "wb")
        return self

    def __exit__(self, kind: object, error: object, trace: object) -> None:
        if self._temporary is None:
            if kind is None:
                self.file.flush()
            return
        try:
            self.file.close()
            if kind is None:
                os.chmod(self._temporary, 0o666 & ~_umask())
                os.replace(self._temporary, self.path)
                self._temporary = None
        except OSError as failure:
            raise _OutputError("cannot write output '%s': %s"
                               % (self.path, failure.strerror or failure)) from None
        finally:
            if self._temporary is not None:
                os.unlink(self._temporary)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    sys.exit(main())
