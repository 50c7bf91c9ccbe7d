#!/usr/bin/env python3
"""Makes the multi-slice streams of tests/streams that the threaded decoding
paths are checked with, with Debian's x264, and records the MD5 of every
picture as an independent decoder (Debian's ffmpeg) outputs it, in the format
of the conformance corpus.

The source is ffmpeg's testsrc2 pattern (moving shapes, a counter, gradients).
Every stream has several slices per picture, so that slice workers decode
neighbouring slices side by side:
- threads_cavlc_p: CAVLC, one IDR and P pictures with four references, six
  slices of whole rows;
- threads_cabac_intra: CABAC with the 8x8 transform, all intra, slices of 37
  macroblocks that start and end inside rows;
- threads_b_pyramid: CABAC, the loop filter, B pyramids of three B pictures
  with four references, weighted prediction and automatic direct mode, four
  slices;
- threads_mbaff: CAVLC MBAFF frames with P and B pictures, the loop filter and
  three slices;
- threads_720p: CABAC P and B pictures at 1280x720 with two slices, large
  enough for the colour converter to split its conversions into strips.
Run only to remake the committed files (all, or those named on the command
line; x264 and ffmpeg: VL_NEED_FIXTURE_TOOLS=1 scripts/ensure_deps.sh); the
tests never need either.
"""
import os
import subprocess
import sys
import tempfile

from x264_fixtures import picture_md5s, write_md5_file

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = (352, 288)

COMMON = ["--quiet", "--no-progress", "--threads", "1", "--no-psy", "--aq-mode", "0"]

STREAMS = {
    "threads_cavlc_p": (12, ["--profile", "main", "--no-cabac", "--bframes", "0", "--ref", "4", "--slices", "6",
                             "--keyint", "12", "--qp", "26", "--no-deblock"]),
    "threads_cabac_intra": (6, ["--profile", "high", "--8x8dct", "--keyint", "1", "--slice-max-mbs", "37",
                                "--qp", "28", "--no-deblock"]),
    "threads_b_pyramid": (24, ["--profile", "high", "--8x8dct", "--bframes", "3", "--b-pyramid", "normal",
                               "--ref", "4", "--weightp", "2", "--direct", "auto", "--slices", "4", "--keyint", "24",
                               "--qp", "27"]),
    "threads_mbaff": (12, ["--profile", "high", "--no-cabac", "--tff", "--bframes", "2", "--ref", "3", "--slices", "3",
                           "--keyint", "12", "--qp", "28"]),
    "threads_720p": (8, ["--profile", "high", "--bframes", "2", "--ref", "2", "--slices", "2", "--keyint", "8",
                         "--qp", "34"], (1280, 720)),
}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, (frames, args, *size) in STREAMS.items():
            if sys.argv[1:] and name not in sys.argv[1:]:
                continue
            W, H = size[0] if size else SIZE
            src = os.path.join(tmp, name + ".yuv")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (W, H),
                            "-frames:v", str(frames), "-pix_fmt", "yuv420p", src], check=True)
            out = os.path.join(HERE, name + ".264")
            subprocess.run(["x264"] + COMMON + args + ["--input-res", "%dx%d" % (W, H), "--fps", "25", "-o", out, src],
                           check=True)
            md5s = picture_md5s(out)
            if len(md5s) != frames:
                sys.exit("%s: ffmpeg decoded %d pictures, not %d" % (name, len(md5s), frames))
            write_md5_file(os.path.join(HERE, name + ".md5"), W, H, md5s)


if __name__ == "__main__":
    main()
