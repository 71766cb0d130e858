#!/usr/bin/env python3
"""Turns the JSON output of wexlor_bench into the tables of docs/performance.md.

Every figure is the median over all repetitions of its case (in all processes given); ratios to
the copy limit are taken between medians of the same run, for the input hot (throughput_hot/...)
and from memory (throughput/...). The spread is the range of the ratio when it is taken within
each process alone, which shows how much the machine drifted during the run. The targets are
those the stream core was designed to (docs/performance.md).
"""
import json
import statistics
import sys
from collections import defaultdict

# (stream, scale) -> (most times the copy limit's time, stretch); None: no target.
RATIO_TARGETS = {
    ("mode2_in_order", "small"): (2.0, 1.4),
    ("mode2_5pct_late", "small"): (2.5, None),
    ("mode2_in_order", "full"): (1.15, None),
    ("mode2_5pct_late", "full"): (1.15, None),
    ("mode3_frag3_in_order", "small"): (4.0, 3.0),
    ("mode3_frag3_reversed", "small"): (4.0, 3.0),
    ("mode3_ipv6_frag3_in_order", "small"): (None, None),
    ("mode1_tp3_in_order", "small"): (4.0, 3.0),
    ("mode3_frag3_in_order", "full"): (1.3, None),
    ("mode3_frag3_reversed", "full"): (1.3, None),
    ("mode3_ipv6_frag3_in_order", "full"): (None, None),
    ("mode1_tp3_in_order", "full"): (1.3, None),
    ("mode1_unsegmented", "small"): (3.0, None),
    ("mode1_unsegmented", "full"): (None, None),
}
# Time per record of the IPv6 fragment case over that of the IPv4 case of the same payloads.
IPV6_CASE, IPV4_CASE, IPV6_TARGET = "mode3_ipv6_frag3_in_order", "mode3_frag3_in_order", 1.15
# Peak heap over live record bytes, for 112-byte records only.
PEAK_HEAP_TARGET = 1.5
PEAK_HEAP_SCALE = "small"
# Throughput of N handles on N threads over N times one handle's, at these N.
THREAD_EFFICIENCY_TARGET = 0.8
THREAD_TARGET_COUNTS = (4, 8)

VARIANTS = (("hot", "throughput_hot", "threads_hot"), ("from memory", "throughput", "threads"))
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
    """The lowest and highest ratio of medians taken process by process."""
    ratios = []
    for process in sorted({r["process"] for r in numerator} & {r["process"] for r in denominator}):
        n = [r for r in numerator if r["process"] == process]
        d = [r for r in denominator if r["process"] == process]
        ratios.append(median_seconds(n) / median_seconds(d))
    return (min(ratios), max(ratios)) if ratios else None


def span(low_high):
    return f"{low_high[0]:.2f}-{low_high[1]:.2f}" if low_high else "-"


def mark(ok):
    return "met" if ok else "**missed**"


def throughput_cases(runs):
    """{group: {(stream, scale): {impl: runs}}} and the order the cases came in."""
    cases, order = defaultdict(lambda: defaultdict(dict)), []
    for (name, _), rs in runs.items():
        parts = name.split("/")
        if parts[0] not in ("throughput", "throughput_hot"):
            continue
        key = (parts[1], parts[2])
        if key not in order:
            order.append(key)
        cases[parts[0]][key][parts[3]] = rs
    return cases, order


def verdict(ratio, most, stretch):
    if most is None:
        return "no target"
    text = mark(ratio <= most)
    if stretch and ratio <= stretch:
        text += ", stretch met"
    return text


def target_table(cases, order):
    lines = ["| Case | Target (x copy limit) | hot | spread | result | from memory | spread | result |",
             "|---|---|---:|---:|---|---:|---:|---|"]
    for key in order:
        most, stretch = RATIO_TARGETS.get(key, (None, None))
        target = "none" if most is None else f"<= {most}x" + (f" (stretch {stretch}x)" if stretch else "")
        cells = []
        for _, group, _ in VARIANTS:
            impls = cases[group].get(key, {})
            if not {"wexlor", "copy_limit"} <= impls.keys():
                cells += ["-", "-", "-"]
                continue
            ratio = median_seconds(impls["wexlor"]) / median_seconds(impls["copy_limit"])
            cells += [f"{ratio:.2f}", span(ratio_range(impls["wexlor"], impls["copy_limit"])),
                      verdict(ratio, most, stretch)]
        lines.append(f"| {key[0]}/{key[1]} | {target} | " + " | ".join(cells) + " |")
    return lines


