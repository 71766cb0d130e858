#!/usr/bin/env python3
"""Turns the JSON output of wexlor_bench into the tables of docs/performance.md.

Every figure is the median over the repetitions of its case; ratios to the copy limit and to
the plain standard-library design are taken between medians of the same run. "per process" is
the range of the ratio to the copy limit when it is taken within each process alone, which
shows how much the machine drifted during the run.
"""
import json
import statistics
import sys
from collections import defaultdict

# (stream, scale) -> (most times the copy limit's time, stretch, least times faster than plain)
RATIO_TARGETS = {
    ("mode2_in_order", "small"): (2.0, 1.4, 4.0),
    ("mode2_5pct_late", "small"): (2.5, None, 4.0),
    ("mode2_in_order", "full"): (1.25, 1.1, 2.0),
    ("mode2_5pct_late", "full"): (1.25, 1.1, 2.0),
    ("mode3_frag3_in_order", "small"): (4.0, None, 4.0),
    ("mode3_frag3_reversed", "small"): (4.0, None, 4.0),
    ("mode1_tp3_in_order", "small"): (4.0, None, 4.0),
    ("mode3_frag3_in_order", "full"): (1.5, None, 2.0),
    ("mode3_frag3_reversed", "full"): (1.5, None, 2.0),
    ("mode1_tp3_in_order", "full"): (1.5, None, 2.0),
    ("mode1_unsegmented", "small"): (None, None, 4.0),
    ("mode1_unsegmented", "full"): (None, None, 2.0),
}
PEAK_HEAP_TARGET = 1.5
THREAD_EFFICIENCY_TARGET = 0.8

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(paths):
    context, runs = None, defaultdict(list)
    for process, path in enumerate(paths):
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            b["process"] = process
            runs[(b["run_name"], b.get("threads", 1))].append(b)
    return context, runs


def seconds(run):
    return run["real_time"] * TIME_UNITS[run["time_unit"]]


def median_seconds(runs):
    return statistics.median(seconds(r) for r in runs)


def ratio_range(numerator, denominator):
    """The lowest and highest ratio of medians taken process by process, as "a-b"."""
    ratios = []
    for process in sorted({r["process"] for r in numerator} & {r["process"] for r in denominator}):
        n = [r for r in numerator if r["process"] == process]
        d = [r for r in denominator if r["process"] == process]
        ratios.append(median_seconds(n) / median_seconds(d))
    return f"{min(ratios):.2f}-{max(ratios):.2f}" if ratios else "-"


def mark(ok):
    return "met" if ok else "**missed**"


def throughput_table(runs):
    cases = defaultdict(dict)
    order = []
    for (name, _), rs in runs.items():
        parts = name.split("/")
        if parts[0] != "throughput":
            continue
        stream, scale, impl = parts[1], parts[2], parts[3]
        if (stream, scale) not in order:
            order.append((stream, scale))
        cases[(stream, scale)][impl] = rs
    lines = [
        "| Case | Records | Wexlor records/s | ns/record | GB/s | x copy limit | per process | target | "
        "plain ns/record | faster than plain | target |",
        "|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---|",
    ]
    for key in order:
        impls = cases[key]
        if not {"wexlor", "copy_limit", "plain_std"} <= impls.keys():
            continue
        w, c, p = (median_seconds(impls[i]) for i in ("wexlor", "copy_limit", "plain_std"))
        first = impls["wexlor"][0]
        records, nbytes = first["records"], first["bytes"]
        ratio, speedup = w / c, p / w
        most, stretch, least = RATIO_TARGETS.get(key, (None, None, None))
        if most is None:
            ratio_target = "none"
        else:
            ratio_target = f"<= {most}x{f' (stretch {stretch}x)' if stretch else ''}: {mark(ratio <= most)}"
            if stretch and ratio <= stretch:
                ratio_target += ", stretch met"
        plain_target = f">= {least}x: {mark(speedup >= least)}" if least else "none"
        lines.append(
            f"| {key[0]}/{key[1]} | {records:,.0f} | {records / w / 1e6:.2f} M | {w / records * 1e9:.1f} | "
            f"{nbytes / w / 1e9:.2f} | {ratio:.2f} | {ratio_range(impls['wexlor'], impls['copy_limit'])} | "
            f"{ratio_target} | {p / records * 1e9:.1f} | "
            f"{speedup:.2f} | {plain_target} |")
    copy_lines = ["| Case | copy limit ns/record | copy limit GB/s |", "|---|---:|---:|"]
    for key in order:
        if "copy_limit" in cases[key]:
            c = median_seconds(cases[key]["copy_limit"])
            first = cases[key]["copy_limit"][0]
            copy_lines.append(f"| {key[0]}/{key[1]} | {c / first['records'] * 1e9:.1f} | "
                              f"{first['bytes'] / c / 1e9:.2f} |")
    return lines, copy_lines


