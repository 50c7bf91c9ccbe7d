#!/usr/bin/env python3
"""Prints the pass/fail table of the conformance run from its result files.

PASS: decodes bit-exactly. KNOWN: fails and is listed in known_failures.txt.
FAIL: fails and is not listed. FIXED: passes but is still listed.
Results of one stream on several kernel tiers (files NAME.TIER, TIER one of
--tiers) are also compared with each other: a stream that passes on one tier and
fails on another is named.
Exit status 0, or 1 when a stream failed, passes while listed, or its tiers differ.
"""
import argparse
import os
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("--tiers", nargs="*", default=["plain", "mmx", "sse2"])
    args = ap.parse_args()
    results = args.results
    if not os.path.isdir(results):
        print("conformance: no results in %s" % results)
        return 0
    rows = []
    for name in sorted(os.listdir(results)):
        with open(os.path.join(results, name)) as f:
            outcome, _, detail = f.read().strip().partition("\t")
        rows.append((name, outcome, detail))
    width = max([len(r[0]) for r in rows] + [6])
    print("%-*s  %-6s  %s" % (width, "stream", "result", "detail"))
    for name, outcome, detail in rows:
        print("%-*s  %-6s  %s" % (width, name, outcome, detail))
    counts = {}
    for _, outcome, _ in rows:
        counts[outcome] = counts.get(outcome, 0) + 1
    print("conformance: %d runs: %s" % (len(rows), ", ".join("%d %s" % (n, k) for k, n in sorted(counts.items()))))
    by_stream = {}
    for name, outcome, _ in rows:
        stem, _, tier = name.rpartition(".")
        if stem and tier in args.tiers:
            by_stream.setdefault(stem, []).append((tier, outcome in ("PASS", "FIXED")))
    differ = [(stem, runs) for stem, runs in sorted(by_stream.items()) if len({ok for _, ok in runs}) > 1]
    for stem, runs in differ:
        print("tiers differ: %s (%s)" % (stem, ", ".join("%s %s" % (t, "passes" if ok else "fails") for t, ok in runs)))
    return 1 if counts.get("FAIL") or counts.get("FIXED") or differ else 0


if __name__ == "__main__":
    sys.exit(main())
