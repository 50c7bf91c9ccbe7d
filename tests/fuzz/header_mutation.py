"""Header-aware damage for the mutation driver: a sequence or picture
parameter set is read into its fields, one or a few fields get another value
(often an edge: 0, the largest the syntax allows, one past), and the set is
written again with emulation prevention, the bits behind the last field read
kept as they were. Slices then meet a picture size, entropy coder, field
coding, chroma format, bit depth or reference count they were not made for."""
import random

HIGH_PROFILES = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}


class bits_in:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3] if (self.pos >> 3) < len(self.data) else 0
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
            if zeros > 32:
                raise ValueError("ue")
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def rest(self):
        out = []
        while self.pos < len(self.data) * 8:
            out.append(self.u(1))
        return out


class bits_out:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        v &= (1 << n) - 1 if n < 64 else (1 << 64) - 1
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, v):
        v = max(0, v) + 1
        n = v.bit_length()
        self.u(n - 1, 0)
        self.u(n, v)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def unescape(p):
    out, zeros = bytearray(), 0
    for b in p:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(p):
    out, zeros = bytearray(), 0
    for b in p:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


# Each field: (name, kind), kind 'u<n>', 'ue', 'se'; groups appear only when
# the values read so far call for them.
def read_sps(r):
    f = []
    f.append(("profile_idc", "u8", r.u(8)))
    f.append(("constraints", "u8", r.u(8)))
    f.append(("level_idc", "u8", r.u(8)))
    f.append(("sps_id", "ue", r.ue()))
    if f[0][2] in HIGH_PROFILES:
        cf = r.ue()
        f.append(("chroma_format_idc", "ue", cf))
        if cf == 3:
            f.append(("separate_colour_plane", "u1", r.u(1)))
        f.append(("bit_depth_luma_minus8", "ue", r.ue()))
        f.append(("bit_depth_chroma_minus8", "ue", r.ue()))
        f.append(("qpprime_y_zero_bypass", "u1", r.u(1)))
        present = r.u(1)
        f.append(("seq_scaling_matrix_present", "u1", present))
        if present:
            start = r.pos
            for i in range(12 if cf == 3 else 8):
                if r.u(1):
                    last = next_scale = 8
                    for _ in range(16 if i < 6 else 64):
                        if next_scale != 0:
                            next_scale = (last + r.se() + 256) % 256
                        last = next_scale if next_scale != 0 else last
            end = r.pos
            r.pos = start
            f.append(("scaling_lists", "raw", [r.u(1) for _ in range(end - start)]))
    f.append(("log2_max_frame_num_minus4", "ue", r.ue()))
    poc = r.ue()
    f.append(("pic_order_cnt_type", "ue", poc))
    if poc == 0:
        f.append(("log2_max_poc_lsb_minus4", "ue", r.ue()))
    elif poc == 1:
        f.append(("delta_pic_order_always_zero", "u1", r.u(1)))
        f.append(("offset_for_non_ref_pic", "se", r.se()))
        f.append(("offset_for_top_to_bottom", "se", r.se()))
        n = r.ue()
        f.append(("num_ref_frames_in_poc_cycle", "ue", n))
        if n > 255:
            return f, None
        for i in range(n):
            f.append((f"offset_for_ref_frame_{i}", "se", r.se()))
    f.append(("max_num_ref_frames", "ue", r.ue()))
    f.append(("gaps_in_frame_num_allowed", "u1", r.u(1)))
    f.append(("pic_width_in_mbs_minus1", "ue", r.ue()))
    f.append(("pic_height_in_map_units_minus1", "ue", r.ue()))
    fmo = r.u(1)
    f.append(("frame_mbs_only", "u1", fmo))
    if not fmo:
        f.append(("mb_adaptive_frame_field", "u1", r.u(1)))
    f.append(("direct_8x8_inference", "u1", r.u(1)))
    crop = r.u(1)
    f.append(("frame_cropping", "u1", crop))
    if crop:
        for side in ("left", "right", "top", "bottom"):
            f.append((f"crop_{side}", "ue", r.ue()))
    return f, r.rest()


def read_pps(r):
    f = [("pps_id", "ue", r.ue()), ("sps_id", "ue", r.ue()), ("entropy_coding_mode", "u1", r.u(1)),
         ("bottom_field_pic_order", "u1", r.u(1))]
    groups = r.ue()
    f.append(("num_slice_groups_minus1", "ue", groups))
    if groups > 7:
        return f, None
    if groups > 0:
        map_type = r.ue()
        f.append(("slice_group_map_type", "ue", map_type))
        if map_type == 0:
            f += [(f"run_length_minus1_{i}", "ue", r.ue()) for i in range(groups + 1)]
        elif map_type == 2:
            for i in range(groups):
                f += [(f"top_left_{i}", "ue", r.ue()), (f"bottom_right_{i}", "ue", r.ue())]
        elif map_type in (3, 4, 5):
            f += [("slice_group_change_direction", "u1", r.u(1)), ("slice_group_change_rate_minus1", "ue", r.ue())]
        elif map_type == 6:
            units = r.ue()
            if units > 65535:
                return f, None
            n = groups.bit_length()
            f.append(("pic_size_in_map_units_minus1", "ue", units))
            f.append(("slice_group_ids", "raw", [r.u(1) for _ in range((units + 1) * n)]))
    f += [("num_ref_idx_l0_default_minus1", "ue", r.ue()), ("num_ref_idx_l1_default_minus1", "ue", r.ue()),
          ("weighted_pred", "u1", r.u(1)), ("weighted_bipred_idc", "u2", r.u(2)),
          ("pic_init_qp_minus26", "se", r.se()), ("pic_init_qs_minus26", "se", r.se()),
          ("chroma_qp_index_offset", "se", r.se()), ("deblocking_filter_control", "u1", r.u(1)),
          ("constrained_intra_pred", "u1", r.u(1)), ("redundant_pic_cnt_present", "u1", r.u(1))]
    return f, r.rest()


