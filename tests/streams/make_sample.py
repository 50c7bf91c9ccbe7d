#!/usr/bin/env python3
"""Makes tests/streams/sample.264 and sample.md5 with Debian's x264.

The source is a synthetic 128x96 4:2:0 clip (moving gradients and a moving
square, so that motion search finds P and B predictions). The stream is High
profile with CABAC, the 8x8 transform, B pictures and an IDR every 8 pictures.
sample.md5 holds the MD5 of each reconstructed picture in display order
(x264's own reconstruction), in the format of the conformance corpus.
Run only to remake the committed files; the tests never need x264.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

W, H, FRAMES = 128, 96, 10


def frame(t):
    y = bytearray(W * H)
    for r in range(H):
        for c in range(W):
            v = (c * 2 + r + 3 * t) & 0xFF
            if 20 + 4 * t <= c < 52 + 4 * t and 30 + 2 * t <= r < 62 + 2 * t:
                v = 235 - ((c + r) & 15)
            y[r * W + c] = v
    cw, ch = W // 2, H // 2
    u = bytes(((c * 3 + t * 2) & 0x7F) + 64 for r in range(ch) for c in range(cw))
    v = bytes(((r * 3 - t * 2) & 0x7F) + 64 for r in range(ch) for c in range(cw))
    return bytes(y) + u + v


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.y4m")
        with open(src, "wb") as f:
            f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n" % (W, H))
            for t in range(FRAMES):
                f.write(b"FRAME\n" + frame(t))
        recon = os.path.join(tmp, "recon.yuv")
        out = os.path.join(here, "sample.264")
        subprocess.run(["x264", "--quiet", "--profile", "high", "--preset", "medium", "--bframes", "2",
                        "--b-adapt", "0", "--keyint", "8", "--min-keyint", "8", "--qp", "26", "--threads", "1",
                        "--no-progress", "--dump-yuv", recon, "-o", out, src], check=True)
        data = open(recon, "rb").read()
    size = W * H * 3 // 2
    if len(data) != size * FRAMES:
        sys.exit("unexpected reconstruction size")
    with open(os.path.join(here, "sample.md5"), "w") as f:
        f.write("# size %dx%d chroma 420 depth 8 8\n" % (W, H))
        for i in range(FRAMES):
            f.write("%d %s\n" % (i, hashlib.md5(data[i * size:(i + 1) * size]).hexdigest()))


if __name__ == "__main__":
    main()
