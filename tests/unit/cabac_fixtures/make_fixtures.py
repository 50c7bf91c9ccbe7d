#!/usr/bin/env python3
"""Makes the CABAC fixtures of this folder with Debian's x264 and records the
MD5 of every picture as an independent decoder (Debian's ffmpeg) outputs it,
in the format of the conformance corpus. The source clips are those of the
intra fixtures (../intra_fixtures/make_fixtures.py), the encoding and the MD5
file those of ../../streams/x264_fixtures.py.

Every fixture is CABAC without the loop filter, so that the slice decoding
path alone must reproduce it; the intra ones cover the 8x8 transform with
scaling matrices, MBAFF frames (4:2:0, 4:2:2), 4:2:0 and 4:2:2 at 10 bits,
4:4:4 (with its 8x8 coded_block_flags), 4:0:0, lossless 4:4:4, and
macroblock QP changes (adaptive quantisation: mb_qp_delta in every range);
the P ones (cabac_p*) skipped macroblocks, every partition and
sub-macroblock shape, several references and weighted prediction, in frames
and MBAFF frames, at 10 bits, and in 4:2:2, 4:4:4 and 4:0:0.
Run only to remake the committed files; the tests never need x264 or ffmpeg.
"""
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("intra_fixtures", os.path.join(HERE, "..", "intra_fixtures",
                                                                             "make_fixtures.py"))
intra = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(intra)

COMMON = ["--quiet", "--no-progress", "--threads", "1", "--no-deblock", "--no-psy"]
FLAT = ["--keyint", "1", "--aq-mode", "0"]
# P pictures: every partition size, several references, weighted prediction.
P = ["--keyint", "250", "--bframes", "0", "--ref", "3", "--partitions", "all", "--me", "umh", "--subme", "9",
     "--weightp", "1", "--8x8dct", "--aq-mode", "1"]

FIXTURES = {
    "cabac_8x8_cqm": (FLAT + ["--profile", "high", "--8x8dct", "--cqm", "jvt", "--qp", "24"], "i420", 8),
    "cabac_aq": (["--keyint", "1", "--profile", "high", "--8x8dct", "--aq-mode", "2", "--aq-strength", "2",
                  "--crf", "20"], "i420", 8),
    "cabac_mbaff": (FLAT + ["--profile", "high", "--8x8dct", "--tff", "--qp", "28"], "i420", 8),
    "cabac_mbaff_422": (FLAT + ["--profile", "high422", "--output-csp", "i422", "--tff", "--qp", "26"], "i422", 8),
    "cabac_420_10bit": (["--keyint", "1", "--profile", "high10", "--output-depth", "10", "--8x8dct", "--aq-mode",
                         "1", "--crf", "14"], "i420", 10),
    "cabac_422_10bit": (FLAT + ["--profile", "high422", "--output-csp", "i422", "--output-depth", "10", "--8x8dct",
                                "--qp", "20"], "i422", 10),
    "cabac_444": (FLAT + ["--profile", "high444", "--output-csp", "i444", "--8x8dct", "--qp", "22"], "i444", 8),
    "cabac_400": (FLAT + ["--profile", "high", "--output-csp", "i400", "--8x8dct", "--qp", "26"], "i400", 8),
    "cabac_lossless_444": (FLAT + ["--profile", "high444", "--output-csp", "i444", "--qp", "0"], "i444", 8),
    "cabac_p": (P + ["--profile", "high", "--crf", "22"], "i420", 8),
    "cabac_p_mbaff": (P + ["--profile", "high", "--tff", "--crf", "24"], "i420", 8),
    "cabac_p_10bit": (P + ["--profile", "high10", "--output-depth", "10", "--crf", "20"], "i420", 10),
    "cabac_p_422": (P + ["--profile", "high422", "--output-csp", "i422", "--crf", "22"], "i422", 8),
    "cabac_p_444": (P + ["--profile", "high444", "--output-csp", "i444", "--crf", "22"], "i444", 8),
    "cabac_p_400": (P + ["--profile", "high", "--output-csp", "i400", "--crf", "22"], "i400", 8),
    # The prediction syntax that both entropy modes share, with CAVLC.
    "cavlc_p_mbaff": (P + ["--profile", "high", "--tff", "--crf", "24", "--no-cabac"], "i420", 8),
}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        intra.x264.encode_fixtures(HERE, FIXTURES, COMMON, intra.source, intra.W, intra.H, intra.FRAMES, tmp)


if __name__ == "__main__":
    main()
