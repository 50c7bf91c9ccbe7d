#!/usr/bin/env python3
"""Writes the conformance harness's own expected file for a corpus stream whose
shared expected file does not hash the decoded samples.

The file goes to tests/conformance/expected_overrides/<stem>.md5, in the format
of the corpus's expected files (conformance/README.md): the "# size ..." line,
then one "INDEX MD5" line per picture in display order. A second comment line
carries REASON. The MD5s are those of the decoded samples as an independent
decoder gives them: Debian's ffmpeg with `-flags unaligned` (exact cropping)
and `-f framemd5` with no pixel-format conversion, so a full-range stream keeps
its sample values (yuvj420p is hashed as it is, not rescaled to limited range).
Its picture header line is copied from the corpus's expected file.

Usage: make_expected_override.py STREAM REASON [CORPUS_EXPECTED_DIR]
The harness reads the overrides only; it never runs ffmpeg.
"""
import subprocess
import sys
from pathlib import Path

from make_header_fixtures import ensure_ffmpeg

ROOT = Path(__file__).resolve().parents[1]
OUT_DIR = ROOT / "tests" / "conformance" / "expected_overrides"


def decoded_md5s(stream):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-flags", "unaligned",
                          "-i", str(stream), "-f", "framemd5", "-"], check=True, capture_output=True, text=True).stdout
    md5s = [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]
    if not md5s:
        sys.exit("ffmpeg decoded no picture of %s" % stream)
    return md5s


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    stream = Path(sys.argv[1])
    reason = " ".join(sys.argv[2].split())
    corpus_expected = Path(sys.argv[3]) if len(sys.argv) == 4 else stream.parent.parent / "expected"
    header = (corpus_expected / (stream.stem + ".md5")).read_text().splitlines()[0]
    if not header.startswith("# size "):
        sys.exit("no picture header line in the corpus's expected file of %s" % stream.name)
    ensure_ffmpeg()
    lines = [header, "# " + reason]
    lines += ["%d %s" % (i, md5) for i, md5 in enumerate(decoded_md5s(stream))]
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    out = OUT_DIR / (stream.stem + ".md5")
    out.write_text("\n".join(lines) + "\n")
    print("%s: %d pictures" % (out.relative_to(ROOT), len(lines) - 2))


if __name__ == "__main__":
    main()
