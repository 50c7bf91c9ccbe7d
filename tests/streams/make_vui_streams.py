#!/usr/bin/env python3
"""Makes tests/streams/vui_*.264, mono_10bit.264 and their .md5 files.

Small streams of I_PCM macroblocks (CAVLC, no deblocking), written bit by bit
here, whose samples are known exactly, so the .md5 files (in the format of
the conformance corpus) come from the samples themselves. They carry what a
host reads from the headers (VUI sample aspect ratio, timing, chroma
location, picture structure) in each picture structure:

  mono_10bit       High 10, 4:0:0 at 10 bits, frames (no VUI)
  vui_progressive  frames only; aspect_ratio_idc 2 (12:11), chroma location 1,
                   25 frames per second
  vui_fields       field pairs, bottom field first; extended SAR 20:22,
                   no timing
  vui_fields_equal_top, vui_fields_equal_bottom
                   field pairs whose two fields have equal order counts, the
                   top (bottom) field decoded first; video signal type with
                   full (limited) range
  vui_mbaff        MBAFF frames (a field and a frame macroblock pair);
                   aspect_ratio_idc 4 (16:11), chroma location 2,
                   30000/1001 frames per second
  vui_pic_struct   frames of a sequence that may code fields, each with a
                   picture timing SEI message (pic_struct 0, 3, 4, 5, 7)
  narrow_8x16      one macroblock cropped to 8 x 16 (narrower than the colour
                   converter takes)

Run only to remake the committed files; the tests need nothing of this.
"""
import hashlib
import os
import random
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "fixtures"))
from make_ref_fixtures import Bits, nal  # noqa: E402  (the bit writer with emulation prevention)

def sps(profile, cf, depth, frame_mbs_only, mbaff, vui, w_mbs, h_mbs, crop_right):
    b = Bits().u(8, profile).u(8, 0).u(8, 30).ue(0)
    if profile >= 100:
        b.ue(cf)
        b.ue(depth - 8).ue(depth - 8).u(1, 0).u(1, 0)
    b.ue(0)  # log2_max_frame_num_minus4
    b.ue(0).ue(0)  # pic_order_cnt_type 0, log2_max_pic_order_cnt_lsb_minus4 0
    b.ue(1).u(1, 0)  # max_num_ref_frames, gaps
    b.ue(w_mbs - 1)
    b.ue(h_mbs - 1 if frame_mbs_only else h_mbs // 2 - 1)  # map units: macroblock pairs with fields
    b.u(1, frame_mbs_only)
    if not frame_mbs_only:
        b.u(1, mbaff)
    b.u(1, 1)  # direct_8x8_inference_flag
    b.u(1, 1 if crop_right else 0)
    if crop_right:
        b.ue(0).ue(crop_right).ue(0).ue(0)  # in units of two luma columns
    b.u(1, 1 if vui else 0)
    if vui:
        vui(b)
    return nal(3, 7, b)


def vui_fields(aspect=None, chroma_loc=None, timing=None, pic_struct=False, full_range=None):
    """A vui_parameters writer: aspect (idc, sar_w, sar_h), chroma_loc type,
    timing (num_units_in_tick, time_scale), full_range (video_full_range_flag
    of a video signal type; None: none)."""
    def write(b):
        b.u(1, 1 if aspect else 0)
        if aspect:
            b.u(8, aspect[0])
            if aspect[0] == 255:
                b.u(16, aspect[1]).u(16, aspect[2])
        b.u(1, 0)  # overscan_info_present_flag
        b.u(1, 0 if full_range is None else 1)  # video_signal_type_present_flag
        if full_range is not None:
            b.u(3, 5).u(1, full_range).u(1, 0)  # video_format unspecified, no colour description
        b.u(1, 0 if chroma_loc is None else 1)
        if chroma_loc is not None:
            b.ue(chroma_loc).ue(chroma_loc)
        b.u(1, 1 if timing else 0)
        if timing:
            b.u(32, timing[0]).u(32, timing[1]).u(1, 1)
        b.u(1, 0).u(1, 0)  # no NAL or VCL HRD parameters
        b.u(1, 1 if pic_struct else 0)
        b.u(1, 0)  # bitstream_restriction_flag
    return write


def pps():
    # CAVLC, one slice group, deblocking_filter_control_present_flag 1
    b = Bits().ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0)
    return nal(3, 8, b)


