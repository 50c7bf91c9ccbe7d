#!/usr/bin/env python3
"""Decodes one stream with avcdec --md5 and compares with its expected file.

A stream passes when avcdec exits 0 and prints exactly the expected lines
("INDEX MD5", one per picture in display order), with the library's default
threading and with every variant of --variants (MODE:WORKERS pairs, e.g.
"none:1,slices:4,pictures:16", each run as --threads MODE --workers WORKERS).
A stream listed in known_failures.txt is expected to fail: it is run with the
default only, and the test fails when it passes, so that the list only
shrinks. With --cpu TIER avcdec runs with --cpu TIER and the outcome is that of
the stream on that tier; a listed stream must fail on every tier. With
--race-check (sanitizer builds) every variant runs for listed streams too, and
a sanitizer report in any run fails the test whatever the pictures. The outcome
is written to RESULTS/NAME (RESULTS/NAME.TIER) for the summary.

With the environment variable VL_CONFORMANCE_QUICK=1 (scripts/test.sh --quick)
a stream is decoded once, without workers, in place of the default and the
variants.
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
    ap.add_argument("--variants", default="", help="comma-separated MODE:WORKERS runs besides the default")
    ap.add_argument("--race-check", action="store_true", help="fail on any sanitizer report, listed or not")
    args = ap.parse_args()

    stream_name = os.path.basename(args.stream)
    name = stream_name + ("." + args.cpu if args.cpu else "")
    expected = read_md5_lines(open(args.expected).read())
    listed = stream_name in known_failures(args.known_failures)
    base = [args.avcdec, "--md5", "-q"] + (["--cpu", args.cpu] if args.cpu else [])
    quick = os.environ.get("VL_CONFORMANCE_QUICK") == "1" and not args.race_check
    runs = [("none:1", ["--threads", "none"])] if quick else [("default", [])]
    if not quick and (not listed or args.race_check):
        for v in filter(None, args.variants.split(",")):
            mode, workers = v.split(":")
            runs.append((v, ["--threads", mode, "--workers", workers]))

    detail = None
    race = None
    for label, extra in runs:
        try:
            run = subprocess.run(base + extra + [args.stream], capture_output=True, text=True, timeout=args.timeout)
            got = read_md5_lines(run.stdout)
            rc = run.returncode
            err = run.stderr.strip()
        except subprocess.TimeoutExpired:
            got, rc, err = [], -1, "timed out"
        if args.race_check and "Sanitizer" in err:
            race = "%s: %s" % (label, next(l for l in err.splitlines() if "Sanitizer" in l)[:120])
            print(err)
            break
        if rc == 0 and got == expected:
            continue
        if detail is None:
            mismatches = sum(1 for a, b in zip(got, expected) if a != b)
            detail = "%s: exit %d, %d of %d pictures, %d differ" % (label, rc, len(got), len(expected), mismatches)
            if err:
                detail += ", " + err.splitlines()[-1][:80]
        if not args.race_check:
            break
    passed = detail is None
    if passed:
        detail = "%d pictures, %d runs" % (len(expected), len(runs))

    outcome = {(True, False): "PASS", (False, False): "FAIL", (False, True): "KNOWN", (True, True): "FIXED"}[
        (passed, listed)]
    if race:
        outcome, detail = "FAIL", race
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
