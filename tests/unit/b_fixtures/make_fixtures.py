#!/usr/bin/env python3
"""Makes the B-slice fixtures of this folder with Debian's x264 and records the
MD5 of every picture as an independent decoder (Debian's ffmpeg) outputs it, in
display order, in the format of the conformance corpus.

Every fixture has B pictures without the loop filter, so that direct
prediction and the weighting of bi-prediction are seen alone: spatial and
temporal direct with CAVLC and CABAC (B_Skip, B_Direct_16x16 and B_8x8 with
direct quadrants), implicit weights, B pictures kept as references (so that a
co-located picture has list-1 motion), and MBAFF frames with both direct modes.
Run only to remake the committed files; the tests never need x264 or ffmpeg.
"""
import math
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "streams"))
import x264_fixtures as x264  # noqa: E402

W, H, FRAMES = 128, 96, 13

COMMON = ["--quiet", "--no-progress", "--threads", "1", "--profile", "high", "--no-deblock", "--no-psy",
          "--aq-mode", "0", "--keyint", "64", "--min-keyint", "64", "--scenecut", "0", "--b-adapt", "0",
          "--bframes", "3", "--ref", "3", "--partitions", "all", "--8x8dct", "--me", "umh", "--subme", "7",
          "--weightp", "0", "--qp", "27", "--rc-lookahead", "0"]

FIXTURES = {
    "b_spatial_cavlc": ["--no-cabac", "--direct", "spatial", "--no-weightb", "--b-pyramid", "none"],
    "b_temporal_cavlc": ["--no-cabac", "--direct", "temporal", "--no-weightb", "--b-pyramid", "none"],
    "b_spatial_cabac": ["--direct", "spatial", "--no-weightb", "--b-pyramid", "normal"],
    "b_temporal_cabac": ["--direct", "temporal", "--no-weightb", "--b-pyramid", "normal"],
    "b_implicit_cabac": ["--direct", "temporal", "--weightb", "--b-pyramid", "none"],
    "b_implicit_cavlc": ["--no-cabac", "--direct", "spatial", "--weightb", "--b-pyramid", "normal"],
    "b_mbaff_temporal": ["--tff", "--direct", "temporal", "--weightb", "--b-pyramid", "none"],
    "b_mbaff_spatial": ["--tff", "--no-cabac", "--direct", "spatial", "--no-weightb", "--b-pyramid", "normal"],
}


def source(path, combed):
    """A 4:2:0 clip of smooth textured objects moving at fractional speeds over
    a panning background, beside a still corner, with noise, so that the B
    pictures find sub-sample motion of every kind and still areas (and, `combed`, the odd rows of the right half from
    half a frame later, so that MBAFF codes those pairs as fields)."""
    rng = random.Random(11)

    def luma(c, r, t):
        if c < 48 and r >= 60:  # a still corner: co-located vectors near zero
            return 110 + 60 * math.sin(c / 3.7) * math.cos(r / 2.9)
        bx, by = c - 1.3 * t, r + 0.45 * t
        v = 128 + 50 * math.sin(bx / 4.1) * math.cos(by / 5.3) + 30 * math.sin((bx + by) / 9.7)
        for (x0, y0, dx, dy, s) in ((10, 20, 2.6, 0.7, 26), (80, 50, -1.85, -0.9, 22), (40, 6, 0.35, 1.6, 18)):
            x, y = x0 + dx * t, y0 + dy * t
            if x <= c < x + s and y <= r < y + s:
                u, w = c - x, r - y
                v = 90 + 70 * math.sin(u / 2.3) * math.sin(w / 3.1) + 2 * u
        return v

    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n" % (W, H))
        for t in range(FRAMES):
            y = bytearray(W * H)
            for r in range(H):
                for c in range(W):
                    tt = t + (0.5 if combed and r % 2 and c >= W // 2 else 0)
                    y[r * W + c] = max(0, min(255, int(luma(c, r, tt)) + rng.randint(-3, 3)))
            cb = bytearray(W * H // 4)
            cr = bytearray(W * H // 4)
            for r in range(H // 2):
                for c in range(W // 2):
                    cb[r * W // 2 + c] = (y[2 * r * W + 2 * c] // 2 + 64) & 0xFF
                    cr[r * W // 2 + c] = (255 - y[2 * r * W + 2 * c] // 3) & 0xFF
            f.write(b"FRAME\n" + bytes(y) + bytes(cb) + bytes(cr))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        fixtures = {name: (args, "i420", 8) for name, args in FIXTURES.items()}
        x264.encode_fixtures(HERE, fixtures, COMMON, source, W, H, FRAMES, tmp)


if __name__ == "__main__":
    main()
