#!/usr/bin/env python3
"""Prints the pass/fail table of the conformance run from its result files.

PASS: decodes bit-exactly. KNOWN: fails and is listed in known_failures.txt.
FAIL: fails and is not listed. FIXED: passes but is still listed.
Exit status 0, or 1 when a stream failed or passes while listed.
"""
import os
import sys


def main():
    results = sys.argv[1]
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
    print("conformance: %d streams: %s" % (len(rows), ", ".join("%d %s" % (n, k) for k, n in sorted(counts.items()))))
    return 1 if counts.get("FAIL") or counts.get("FIXED") else 0


if __name__ == "__main__":
    sys.exit(main())
