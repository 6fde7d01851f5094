#!/usr/bin/env python3
"""Runs a benchmark program of a baseline build and of this one in turn, several rounds,
and prints each figure's median for both and their ratio (this build / baseline).

usage: compare.py BASELINE_BIN THIS_BIN [--rounds N] [--filter REGEX] [--map NEW=OLD ...]
--map compares a benchmark of this build with one of another name in the baseline."""
import argparse
import json
import statistics
import subprocess


def run(binary, pattern):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        for key in ("real_time", "avg_ns", "p999_ns", "due_avg_ns", "idle_avg_ns"):
            if key in b:
                figures[(b["name"].split("/iterations:")[0], key)] = b[key]
    return figures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("baseline")
    ap.add_argument("current")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--filter", default=".")
    ap.add_argument("--map", action="append", default=[])
    a = ap.parse_args()
    renamed = dict(m.split("=", 1) for m in a.map)
    base, cur = {}, {}
    for _ in range(a.rounds):
        for store, binary in ((base, a.baseline), (cur, a.current)):
            for k, v in run(binary, a.filter).items():
                store.setdefault(k, []).append(v)
    print("%-48s %-12s %12s %12s %7s" % ("benchmark", "figure", "baseline", "this", "ratio"))
    for (name, key), values in sorted(cur.items()):
        old = base.get((renamed.get(name, name), key))
        now = statistics.median(values)
        if old:
            was = statistics.median(old)
            print("%-48s %-12s %12.2f %12.2f %7.3f" % (name, key, was, now, now / was))
        else:
            print("%-48s %-12s %12s %12.2f" % (name, key, "-", now))


if __name__ == "__main__":
    main()