def write(fields, rest):
    w = bits_out()
    for _, kind, v in fields:
        if kind == "raw":
            w.bits += v
        elif kind == "ue":
            w.ue(v)
        elif kind == "se":
            w.se(v)
        else:
            w.u(int(kind[1:]), v)
    w.bits += rest
    return w.bytes()


def new_value(rng, kind, v):
    if kind.startswith("u") and kind != "ue":
        n = int(kind[1:])
        return rng.choice([v ^ 1, 0, (1 << n) - 1, rng.randrange(1 << n)])
    edges = [0, 1, 2, v + 1, v - 1, v * 2, v * 16, 15, 16, 31, 32, 63, 64, 255, 256, 1023, 65535, 1 << 20,
             (1 << 31) - 1, (1 << 32) - 2]
    x = rng.choice(edges)
    if kind == "se":
        x = rng.choice([x, -x, -(1 << 31), (1 << 31) - 1])
    return x if kind == "se" else max(0, x)


def mutate_set(rng, unit):
    """`unit` is one NAL unit without its start code (header byte first)."""
    kind = unit[0] & 0x1F
    rbsp = unescape(unit[1:])
    try:
        fields, rest = (read_sps if kind == 7 else read_pps)(bits_in(rbsp))
    except (ValueError, IndexError):
        return None
    if rest is None:
        rest = []  # a cut set: what follows the last field read is lost
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        i = rng.randrange(len(fields))
        name, k, v = fields[i]
        if k == "raw":
            continue
        if name.endswith("_id") and rng.random() < 0.8:
            continue
        fields[i] = (name, k, new_value(rng, k, v))
    fix_groups(rng, fields)
    return bytes([unit[0]]) + escape(write(fields, rest))


def slice_group_fields(rng, groups, map_type, map_units):
    """The slice group syntax of a set with groups + 1 slice groups."""
    f = [("num_slice_groups_minus1", "ue", groups), ("slice_group_map_type", "ue", map_type)]
    if map_type == 0:
        f += [(f"run_length_minus1_{i}", "ue", rng.choice([0, 1, 3, 10, map_units // 3])) for i in range(groups + 1)]
    elif map_type == 2:
        for i in range(groups):
            a, b = sorted(rng.randrange(map_units) for _ in range(2))
            f += [(f"top_left_{i}", "ue", a), (f"bottom_right_{i}", "ue", b)]
    elif map_type in (3, 4, 5):
        f += [("slice_group_change_direction", "u1", rng.randrange(2)),
              ("slice_group_change_rate_minus1", "ue", rng.choice([0, 1, 7, map_units // 2]))]
    elif map_type == 6:
        n = groups.bit_length()
        ids = []
        for _ in range(map_units):
            g = rng.randrange(groups + 1)
            ids += [(g >> (n - 1 - k)) & 1 for k in range(n)]
        f += [("pic_size_in_map_units_minus1", "ue", map_units - 1), ("slice_group_ids", "raw", ids)]
    return f


def with_slice_groups(rng, pps_unit, groups, map_type, map_units):
    """`pps_unit` (header byte first) with its slice group syntax replaced."""
    fields, rest = read_pps(bits_in(unescape(pps_unit[1:])))
    if rest is None:
        return None
    i = [n for n, _, _ in fields].index("num_slice_groups_minus1")
    j = [n for n, _, _ in fields].index("num_ref_idx_l0_default_minus1")
    fields[i:j] = slice_group_fields(rng, groups, map_type, map_units)
    return bytes([pps_unit[0]]) + escape(write(fields, rest))


def with_field(unit, name, value):
    """`unit` (a set, header byte first) with one field set, or None."""
    fields, rest = (read_sps if unit[0] & 0x1F == 7 else read_pps)(bits_in(unescape(unit[1:])))
    names = [n for n, _, _ in fields]
    if rest is None or name not in names:
        return None
    i = names.index(name)
    fields[i] = (name, fields[i][1], value)
    return bytes([unit[0]]) + escape(write(fields, rest))


def fix_groups(rng, fields):
    """Adds or drops the fields a changed flag or type calls for."""
    names = [n for n, _, _ in fields]
    value = dict((n, v) for n, _, v in fields)

    def place(after, extra, present):
        have = [n for n, _, _ in extra if n in names]
        if present and not have and after in names:
            i = names.index(after) + 1
            fields[i:i] = extra
        elif not present and have:
            fields[:] = [f for f in fields if f[0] not in have]
        names[:] = [n for n, _, _ in fields]

    if "frame_mbs_only" in value:
        place("frame_mbs_only", [("mb_adaptive_frame_field", "u1", rng.randrange(2))], value["frame_mbs_only"] == 0)
    if "frame_cropping" in value:
        place("frame_cropping", [(f"crop_{s}", "ue", rng.choice([0, 1, 4, 300])) for s in
                                 ("left", "right", "top", "bottom")], value["frame_cropping"] == 1)
    if "pic_order_cnt_type" in value and value["pic_order_cnt_type"] in (0, 2):
        place("pic_order_cnt_type", [("log2_max_poc_lsb_minus4", "ue", rng.choice([0, 4, 12]))],
              value["pic_order_cnt_type"] == 0)
