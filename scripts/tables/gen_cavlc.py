#!/usr/bin/env python3
"""Generates src/macroblock/entropy/cavlc_tables.cpp from the H.264 table data: the
coeff_token (Table 9-5), total_zeros (Tables 9-7, 9-8, 9-9) and run_before
(Table 9-10) code tables, packed as the one- and two-level lookup tables of
cavlc_tables.h.

Every code set is checked to be prefix-free, and every packed table to decode
each code of its set, and nothing else, before anything is written.

Usage: gen_cavlc.py [--check]   (data from $VL_H264_TABLES or ../shared/h264-tables)
"""
import sys

from table_source import SKIP, data_dir, emit, format_values, rows

TARGET = "src/macroblock/entropy/cavlc_tables.cpp"
INVALID = 0xFFFF


def codes_of(path, key_columns):
    """{key: [(code string, value row)]}; the last two columns are length and code."""
    sets = {}
    for r in rows(path):
        length = r[-2]
        code = str(r[-1]).zfill(length)
        assert len(code) == length and set(code) <= {"0", "1"}, r
        sets.setdefault(tuple(r[:key_columns]), []).append((code, r[key_columns:-2]))
    return sets


def check_prefix_free(codes, name):
    words = sorted(c for c, _ in codes)
    assert len(set(words)) == len(words), f"{name}: duplicate code"
    for a, b in zip(words, words[1:]):
        assert not b.startswith(a), f"{name}: {a} is a prefix of {b}"


def leading_zeros(code):
    return len(code) - len(code.lstrip("0"))


def pack(codes, two_level, max_zeros, index_bits, name):
    """The entry array of one table; entry = bits still to consume << 8 | value."""
    rows_ = max_zeros + 1 if two_level else 1
    table = [INVALID] * (rows_ << index_bits)
    for code, value in codes:
        assert 0 <= value <= 255
        if two_level:
            z = min(leading_zeros(code), max_zeros)
            rest = code[z:]
        else:
            z, rest = 0, code
        assert len(rest) <= index_bits, f"{name}: {code} does not fit the form"
        base = (z << index_bits) + (int(rest, 2) << (index_bits - len(rest)) if rest else 0)
        for i in range(1 << (index_bits - len(rest))):
            assert table[base + i] == INVALID, f"{name}: {code} overlaps"
            table[base + i] = len(rest) << 8 | value
    return table


def decode(table, two_level, max_zeros, index_bits, bits):
    """The packed lookup on a bit string (long enough): (value, consumed) or None."""
    z = 0
    if two_level:
        z = min(leading_zeros(bits), max_zeros)
    e = table[(z << index_bits) + int(bits[z:z + index_bits], 2)]
    if e == INVALID:
        return None
    return e & 0xFF, z + (e >> 8)


def verify(table, form, codes, name):
    """Every code decodes to its value whatever follows it, and every reachable
    entry answers the code its bit pattern starts with, or nothing when no code
    starts it."""
    two_level, max_zeros, index_bits = form
    longest = max(len(c) for c, _ in codes) + index_bits
    for code, value in codes:
        for tail in ("0" * longest, "1" * longest):
            assert decode(table, *form, code + tail) == (value, len(code)), f"{name}: {code}"
    for z in range(max_zeros + 1 if two_level else 1):
        for i in range(1 << index_bits):
            index = format(i, f"0{index_bits}b")
            if two_level and z < max_zeros and index[0] == "0":
                continue  # such a pattern has more than z leading zeros
            bits = "0" * z + index + "0" * longest
            starts = [(v, len(c)) for c, v in codes if bits.startswith(c)]
            assert len(starts) <= 1
            assert decode(table, *form, bits) == (starts[0] if starts else None), f"{name}: {bits[:z + index_bits]}"


class emitter:
    def __init__(self):
        self.arrays = []

    def table(self, cname, codes, form, name):
        check_prefix_free(codes, name)
        entries = pack(codes, *form, name)
        verify(entries, form, codes, name)
        values = format_values(entries, 12, fmt=lambda v: f"0x{v:04X}")
        self.arrays.append(f"constexpr vlc_entry {cname}[{len(entries)}] = {{\n{values}\n}};")
        two_level, max_zeros, index_bits = form
        return f"{{{1 if two_level else 0}, {max_zeros}, {index_bits}, {{}}, {cname}}}"


NONE = "{0, 0, 0, {}, nullptr}"

