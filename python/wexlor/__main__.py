"""python -m wexlor: a capture (pcap or pcapng) through order() into a pcap, with scapy.

A thin front end for scripts and machines without the command-line program ``wexlor``, which
reads every capture format, keeps pcapng metadata and is much faster.
"""

from __future__ import annotations

import argparse
import importlib
import os
import sys
from typing import List, Optional, Set

from . import DEFAULT_HIGH, DEFAULT_LOW, MODE_NAMES, Mode, WexlorError, order

_MODES = list(MODE_NAMES) + [str(int(mode)) for mode in Mode]


def main(arguments: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m wexlor",
        description="Orders a capture by timestamp through the Wexlor library and writes it as "
                    "pcap (in the resolution of a pcap input, nanoseconds for pcapng). Every "
                    "frame is written at its own time, those the library does not give out "
                    "included. The command-line program wexlor does the same for every capture "
                    "format, faster.")
    parser.add_argument("-m", "--mode", choices=_MODES, default="order")
    parser.add_argument("--low", type=int, default=DEFAULT_LOW,
                        help="records with the latest timestamps kept back (default %(default)s)")
    parser.add_argument("--high", type=int, default=DEFAULT_HIGH,
                        help="records held at most (default %(default)s)")
    parser.add_argument("--drop-incomplete", action="store_true",
                        help="leave out the frames the library does not give out")
    parser.add_argument("--restamp", action="store_true",
                        help="make the timestamps non-decreasing")
    parser.add_argument("input", help="pcap or pcapng file")
    parser.add_argument("output", help="pcap file to write")
    options = parser.parse_args(arguments)
    try:
        scapy = importlib.import_module("scapy.all")  # with every layer, for the link types
    except ImportError:
        print("python -m wexlor: needs scapy (Debian: apt install python3-scapy); the "
              "command-line program wexlor orders captures without it", file=sys.stderr)
        return 3
    mode = int(options.mode) if options.mode.isdigit() else options.mode
    released = unreleased = 0
    linktypes: Set[Optional[int]] = set()
    try:
        with scapy.PcapReader(options.input) as reader:
            records = order(reader, mode, options.low, options.high,
                            drop_unreleased=options.drop_incomplete, merge_unreleased=True,
                            restamp=options.restamp)
            # The resolution of a pcap input; nanoseconds for pcapng, whose resolution is set
            # for each interface.
            nano = getattr(reader, "nano", True)
            with scapy.PcapWriter(options.output, nano=nano, sync=False) as writer:
                for record in records:
                    linktypes.add(record.linktype)
                    if len(linktypes) > 1:
                        break
                    writer.write(record.to_packet())
                    if record.released:
                        released += 1
                    else:
                        unreleased += 1
    except WexlorError as error:
        parser.error(str(error))
    except (OSError, ValueError) as error:
        print("python -m wexlor: %s" % error, file=sys.stderr)
        return 4
    if len(linktypes) > 1:
        os.remove(options.output)
        print("python -m wexlor: the input has frames of several link types, which one pcap "
              "cannot hold; the command-line program wexlor writes them as pcapng",
              file=sys.stderr)
        return 5
    print("python -m wexlor: %d frames written, %d of them never released by the library"
          % (released + unreleased, unreleased), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
