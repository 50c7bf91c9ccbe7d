#!/usr/bin/env python3
"""Makes the deblocking fixtures of this folder with Debian's x264 and records
the MD5 of every picture as an independent decoder (Debian's ffmpeg) outputs
it, in the format of the conformance corpus.

Every fixture is CAVLC with the loop filter on: per-macroblock QPs (adaptive
quantisation), filter offsets, several slices, the 8x8 transform, MBAFF frames
(mixed frame/field left edges and double top edges), 4:2:2, 4:4:4, 4:0:0,
10-bit samples and chroma QP offsets, so that the thresholds, the boundary
strengths and the edge order are checked against real streams. The deblock_*
fixtures are all-intra (three pictures, decoded through the slice harness);
the deblock_p_* fixtures add five P pictures with every partition shape and
three references (decoded through the API). The sources are those of the intra
fixtures (../intra_fixtures).
Run only to remake the committed files; the tests never need x264 or ffmpeg.
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "intra_fixtures"))
import make_fixtures as intra  # noqa: E402

intra.W, intra.H = 160, 96
COMMON = ["--quiet", "--no-progress", "--threads", "1", "--keyint", "1", "--no-cabac", "--no-psy",
          "--crf", "24", "--aq-mode", "1", "--aq-strength", "1.8"]

FIXTURES = {
    "deblock_420": (["--profile", "main", "--slices", "3", "--deblock", "2:-1"], "i420", 8),
    "deblock_8x8": (["--profile", "high", "--8x8dct", "--deblock", "-2:3", "--chroma-qp-offset", "-4"], "i420", 8),
    "deblock_mbaff": (["--profile", "high", "--8x8dct", "--tff", "--slices", "2", "--deblock", "1:1"], "i420", 8),
    "deblock_mbaff_422": (["--profile", "high422", "--output-csp", "i422", "--tff", "--deblock", "3:0"], "i422", 8),
    "deblock_422_10bit": (["--profile", "high422", "--output-csp", "i422", "--output-depth", "10", "--8x8dct",
                           "--chroma-qp-offset", "5"], "i422", 10),
    "deblock_444": (["--profile", "high444", "--output-csp", "i444", "--8x8dct", "--tff"], "i444", 8),
    "deblock_400": (["--profile", "high", "--output-csp", "i400", "--deblock", "-1:2"], "i400", 8),
}

P_FRAMES = 6
P_COMMON = ["--keyint", "30", "--bframes", "0", "--partitions", "all", "--weightp", "0", "--ref", "3",
            "--crf", "26", "--aq-strength", "1.5"]
P_FIXTURES = {
    "deblock_p_420": (["--profile", "main", "--slices", "2", "--deblock", "1:-1"], "i420", 8),
    "deblock_p_mbaff": (["--profile", "high", "--8x8dct", "--tff", "--deblock", "0:1"], "i420", 8),
    "deblock_p_mbaff_422": (["--profile", "high422", "--output-csp", "i422", "--tff"], "i422", 8),
    "deblock_p_422_10bit": (["--profile", "high422", "--output-csp", "i422", "--output-depth", "10", "--8x8dct"],
                            "i422", 10),
    "deblock_p_444": (["--profile", "high444", "--output-csp", "i444", "--8x8dct"], "i444", 8),
}


def make(fixtures, extra, frames, tmp):
    intra.FRAMES = frames
    intra.x264.encode_fixtures(HERE, fixtures, COMMON + extra, intra.source, intra.W, intra.H, frames, tmp,
                               "_%d" % frames)

def main():
    with tempfile.TemporaryDirectory() as tmp:
        make(FIXTURES, [], 3, tmp)
        make(P_FIXTURES, P_COMMON, P_FRAMES, tmp)


if __name__ == "__main__":
    main()