def detail_table(cases, order):
    lines = ["| Case | Input | Records | Wexlor ns/record | Wexlor M records/s | Wexlor GB/s | "
             "copy limit ns/record | copy limit GB/s | plain ns/record |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for key in order:
        for variant, group, _ in VARIANTS:
            impls = cases[group].get(key, {})
            if not {"wexlor", "copy_limit"} <= impls.keys():
                continue
            first = impls["wexlor"][0]
            records, nbytes = first["records"], first["bytes"]
            w, c = median_seconds(impls["wexlor"]), median_seconds(impls["copy_limit"])
            plain = f"{median_seconds(impls['plain_std']) / records * 1e9:.1f}" if "plain_std" in impls else "-"
            lines.append(f"| {key[0]}/{key[1]} | {variant} | {records:,.0f} | {w / records * 1e9:.1f} | "
                         f"{records / w / 1e6:.2f} | {nbytes / w / 1e9:.2f} | {c / records * 1e9:.1f} | "
                         f"{nbytes / c / 1e9:.2f} | {plain} |")
    return lines


def ipv6_table(cases):
    lines = ["| Scale | Input | IPv6 ns/record | IPv4 ns/record | ratio | target | result |",
             "|---|---|---:|---:|---:|---|---|"]
    for scale in ("small", "full"):
        for variant, group, _ in VARIANTS:
            six = cases[group].get((IPV6_CASE, scale), {}).get("wexlor")
            four = cases[group].get((IPV4_CASE, scale), {}).get("wexlor")
            if not six or not four:
                continue
            per6 = median_seconds(six) / six[0]["records"]
            per4 = median_seconds(four) / four[0]["records"]
            ratio = per6 / per4
            lines.append(f"| {scale} | {variant} | {per6 * 1e9:.1f} | {per4 * 1e9:.1f} | {ratio:.2f} | "
                         f"<= {IPV6_TARGET}x | {mark(ratio <= IPV6_TARGET)} |")
    return lines


def memory_table(runs):
    lines = ["| Measurement | Figure | Target |", "|---|---|---|"]
    for (name, _), rs in runs.items():
        parts = name.split("/")
        if parts[0] != "memory":
            continue
        r = rs[0]
        what = "/".join(p for p in parts[1:4] if ":" not in p)
        targeted = len(parts) > 3 and parts[3] == PEAK_HEAP_SCALE
        def target(ratio):
            return f"<= {PEAK_HEAP_TARGET}x: {mark(ratio <= PEAK_HEAP_TARGET)}" if targeted else "none"
        if parts[1] == "streaming":
            # The target compares the peaks; the worst single sample also shows the idle memory
            # the handle keeps for its next records while few records are held.
            ratio = r["peak_heap"] / r["peak_live"]
            lines.append(f"| {what}: peak heap {r['peak_heap'] / 1e6:.2f} MB, peak live records "
                         f"{r['peak_live'] / 1e6:.2f} MB | {ratio:.2f}x live bytes "
                         f"(worst sample {r['heap_over_live']:.2f}x) | {target(ratio)} |")
        elif parts[1] == "held":
            ratio = r["heap_over_live"]
            lines.append(f"| {what}: whole stream held, {r['record_bytes']:.0f}-byte records | "
                         f"{r['heap_per_record']:.1f} B heap per record, {ratio:.2f}x live bytes | "
                         f"{target(ratio)} |")
        elif parts[1] == "collation_entry":
            lines.append(f"| {what}: open group (entry + first piece) {r['heap_per_open_group']:.1f} B, "
                         f"same record queued {r['heap_per_queued_record']:.1f} B | "
                         f"{r['entry_bytes']:.1f} B per collation entry | none |")
    return lines


def thread_table(runs):
    # items_per_second: records of all threads over the mean time of one thread.
    rates = defaultdict(lambda: defaultdict(dict))  # group -> impl -> threads -> [per repetition]
    for (name, threads), rs in runs.items():
        parts = name.split("/")
        if parts[0] not in ("threads", "threads_hot"):
            continue
        rates[parts[0]][parts[3]][threads] = [r["items_per_second"] for r in rs]
    lines = ["| Handles = threads | Input | Wexlor M records/s, all handles | efficiency (of N x one handle) | "
             "spread | target | copy limit M records/s | copy limit efficiency |",
             "|---:|---|---:|---:|---:|---|---:|---:|"]
    counts = sorted({n for g in rates.values() for i in g.values() for n in i})
    for n in counts:
        for variant, _, group in VARIANTS:
            w, c = rates[group].get("wexlor", {}), rates[group].get("copy_limit", {})
            if n not in w or 1 not in w:
                continue
            one = statistics.median(w[1])
            efficiency = statistics.median(w[n]) / (n * one)
            spread = f"{min(w[n]) / (n * one):.2f}-{max(w[n]) / (n * one):.2f}"
            target = (f">= {THREAD_EFFICIENCY_TARGET}: {mark(efficiency >= THREAD_EFFICIENCY_TARGET)}"
                      if n in THREAD_TARGET_COUNTS else "none")
            if n in c and 1 in c:
                copy = statistics.median(c[n])
                copy_cells = f"{copy / 1e6:.1f} | {copy / (n * statistics.median(c[1])):.2f}"
            else:
                copy_cells = "- | -"
            lines.append(f"| {n} | {variant} | {statistics.median(w[n]) / 1e6:.1f} | {efficiency:.2f} | "
                         f"{spread} | {target} | {copy_cells} |")
    return lines


def main():
    context, runs = load(sys.argv[1:])
    print(f"Run of {context.get('date', '?')} on {context.get('host_name', '?')}: "
          f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average before the run {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}.")
    print()
    cases, order = throughput_cases(runs)
    if order:
        print("Throughput against the copy limit (median time over median time; spread: the range"
              " of that ratio within single processes):\n")
        print("\n".join(target_table(cases, order)))
        print("\nThe times behind the ratios (medians):\n")
        print("\n".join(detail_table(cases, order)))
        print()
        lines = ipv6_table(cases)
        if len(lines) > 2:
            print("IPv6 fragments against IPv4 fragments of the same payloads (time per record):\n")
            print("\n".join(lines))
            print()
    lines = memory_table(runs)
    if len(lines) > 2:
        print("Memory:\n")
        print("\n".join(lines))
        print()
    lines = thread_table(runs)
    if len(lines) > 2:
        print("Threads (mode 2, 112-byte records in order, one stream per handle; spread: the range"
              " over repetitions):\n")
        print("\n".join(lines))


if __name__ == "__main__":
    main()