def sei_pic_struct(code):
    clock_ts = {0: 1, 1: 1, 2: 1, 3: 2, 4: 2, 5: 3, 6: 3, 7: 2, 8: 3}[code]
    payload = Bits().u(4, code)
    for _ in range(clock_ts):
        payload.u(1, 0)  # clock_timestamp_flag
    if len(payload.bits) % 8:
        payload.u(1, 1)
        payload.bits += [0] * (-len(payload.bits) % 8)
    b = Bits().u(8, 1).u(8, len(payload.bits) // 8)
    b.bits += payload.bits
    return nal(0, 6, b)


def texture(rng, w, h, depth):
    top = (1 << depth) - 1
    return [[rng.randint(0, top) for _ in range(w)] for _ in range(h)]


def pcm_macroblock(b, planes, depth, rows, crows, x0):
    """mb_type I_PCM and the samples of a macroblock of the frame rows `rows`
    (16 luma rows) and `crows` (its chroma rows) at luma column x0."""
    b.ue(25)
    b.bits += [0] * (-len(b.bits) % 8)  # pcm_alignment_zero_bit
    for y in rows:
        for x in range(16):
            b.u(depth, planes[0][y][x0 + x])
    for c in range(1, len(planes)):
        for y in crows:
            for x in range(8):
                b.u(depth, planes[c][y][x0 // 2 + x])


def field_rows(base, parity, n):
    """Rows of one parity of the frame rows from `base` on, n of them."""
    return [base + 2 * i + parity for i in range(n)]


def slice_header(b, idr, slice_type, frame_num, poc_lsb, field=None, frame_mbs_only=True, ref=True):
    b.ue(0).ue(slice_type).ue(0).u(4, frame_num)
    if not frame_mbs_only:
        b.u(1, 0 if field is None else 1)
        if field is not None:
            b.u(1, field)
    if idr:
        b.ue(0)
    b.u(4, poc_lsb)
    if ref:
        if idr:
            b.u(1, 0).u(1, 0)
        else:
            b.u(1, 0)  # adaptive_ref_pic_marking_mode_flag
    b.se(0)  # slice_qp_delta
    b.ue(1)  # disable_deblocking_filter_idc


class stream:
    def __init__(self, profile, cf, depth, frame_mbs_only=True, mbaff=False, vui=None, seed=1, size=(2, 2),
                 crop_right=0):
        self.cf, self.depth = cf, depth
        self.frame_mbs_only, self.mbaff = frame_mbs_only, mbaff
        self.w_mbs, self.h_mbs = size
        self.crop_right = crop_right
        self.rng = random.Random(seed)
        self.data = sps(profile, cf, depth, 1 if frame_mbs_only else 0, 1 if mbaff else 0, vui, self.w_mbs,
                        self.h_mbs, crop_right) + pps()
        self.frames = []

    def new_planes(self):
        w, h = 16 * self.w_mbs, 16 * self.h_mbs
        planes = [texture(self.rng, w, h, self.depth)]
        if self.cf:
            planes += [texture(self.rng, w // 2, h // 2, self.depth) for _ in range(2)]
        self.frames.append(planes)
        return planes

    def frame(self, n, sei=None):
        """A frame picture (MBAFF: pairs alternately field and frame coded)."""
        planes = self.new_planes()
        if sei is not None:
            self.data += sei_pic_struct(sei)
        b = Bits()
        # Only the first frame is a reference: the others follow it with frame_num 1.
        slice_header(b, n == 0, 7, min(n, 1), 2 * n, frame_mbs_only=self.frame_mbs_only, ref=n == 0)
        if not self.mbaff:
            for my in range(self.h_mbs):
                for mx in range(self.w_mbs):
                    pcm_macroblock(b, planes, self.depth, list(range(16 * my, 16 * my + 16)),
                                   list(range(8 * my, 8 * my + 8)), 16 * mx)
        else:
            for pair_row in range(self.h_mbs // 2):
                for mx in range(self.w_mbs):
                    field_pair = mx % 2 == 0
                    b.u(1, 1 if field_pair else 0)  # mb_field_decoding_flag
                    base = 32 * pair_row
                    for bottom in (0, 1):
                        if field_pair:
                            rows, crows = field_rows(base, bottom, 16), field_rows(base // 2, bottom, 8)
                        else:
                            rows = list(range(base + 16 * bottom, base + 16 * bottom + 16))
                            crows = list(range(base // 2 + 8 * bottom, base // 2 + 8 * bottom + 8))
                        pcm_macroblock(b, planes, self.depth, rows, crows, 16 * mx)
        self.data += nal(3 if n == 0 else 0, 5 if n == 0 else 1, b)

    def field_pair(self, n, bottom_first, equal_counts=False):
        planes = self.new_planes()
        for k, parity in enumerate((1, 0) if bottom_first else (0, 1)):
            b = Bits()
            idr = n == 0 and k == 0  # the second field of the IDR frame is a reference I field
            ref = n == 0
            poc_lsb = 4 * n + (0 if equal_counts else k)
            slice_header(b, idr, 7, min(n, 1), poc_lsb, field=parity, frame_mbs_only=False, ref=ref)
            for my in range(self.h_mbs // 2):
                for mx in range(self.w_mbs):
                    pcm_macroblock(b, planes, self.depth, field_rows(32 * my, parity, 16),
                                   field_rows(16 * my, parity, 8), 16 * mx)
            self.data += nal(3 if ref else 0, 5 if idr else 1, b)

    def width(self):
        return 16 * self.w_mbs - 2 * self.crop_right

    def md5_lines(self):
        """The cropped planes of each frame."""
        out = []
        for planes in self.frames:
            m = hashlib.md5()
            for k, plane in enumerate(planes):
                for row in plane:
                    row = row[:self.width() // (2 if k else 1)]
                    if self.depth > 8:
                        m.update(b"".join(v.to_bytes(2, "little") for v in row))
                    else:
                        m.update(bytes(row))
            out.append(m.hexdigest())
        return out


def write(here, name, s):
    with open(os.path.join(here, name + ".264"), "wb") as f:
        f.write(s.data)
    with open(os.path.join(here, name + ".md5"), "w") as f:
        f.write("# size %dx%d chroma %d depth %d %d\n" % (s.width(), 16 * s.h_mbs, {0: 400, 1: 420}[s.cf], s.depth,
                                                        s.depth))
        for i, m in enumerate(s.md5_lines()):
            f.write("%d %s\n" % (i, m))


def main():
    here = os.path.dirname(os.path.abspath(__file__))

    s = stream(110, 0, 10, seed=1)
    for n in range(2):
        s.frame(n)
    write(here, "mono_10bit", s)

    s = stream(77, 1, 8, vui=vui_fields(aspect=(2,), chroma_loc=1, timing=(1, 50)), seed=2)
    for n in range(3):
        s.frame(n)
    write(here, "vui_progressive", s)

    s = stream(77, 1, 8, frame_mbs_only=False, vui=vui_fields(aspect=(255, 20, 22)), seed=3)
    for n in range(2):
        s.field_pair(n, bottom_first=True)
    write(here, "vui_fields", s)

    for name, bottom_first, seed in (("vui_fields_equal_top", False, 7), ("vui_fields_equal_bottom", True, 8)):
        s = stream(77, 1, 8, frame_mbs_only=False, vui=vui_fields(full_range=1 if not bottom_first else 0), seed=seed)
        for n in range(2):
            s.field_pair(n, bottom_first=bottom_first, equal_counts=True)
        write(here, name, s)

    s = stream(77, 1, 8, frame_mbs_only=False, mbaff=True,
               vui=vui_fields(aspect=(4,), chroma_loc=2, timing=(1001, 60000)), seed=4)
    for n in range(2):
        s.frame(n)
    write(here, "vui_mbaff", s)

    s = stream(77, 1, 8, frame_mbs_only=False, vui=vui_fields(pic_struct=True), seed=5)
    for n, code in enumerate((0, 3, 4, 5, 7)):
        s.frame(n, sei=code)
    write(here, "vui_pic_struct", s)

    s = stream(77, 1, 8, seed=6, size=(1, 1), crop_right=4)
    for n in range(2):
        s.frame(n)
    write(here, "narrow_8x16", s)


if __name__ == "__main__":
    main()
