#!/usr/bin/env python3
"""Makes tests/streams/corner_*.264 and their .md5 files.

Each stream is written bit by bit here (CAVLC): an IDR picture of I_PCM
macroblocks with textured samples, then non-reference P pictures without
residual, each predicted from the IDR picture, whose motion vectors point at
and past the bottom-right corner of the reference planes. Every macroblock of the last row and of the last column predicts from
there: some vectors make the interpolation read up to exactly the last sample
of the plane in place, others point beyond it (edge extension), with every
fractional position, every partition shape (16x16, 16x8, 8x16, 8x8 with 8x8,
8x4, 4x8 and 4x4 sub-partitions) and skipped macroblocks; the other
macroblocks take random vectors. P pictures carry explicit weights or the
default ones, and deblocking runs with varied offsets. One stream per sample
format: 8-bit 4:2:0 (Main), 10-bit 4:2:2 (High 4:2:2), 8-bit 4:4:4 (High
4:4:4 Predictive).

The .md5 files hold the MD5 of each picture as an independent decoder
(Debian's ffmpeg) decodes it, in the format of the conformance corpus.
Run only to remake the committed files; the tests never need ffmpeg.
"""
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "fixtures"))
from make_ref_fixtures import Bits, nal  # noqa: E402  (the bit writer with emulation prevention)

W_MBS, H_MBS, P_PICTURES = 4, 3, 6

FORMATS = [
    # name, profile_idc, chroma_format_idc, bit depth, ffmpeg pixel format
    ("corner_420", 77, 1, 8, "yuv420p"),
    ("corner_422_10bit", 122, 2, 10, "yuv422p10le"),
    ("corner_444", 244, 3, 8, "yuv444p"),
]


def align_zero(b):
    """pcm_alignment_zero_bit up to the next byte boundary."""
    b.bits += [0] * (-len(b.bits) % 8)


def sps(profile, cf, depth):
    b = Bits()
    b.u(8, profile)
    b.u(8, 0)
    b.u(8, 40)  # level 4.0: vertical vectors up to 512 samples
    b.ue(0)
    if profile >= 100:
        b.ue(cf)
        if cf == 3:
            b.u(1, 0)
        b.ue(depth - 8)
        b.ue(depth - 8)
        b.u(1, 0)
        b.u(1, 0)
    b.ue(0)  # log2_max_frame_num_minus4
    b.ue(0)  # pic_order_cnt_type 0
    b.ue(0)  # log2_max_pic_order_cnt_lsb_minus4
    b.ue(1)  # max_num_ref_frames
    b.u(1, 0)
    b.ue(W_MBS - 1)
    b.ue(H_MBS - 1)
    b.u(1, 1)  # frame_mbs_only_flag
    b.u(1, 1)  # direct_8x8_inference_flag
    b.u(1, 0)
    b.u(1, 0)
    return nal(3, 7, b)


def pps():
    b = Bits()
    b.ue(0)
    b.ue(0)
    b.u(1, 0)  # CAVLC
    b.u(1, 0)
    b.ue(0)
    b.ue(0)
    b.ue(0)
    b.u(1, 1)  # weighted_pred_flag
    b.u(2, 0)
    b.se(0)
    b.se(0)
    b.se(0)
    b.u(1, 1)  # deblocking_filter_control_present_flag
    b.u(1, 0)
    b.u(1, 0)
    return nal(3, 8, b)