# (two_level, max_zeros, index_bits) of each table.
COEFF_TOKEN_FORMS = {0: (1, 14, 4), 2: (1, 12, 4), 4: (1, 9, 4), 8: (0, 0, 6), -1: (1, 7, 3), -2: (1, 10, 4)}
TOTAL_ZEROS_4X4 = {1: (1, 8, 2), 2: (1, 6, 3), 3: (1, 6, 3), 4: (0, 0, 5), 5: (0, 0, 5), 6: (1, 6, 3),
                   7: (1, 6, 3), 8: (1, 6, 2), 9: (1, 6, 2), 10: (1, 5, 2), 11: (0, 0, 4), 12: (1, 4, 1),
                   13: (0, 0, 3), 14: (0, 0, 2), 15: (0, 0, 1)}
TOTAL_ZEROS_420 = {1: (0, 0, 3), 2: (0, 0, 2), 3: (0, 0, 1)}
TOTAL_ZEROS_422 = {1: (1, 5, 2), 2: (0, 0, 3), 3: (0, 0, 3), 4: (0, 0, 3), 5: (0, 0, 2), 6: (0, 0, 2),
                   7: (0, 0, 1)}
RUN_BEFORE = {1: (0, 0, 1), 2: (0, 0, 2), 3: (0, 0, 2), 4: (0, 0, 3), 5: (0, 0, 3), 6: (0, 0, 3),
              7: (1, 10, 3)}


def main(argv):
    src = data_dir()
    if src is None:
        print("H.264 table data not found; set VL_H264_TABLES", file=sys.stderr)
        return SKIP
    out = emitter()

    tokens = codes_of(src / "cavlc_coeff_token.txt", 1)
    coeff_token = []
    for k, cls in enumerate([0, 2, 4, 8, -1, -2]):
        codes = [(c, t1 << 5 | tc) for c, (t1, tc) in tokens[(cls,)]]
        assert all(t1 <= min(tc, 3) for c, (t1, tc) in tokens[(cls,)])
        coeff_token.append(out.table(f"coeff_token_{k}", codes, COEFF_TOKEN_FORMS[cls], f"coeff_token nC {cls}"))

    zeros = codes_of(src / "cavlc_total_zeros.txt", 2)
    total_zeros = {}
    for block, forms in ((16, TOTAL_ZEROS_4X4), (4, TOTAL_ZEROS_420), (8, TOTAL_ZEROS_422)):
        assert sorted(k[1] for k in zeros if k[0] == block) == sorted(forms)
        descs = [NONE]
        for tc in sorted(forms):
            codes = [(c, v[0]) for c, v in zeros[(block, tc)]]
            assert sorted(v for _, v in codes) == list(range(len(codes)))
            descs.append(out.table(f"total_zeros_{block}_{tc}", codes, forms[tc], f"total_zeros {block}/{tc}"))
        total_zeros[block] = descs

    runs = codes_of(src / "cavlc_run_before.txt", 1)
    run_before = [NONE]
    for zl in sorted(RUN_BEFORE):
        codes = [(c, v[0]) for c, v in runs[(zl,)]]
        run_before.append(out.table(f"run_before_{zl}", codes, RUN_BEFORE[zl], f"run_before {zl}"))

    def desc_list(descs):
        return "\n".join(f"    {d}," for d in descs)

    text = f"""// Generated by scripts/tables/gen_cavlc.py from the H.264 table data; do not edit.
//
// CAVLC code tables: coeff_token (Table 9-5), total_zeros (Tables 9-7, 9-8 and
// 9-9) and run_before (Table 9-10), in the packed lookup form of cavlc_tables.h.
#include "macroblock/entropy/cavlc_tables.h"

namespace vl {{

namespace {{

{chr(10).join(out.arrays)}

}}  // namespace

const vlc_descriptor coeff_token_tables[6] = {{
{desc_list(coeff_token)}
}};

const vlc_descriptor total_zeros_tables_4x4[16] = {{
{desc_list(total_zeros[16])}
}};

const vlc_descriptor total_zeros_tables_420[4] = {{
{desc_list(total_zeros[4])}
}};

const vlc_descriptor total_zeros_tables_422[8] = {{
{desc_list(total_zeros[8])}
}};

const vlc_descriptor run_before_tables[8] = {{
{desc_list(run_before)}
}};

}}  // namespace vl
"""
    return emit(TARGET, text, argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
