"""Resident memory of what the package holds: a million records in a list, and order()
generators that were made but never iterated.

    WEXLOR_LIBRARY=build/gcc/src/libwexlor.so /usr/bin/python3 python/benchmarks/memory.py

Each figure is measured in a child interpreter of its own, as the growth of its resident set
(VmRSS) over the figure's work.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

PRELUDE = """
import sys
sys.path.insert(0, %r)
import wexlor

def rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

""" % os.path.dirname(HERE)

FIGURES = {
    "a million Records made in Python (one shared 60-byte frame)": """
frame = bytes(60)
before = rss()
records = [wexlor.Record(1700000000000000000 + t, frame) for t in range(1000000)]
print(rss() - before)
""",
    "a million Records out of order(), their 60-byte frames included": """
pairs = ((1700000000000000000 + t, t.to_bytes(8, "little") * 7 + bytes(4))
         for t in range(1000000))
before = rss()
records = list(wexlor.order(pairs, low=100, high=1000))
print(rss() - before)
""",
    "2,000 order() generators never iterated": """
before = rss()
generators = [wexlor.order(iter(())) for _ in range(2000)]
print(rss() - before)
""",
}


def main() -> None:
    for name, script in FIGURES.items():
        out = subprocess.run([sys.executable, "-c", PRELUDE + script], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        print("%-66s %7.1f MiB" % (name, int(out) / 2**20))


if __name__ == "__main__":
    main()