def plane_sizes(cf):
    w, h = 16 * W_MBS, 16 * H_MBS
    if cf == 1:
        return (w, h), (w // 2, h // 2)
    if cf == 2:
        return (w, h), (w // 2, h)
    return (w, h), (w, h)


def texture(rng, w, h, depth, phase):
    """Gradients, hard edges and noise: interpolation and deblocking both see detail."""
    top = (1 << depth) - 1
    scale = 1 << (depth - 8)
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            v = (x * 3 + y * 2 + phase) % 200 + 20
            if (x // 12 + y // 10) % 3 == 0:
                v = 235 - v // 4
            v = v * scale + rng.randint(-6 * scale, 6 * scale)
            if rng.random() < 0.02:
                v = rng.choice((0, top))
            row.append(min(max(v, 0), top))
        out.append(row)
    return out


def idr_picture(rng, cf, depth):
    (lw, lh), (cw, ch) = plane_sizes(cf)
    luma = texture(rng, lw, lh, depth, 0)
    chroma = [texture(rng, cw, ch, depth, 50 + 70 * c) for c in range(2)]
    b = Bits()
    b.ue(0)
    b.ue(7)  # I, every slice of the picture
    b.ue(0)
    b.u(4, 0)  # frame_num
    b.ue(0)  # idr_pic_id
    b.u(4, 0)  # pic_order_cnt_lsb
    b.u(1, 0)
    b.u(1, 0)  # dec_ref_pic_marking of an IDR picture
    b.se(0)
    b.ue(1)  # no deblocking (I_PCM has qP 0 anyway)
    mbw_c, mbh_c = cw // W_MBS, ch // H_MBS
    for my in range(H_MBS):
        for mx in range(W_MBS):
            b.ue(25)  # I_PCM
            align_zero(b)
            for y in range(16):
                for x in range(16):
                    b.u(depth, luma[16 * my + y][16 * mx + x])
            for c in range(2):
                for y in range(mbh_c):
                    for x in range(mbw_c):
                        b.u(depth, chroma[c][mbh_c * my + y][mbw_c * mx + x])
    return nal(3, 5, b)


class motion_field:
    """Vectors of the 4x4 blocks of one picture, and which are decoded yet."""

    def __init__(self):
        self.mv = {}

    def get(self, x, y):
        """(available, mv) of the 4x4 block at (x, y)."""
        if x < 0 or y < 0 or x >= 4 * W_MBS or y >= 4 * H_MBS or (x, y) not in self.mv:
            return False, (0, 0)
        return True, self.mv[(x, y)]

    def set(self, x, y, w, h, mv):
        for j in range(h):
            for i in range(w):
                self.mv[(x + i, y + j)] = mv

    def neighbours(self, x, y, w):
        a = self.get(x - 1, y)
        b = self.get(x, y - 1)
        c = self.get(x + w, y - 1)
        if not c[0]:
            c = self.get(x - 1, y - 1)
        return a, b, c

    def predict(self, x, y, w, h, shape, part):
        """Motion vector prediction of H.264 8.4.1.3 with a single reference."""
        a, b, c = self.neighbours(x, y, w)
        if shape == "16x8":
            if part == 0 and b[0]:
                return b[1]
            if part == 1 and a[0]:
                return a[1]
        if shape == "8x16":
            if part == 0 and a[0]:
                return a[1]
            if part == 1 and c[0]:
                return c[1]
        if not b[0] and not c[0] and a[0]:
            b = c = a
        available = [n for n in (a, b, c) if n[0]]
        if len(available) == 1:
            return available[0][1]
        return tuple(sorted((a[1][k], b[1][k], c[1][k]))[1] for k in range(2))

    def skip_vector(self, x, y):
        a, b = self.get(x - 1, y), self.get(x, y - 1)
        if not a[0] or not b[0] or a[1] == (0, 0) or b[1] == (0, 0):
            return (0, 0)
        return self.predict(x, y, 4, 4, "16x16", 0)


def corner_vector(rng, cf, bx, by, bw, bh):
    """A vector (quarter samples) for a block at luma (bx, by) of size bw x bh that
    reads at or past the bottom-right corner of the planes."""
    lw, lh = 16 * W_MBS, 16 * H_MBS
    kind = rng.random()
    mv = []
    for k, (pos, size, extent) in enumerate(((bx, bw, lw), (by, bh, lh))):
        f = rng.randint(0, 3)
        # Chroma axes with their own sample grid: 4:2:0 both, 4:2:2 horizontally.
        sub = cf == 1 or (cf == 2 and k == 0)
        if kind < 0.25:
            # In place, the luma footprint ending exactly at the last sample.
            last = extent - size - (3 if f else 0)
            mv.append(4 * (last - pos) + f)
        elif kind < 0.45 and cf in (1, 2):
            # In place, the chroma footprint (columns or rows 0 .. size) ending at
            # the last chroma sample: on a subsampled axis with an eighth-sample
            # fraction, on the rows of 4:2:2 (a chroma row per luma row) with a
            # quarter-sample one.
            if sub:
                mv.append(8 * (extent // 2 - 1 - size // 2) - 4 * pos + rng.randint(0, 7))
            else:
                mv.append(4 * (extent - 1 - size - pos) + f)
        elif kind < 0.8:
            # Just past the corner: part of the block outside, reads crossing the edge.
            mv.append(4 * (extent - pos - size + rng.randint(-2, size + 4)) + f)
        else:
            # Far beyond the corner.
            mv.append(4 * rng.randint(extent, extent + 300) + f)
    return tuple(mv)


def random_vector(rng):
    return (rng.randint(-80, 80), rng.randint(-60, 60))


SUB_SHAPES = [(2, 2), (2, 1), (1, 2), (1, 1)]  # sub_mb_type 0..3 in 4x4 units


def p_picture(rng, n, cf, depth):
    b = Bits()
    b.ue(0)
    b.ue(5)  # P, every slice of the picture
    b.ue(0)
    b.u(4, 1)  # frame_num: every P picture follows the IDR picture, the only reference
    b.u(4, 2 * n)  # pic_order_cnt_lsb
    b.u(1, 0)  # num_ref_idx_active_override_flag
    b.u(1, 0)  # ref_pic_list_modification_flag_l0
    # pred_weight_table: explicit weights on some pictures, the defaults on others.
    luma_denom, chroma_denom = rng.randint(0, 7), rng.randint(0, 7)
    b.ue(luma_denom)
    if cf != 0:
        b.ue(chroma_denom)
    explicit = n % 2 == 0

    def weight(denom):
        return min(max(rng.randint(-20, 40) + (1 << denom), -128), 127)

    b.u(1, 1 if explicit else 0)
    if explicit:
        b.se(weight(luma_denom))
        b.se(rng.randint(-30, 30))
    if cf != 0:
        b.u(1, 1 if explicit else 0)
        if explicit:
            for _ in range(2):
                b.se(weight(chroma_denom))
                b.se(rng.randint(-30, 30))
    b.se(rng.randint(-4, 4))  # slice_qp_delta
    b.ue(0)
    b.se(rng.randint(-2, 6))
    b.se(rng.randint(-2, 6))

    field = motion_field()
    skip_run = 0
    for my in range(H_MBS):
        for mx in range(W_MBS):
            x4, y4 = 4 * mx, 4 * my
            corner = mx == W_MBS - 1 or my == H_MBS - 1
            choose = (lambda bx, by, bw, bh: corner_vector(rng, cf, bx, by, bw, bh)) if corner else \
                (lambda bx, by, bw, bh: random_vector(rng))
            if rng.random() < 0.12 and not (mx == W_MBS - 1 and my == H_MBS - 1):
                field.set(x4, y4, 4, 4, field.skip_vector(x4, y4))
                skip_run += 1
                continue
            b.ue(skip_run)
            skip_run = 0
            shape = rng.choice(["16x16", "16x8", "8x16", "8x8", "8x8"])
            if shape == "8x8":
                subs = [rng.randint(0, 3) for _ in range(4)]
                b.ue(3)  # P_8x8
                for s in subs:
                    b.ue(s)
                for q in range(4):
                    qx, qy = x4 + 2 * (q % 2), y4 + 2 * (q // 2)
                    sw, sh = SUB_SHAPES[subs[q]]
                    for j in range(0, 2, sh):
                        for i in range(0, 2, sw):
                            px, py = qx + i, qy + j
                            mv = choose(4 * px, 4 * py, 4 * sw, 4 * sh)
                            pred = field.predict(px, py, sw, sh, "sub", 0)
                            b.se(mv[0] - pred[0])
                            b.se(mv[1] - pred[1])
                            field.set(px, py, sw, sh, mv)
            else:
                pw, ph = {"16x16": (4, 4), "16x8": (4, 2), "8x16": (2, 4)}[shape]
                b.ue({"16x16": 0, "16x8": 1, "8x16": 2}[shape])
                parts = [(x4, y4)] if shape == "16x16" else \
                    [(x4, y4), (x4, y4 + 2)] if shape == "16x8" else [(x4, y4), (x4 + 2, y4)]
                for k, (px, py) in enumerate(parts):
                    mv = choose(4 * px, 4 * py, 4 * pw, 4 * ph)
                    pred = field.predict(px, py, pw, ph, shape, k)
                    b.se(mv[0] - pred[0])
                    b.se(mv[1] - pred[1])
                    field.set(px, py, pw, ph, mv)
            b.ue(0)  # coded_block_pattern 0 (the inter code number 0 in every chroma format)
    return nal(0, 1, b)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for index, (name, profile, cf, depth, pix_fmt) in enumerate(FORMATS):
        rng = random.Random(1000 + index)
        data = sps(profile, cf, depth) + pps() + idr_picture(rng, cf, depth)
        for n in range(1, P_PICTURES + 1):
            data += p_picture(rng, n, cf, depth)
        stream = os.path.join(here, name + ".264")
        with open(stream, "wb") as f:
            f.write(data)
        out = subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-i", stream, "-f", "framemd5",
                              "-pix_fmt", pix_fmt, "-"], check=True, capture_output=True, text=True).stdout
        md5s = [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]
        if len(md5s) != P_PICTURES + 1:
            raise SystemExit("%s: ffmpeg decoded %d pictures" % (name, len(md5s)))
        with open(os.path.join(here, name + ".md5"), "w") as f:
            f.write("# size %dx%d chroma %d depth %d %d\n" % (16 * W_MBS, 16 * H_MBS, {1: 420, 2: 422, 3: 444}[cf],
                                                            depth, depth))
            for i, m in enumerate(md5s):
                f.write("%d %s\n" % (i, m))


if __name__ == "__main__":
    main()