def memory_table(runs):
    lines = ["| Measurement | Figure | Target |", "|---|---|---|"]
    for (name, _), rs in runs.items():
        parts = name.split("/")
        if parts[0] != "memory":
            continue
        r = rs[0]
        what = "/".join(p for p in parts[1:4] if ":" not in p)
        if parts[1] == "streaming":
            # The target compares the peaks; the worst single sample also shows the idle blocks
            # the handle keeps for its next records while few records are held.
            ratio = r["peak_heap"] / r["peak_live"]
            lines.append(f"| {what}: peak heap {r['peak_heap'] / 1e6:.2f} MB, peak live records "
                         f"{r['peak_live'] / 1e6:.2f} MB | {ratio:.2f}x live bytes "
                         f"(worst sample {r['heap_over_live']:.2f}x) | "
                         f"<= {PEAK_HEAP_TARGET}x: {mark(ratio <= PEAK_HEAP_TARGET)} |")
        elif parts[1] == "held":
            ratio = r["heap_over_live"]
            lines.append(f"| {what}: whole stream held, {r['record_bytes']:.0f}-byte records | "
                         f"{r['heap_per_record']:.1f} B heap per record, {ratio:.2f}x live bytes | "
                         f"<= {PEAK_HEAP_TARGET}x: {mark(ratio <= PEAK_HEAP_TARGET)} |")
        elif parts[1] == "collation_entry":
            lines.append(f"| {what}: open group (entry + first piece) {r['heap_per_open_group']:.1f} B, "
                         f"same record queued {r['heap_per_queued_record']:.1f} B | "
                         f"{r['entry_bytes']:.1f} B per collation entry | none |")
    return lines


def thread_table(runs):
    by_impl = defaultdict(dict)
    for (name, threads), rs in runs.items():
        parts = name.split("/")
        if parts[0] != "threads":
            continue
        # items_per_second: records of all threads over the mean wall time of one thread.
        by_impl[parts[3]][threads] = statistics.median(r["items_per_second"] for r in rs)
    lines = ["| Handles = threads | Wexlor records/s, all handles | efficiency (of N x one handle) | "
             "target | copy limit records/s | copy limit efficiency |",
             "|---:|---:|---:|---|---:|---:|"]
    w, c = by_impl.get("wexlor", {}), by_impl.get("copy_limit", {})
    for n in sorted(w):
        we = w[n] / (n * w[1]) if 1 in w else float("nan")
        ce = c[n] / (n * c[1]) if n in c and 1 in c else float("nan")
        cr = f"{c[n] / 1e6:.1f} M" if n in c else "-"
        lines.append(f"| {n} | {w[n] / 1e6:.1f} M | {we:.2f} | >= {THREAD_EFFICIENCY_TARGET}: "
                     f"{mark(we >= THREAD_EFFICIENCY_TARGET)} | {cr} | {ce:.2f} |")
    return lines


def main():
    context, runs = load(sys.argv[1:])
    print(f"Run of {context.get('date', '?')} on {context.get('host_name', '?')}: "
          f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average before the run {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}.")
    print()
    lines, copy_lines = throughput_table(runs)
    if len(lines) > 2:
        print("Throughput (median of the repetitions):\n")
        print("\n".join(lines))
        print("\nThe copy limit of each stream:\n")
        print("\n".join(copy_lines))
        print()
    lines = memory_table(runs)
    if len(lines) > 2:
        print("Memory:\n")
        print("\n".join(lines))
        print()
    lines = thread_table(runs)
    if len(lines) > 2:
        print("Threads (mode 2, 112-byte records in order, one stream per handle):\n")
        print("\n".join(lines))


if __name__ == "__main__":
    main()
