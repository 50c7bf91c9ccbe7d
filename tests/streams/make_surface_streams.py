#!/usr/bin/env python3
"""Makes the stream of tests/streams whose second sequence keeps more pictures
than the first, with Debian's x264, and records the MD5 of every picture as an
independent decoder (Debian's ffmpeg) outputs it, in the format of the
conformance corpus.

surfaces_ref1_ref16: two undamaged 352x288 streams one after the other, each
opening with its own SPS, PPS and IDR picture: 35 pictures with one reference
frame and no B pictures (max_dec_frame_buffering 1), then 35 pictures with 16
reference frames and B pyramids of up to 16 B pictures (max_dec_frame_buffering
16). A hardware decoder set up at the first sequence has two surfaces; the
second sequence keeps up to 17 pictures at once.

The source is ffmpeg's testsrc2 pattern. Run only to remake the committed
files (x264 and ffmpeg: VL_NEED_FIXTURE_TOOLS=1 scripts/ensure_deps.sh); the
tests never need either.
"""
import os
import subprocess
import sys
import tempfile

from x264_fixtures import picture_md5s, write_md5_file

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 352, 288
FRAMES = 35

COMMON = ["--quiet", "--no-progress", "--threads", "1", "--no-psy", "--aq-mode", "0", "--profile", "high",
          "--qp", "40", "--keyint", "250"]

PARTS = [
    ["--ref", "1", "--bframes", "0"],
    ["--ref", "16", "--bframes", "16", "--b-pyramid", "normal", "--b-adapt", "0"],
]


def main():
    name = "surfaces_ref1_ref16"
    out = os.path.join(HERE, name + ".264")
    with tempfile.TemporaryDirectory() as tmp:
        data = b""
        for i, args in enumerate(PARTS):
            src = os.path.join(tmp, "part%d.yuv" % i)
            # Each part its own stretch of the pattern.
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=%dx%d:rate=25,trim=start_frame=%d" % (W, H, i * FRAMES),
                            "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", src], check=True)
            part = os.path.join(tmp, "part%d.264" % i)
            subprocess.run(["x264"] + COMMON + args + ["--input-res", "%dx%d" % (W, H), "--fps", "25", "-o", part, src],
                           check=True)
            with open(part, "rb") as f:
                data += f.read()
        with open(out, "wb") as f:
            f.write(data)
    md5s = picture_md5s(out)
    if len(md5s) != 2 * FRAMES:
        sys.exit("%s: ffmpeg decoded %d pictures, not %d" % (name, len(md5s), 2 * FRAMES))
    write_md5_file(os.path.join(HERE, name + ".md5"), W, H, md5s)


if __name__ == "__main__":
    main()
