#!/usr/bin/env python3
"""Reads the JUnit files that CTest writes (--output-junit) for scripts/test.sh.

  ctest_skips.py stage FILE      prints "PASSED SKIPPED CORPUS": the tests that
                                 passed, those skipped, and those of them that
                                 skipped because the conformance corpus was
                                 not found
  ctest_skips.py corpus FILE...  prints how many distinct tests skipped for the
                                 corpus in all of them

A test skipped for the corpus says so in its output: "conformance corpus not
found" (tests/support/conformance_streams.h, tests/conformance/CMakeLists.txt).
A CTest test that runs a shard of a GoogleTest executable (NAME/shard_I_of_N,
cmake/vl_helpers.cmake) counts as the GoogleTest tests its output reports.
"""
import re
import sys
import xml.etree.ElementTree as ET

MARK = "conformance corpus not found"
SHARD = re.compile(r"/shard_\d+_of_\d+$")
RUN = re.compile(r"^\[ RUN      \] (\S+)$", re.M)
RESULT = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+) \(", re.M)


def shard_cases(out):
    """The GoogleTest tests of a shard's output: (name, status, own output)."""
    starts = [(m.start(), m.group(1)) for m in RUN.finditer(out)]
    for k, (at, name) in enumerate(starts):
        section = out[at:starts[k + 1][0] if k + 1 < len(starts) else len(out)]
        result = next((m.group(1) for m in RESULT.finditer(section) if m.group(2) == name), "FAILED")
        yield name, {"OK": "run", "SKIPPED": "notrun"}.get(result, "fail"), section


def cases(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return
    for tc in root.iter("testcase"):
        out = tc.find("system-out")
        text = (out.text or "") if out is not None else ""
        if SHARD.search(tc.get("name") or ""):
            yield from shard_cases(text)
        else:
            yield tc.get("name"), tc.get("status"), text


def main(argv):
    if len(argv) == 3 and argv[1] == "stage":
        passed = skipped = corpus = 0
        for _, status, out in cases(argv[2]):
            if status == "run":
                passed += 1
            elif status == "notrun":  # skipped, or could not start (then it failed too)
                skipped += 1
                corpus += MARK in out
        print(passed, skipped, corpus)
        return 0
    if len(argv) >= 2 and argv[1] == "corpus":
        names = set()
        for path in argv[2:]:
            names.update(name for name, status, out in cases(path) if status == "notrun" and MARK in out)
        print(len(names))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
