#!/usr/bin/env python3
"""Makes the intra CAVLC fixtures of this folder with Debian's x264 and
records the MD5 of every picture as an independent decoder (Debian's ffmpeg)
outputs it, in the format of the conformance corpus.

Every fixture is all-intra, CAVLC, without the loop filter, so that the slice
decoding path alone must reproduce it: the 8x8 transform with scaling
matrices, MBAFF frames (4:2:0 and 4:2:2), 4:2:2 at 10 bits, 4:4:4, 4:0:0, and
lossless 4:4:4, 4:2:2 and 10-bit 4:2:0 (transform bypass with the DPCM of
horizontal and vertical prediction).
Run only to remake the committed files; the tests never need x264 or ffmpeg.
"""
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "streams"))
import x264_fixtures as x264  # noqa: E402

W, H, FRAMES = 128, 64, 3

COMMON = ["--quiet", "--no-progress", "--threads", "1", "--keyint", "1", "--no-cabac", "--no-deblock",
          "--no-psy", "--aq-mode", "0"]

FIXTURES = {
    "intra_8x8_cqm": (["--profile", "high", "--8x8dct", "--cqm", "jvt", "--qp", "24"], "i420", 8),
    "intra_mbaff": (["--profile", "high", "--8x8dct", "--tff", "--qp", "28"], "i420", 8),
    "intra_mbaff_422": (["--profile", "high422", "--output-csp", "i422", "--tff", "--qp", "26"], "i422", 8),
    "intra_422_10bit": (["--profile", "high422", "--output-csp", "i422", "--output-depth", "10", "--8x8dct",
                         "--qp", "20"], "i422", 10),
    "intra_444": (["--profile", "high444", "--output-csp", "i444", "--8x8dct", "--qp", "22"], "i444", 8),
    "intra_400": (["--profile", "high", "--output-csp", "i400", "--qp", "26"], "i400", 8),
    "lossless_444": (["--profile", "high444", "--output-csp", "i444", "--qp", "0"], "i444", 8),
    "lossless_422": (["--profile", "high444", "--output-csp", "i422", "--qp", "0"], "i422", 8),
    "lossless_420_10bit": (["--profile", "high444", "--output-depth", "10", "--qp", "0"], "i420", 10),
}

def source(path, combed):
    """A 4:4:4 8-bit clip: gradients, edges, a moving square and noise, so that
    every prediction mode has something to predict. `combed`: the right half
    of the odd rows comes from another moment, as in an interlaced capture, so
    that MBAFF codes pairs there as fields and the left half as frames."""
    rng = random.Random(7)
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444\n" % (W, H))
        for t in range(FRAMES):
            planes = []
            for p in range(3):
                buf = bytearray(W * H)
                for r in range(H):
                    for c in range(W):
                        cc = c + 9 if combed and r % 2 and c >= W // 2 else c
                        v = (cc * (3 + p) + r * (2 - p) + 5 * t) & 0xFF
                        if (c // 8 + r // 8 + t) % 3 == 0:
                            v = 255 - v
                        if 10 + 3 * t <= cc < 30 + 3 * t and 20 <= r < 44:
                            v = (40 * p + 17 * ((cc + r) % 5)) & 0xFF
                        v += rng.randint(-6, 6)
                        buf[r * W + c] = max(0, min(255, v))
                planes.append(bytes(buf))
            f.write(b"FRAME\n" + b"".join(planes))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        x264.encode_fixtures(HERE, FIXTURES, COMMON, source, W, H, FRAMES, tmp)


if __name__ == "__main__":
    main()
