#!/usr/bin/env python3
"""Runs the tests of one GoogleTest suite that read the conformance corpus with
the corpus out of reach (VL_CONFORMANCE_DIR naming a folder without streams/),
as in a clone with nothing beside it. Each must pass or skip, and every skip
must say that the corpus was not found and where the tests looked.

The tests are those of the suite's source files that look the corpus up
(conformance_dir, conformance_stream, conformance_streams or
corpus_skip_message, or the helpers that call them).

Usage: without_corpus.py --exe SUITE --sources DIR [--sources DIR ...] --empty DIR
"""
import argparse
import os
import re
import subprocess
import sys

LOOKUPS = re.compile(r"\b(conformance_dir|conformance_stream|conformance_streams|corpus_skip_message|"
                     r"corpus_files|accepted_files)\s*\(")
TEST_MACRO = re.compile(r"^\s*TEST(?:_P|_F)?\(\s*(\w+)\s*,", re.M)
CORPUS_MESSAGE = "conformance corpus not found (looked in "


def corpus_suites(dirs):
    suites = set()
    for d in dirs:
        for name in sorted(os.listdir(d)):
            if not name.endswith(".cpp"):
                continue
            text = open(os.path.join(d, name), encoding="utf-8").read()
            if LOOKUPS.search(text):
                suites.update(TEST_MACRO.findall(text))
    return sorted(suites)


def skips(output):
    """(test name, message) of every skipped test in GoogleTest's output."""
    out, message, collecting = [], [], False
    for line in output.splitlines():
        if re.search(r": Skipped$", line):
            message, collecting = [], True
        elif line.startswith("[  SKIPPED ] ") and collecting:
            out.append((line[13:].split(" (")[0], " ".join(message).strip()))
            collecting = False
        elif collecting:
            message.append(line)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--sources", action="append", required=True)
    ap.add_argument("--empty", required=True)
    args = ap.parse_args()

    suites = corpus_suites(args.sources)
    if not suites:
        print("no test of these sources reads the corpus")
        return 0
    os.makedirs(args.empty, exist_ok=True)
    env = dict(os.environ, VL_CONFORMANCE_DIR=args.empty)
    run = subprocess.run([args.exe, "--gtest_filter=" + ":".join("*%s.*" % s for s in suites)], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(run.stdout)
    skipped = skips(run.stdout)
    wrong = [(t, m) for t, m in skipped if not (m.startswith(CORPUS_MESSAGE) and args.empty in m)]
    for t, m in wrong:
        print("%s skipped without saying the corpus was not found and where: %r" % (t, m))
    if run.returncode != 0:
        print("with the corpus out of reach, %s failed (exit status %d)" % (os.path.basename(args.exe), run.returncode))
        return 1
    if wrong:
        return 1
    if not skipped:
        print("no test skipped: the corpus was not out of reach")
        return 1
    print("without the corpus: %d of the tests of %s skipped for it, the others passed" %
          (len(skipped), ", ".join(suites)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
