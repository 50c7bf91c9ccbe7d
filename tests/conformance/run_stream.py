#!/usr/bin/env python3
"""Decodes one stream with avcdec --md5 and compares with its expected file.

A stream passes when avcdec exits 0 and prints exactly the expected lines
("INDEX MD5", one per picture in display order). A stream listed in
known_failures.txt is expected to fail: the test fails when it passes, so that
the list only shrinks. With --cpu TIER avcdec runs with --cpu TIER and the
outcome is that of the stream on that tier; a listed stream must fail on every
tier. The outcome is written to RESULTS/NAME (RESULTS/NAME.TIER) for the summary.
"""
import argparse
import os
import subprocess
import sys


def read_md5_lines(text):
    return [line.split() for line in text.splitlines() if line.strip() and not line.startswith("#")]


def known_failures(path):
    names = set()
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--avcdec", required=True)
    ap.add_argument("--stream", required=True)
    ap.add_argument("--expected", required=True)
    ap.add_argument("--known-failures", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--timeout", type=int, default=1200)
    ap.add_argument("--cpu", help="kernel tier passed to avcdec --cpu (plain, mmx, sse2)")
    args = ap.parse_args()

    stream_name = os.path.basename(args.stream)
    name = stream_name + ("." + args.cpu if args.cpu else "")
    expected = read_md5_lines(open(args.expected).read())
    command = [args.avcdec, "--md5", "-q"] + (["--cpu", args.cpu] if args.cpu else []) + [args.stream]
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout)
        got = read_md5_lines(run.stdout)
        rc = run.returncode
        err = run.stderr.strip()
    except subprocess.TimeoutExpired:
        got, rc, err = [], -1, "timed out"

    mismatches = sum(1 for a, b in zip(got, expected) if a != b)
    passed = rc == 0 and got == expected
    if passed:
        detail = "%d pictures" % len(expected)
    else:
        detail = "exit %d, %d of %d pictures, %d differ" % (rc, len(got), len(expected), mismatches)
        if err:
            detail += ", " + err.splitlines()[-1][:80]

    listed = stream_name in known_failures(args.known_failures)
    outcome = {(True, False): "PASS", (False, False): "FAIL", (False, True): "KNOWN", (True, True): "FIXED"}[
        (passed, listed)]
    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, name), "w") as f:
        f.write("%s\t%s\n" % (outcome, detail))
    print("%s %s: %s" % (outcome, name, detail))
    if outcome == "FAIL":
        return 1
    if outcome == "FIXED":
        print("%s passes now: remove it from tests/conformance/known_failures.txt" % stream_name)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
