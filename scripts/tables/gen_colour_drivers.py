#!/usr/bin/env python3
"""Writes src/colour/cc_driver_table.cpp: the colour converter's driver table.

Every slot (variant, source kind, destination, mode) is named after the driver
that serves it, cc_drv_<source>_to_<destination>_<modes>_<form>; slots of one
mode group share one driver. A driver that is built is defined as an instance
of its design template; the slots of drivers not built yet hold nullptr with
the name as a comment. static_asserts pin the table's shape and a few slots.

Usage: gen_colour_drivers.py [--check]   (--check: fail if the file is stale)
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "src", "colour", "cc_driver_table.cpp")

FORMS = ["plain", "mmx", "mmxext", "sse2"]
VARIANTS = ["CC_VARIANT_PLAIN", "CC_VARIANT_MMX", "CC_VARIANT_MMXEXT", "CC_VARIANT_SSE2"]
DESTS = ["yv12", "yv16", "yv12_swapuv", "uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "vuya",
         "ayuv", "bgra", "r32c", "argb", "bgr3", "r565", "r555", "p210", "p216", "y210", "y216",
         "p010", "p016", "v210", "r24c"]
SINGLE_PLANE_420 = ["uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "bgra", "r32c", "argb", "bgr3",
                    "r565", "r555", "r24c"]
DEEP = ["p210", "p216", "y210", "y216", "p010", "p016", "v210"]

EACH = [[m] for m in range(7)]


def groups(kind, dest):
    """The mode groups of a (source kind, destination): list of (label, modes)."""
    def named(gs):
        return [(lab, ms) for lab, ms in gs]
    if kind == 0:
        if dest in SINGLE_PLANE_420:
            return [("mode%d" % m, [m]) for m in range(7)]
        if dest in ("yv12", "yv12_swapuv"):
            return named([("modes0145", [0, 1, 4, 5]), ("mode2", [2]), ("mode3", [3]), ("mode6", [6])])
        if dest == "ayuv":
            return named([("modes04", [0, 4]), ("modes15", [1, 5]), ("mode2", [2]), ("mode3", [3]),
                          ("mode6", [6])])
        if dest == "vuya":
            return named([("mode0", [0, 4]), ("mode1", [1, 5]), ("mode2", [2]), ("mode3", [3]),
                          ("mode6", [6])])
        return [("allmodes", list(range(7)))]
    if dest in ("yv12", "yv12_swapuv"):
        return named([("modes04", [0, 4]), ("modes125", [1, 2, 5]), ("mode3", [3]), ("mode6", [6])])
    if dest == "yv16":
        return named([("modes012345", [0, 1, 2, 3, 4, 5]), ("mode6", [6])])
    if dest in DEEP:
        return [("allmodes", list(range(7)))]
    return named([("modes0145", [0, 1, 4, 5]), ("mode2", [2]), ("mode3", [3]), ("mode6", [6])])


def design(kind, dest, label, variant):
    """The template instance of a built driver, or None."""
    v = VARIANTS[variant]
    fmt = "fmt_" + dest
    if kind == 0 and dest in ("uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "bgra", "r32c", "argb") \
            and label == "mode0":
        return "&cc_drv_420_progressive<%s, %s>" % (v, fmt)
    if kind == 0 and dest in ("yv12", "yv12_swapuv"):
        swap = "true" if dest == "yv12_swapuv" else "false"
        d = {"modes0145": "copy", "mode6": "field_swap", "mode3": "blend"}.get(label)
        if d:
            return "&cc_drv_420_planar_%s<%s, %s>" % (d, v, swap)
    if kind == 1:
        return design_422(dest, label, v)
    return None


SINGLE_PLANE_422 = ["uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "vuya", "ayuv", "bgra", "r32c", "argb",
                    "bgr3", "r565", "r555", "r24c"]


def design_422(dest, label, v):
    """The template instance of a 4:2:2 driver."""
    fmt = "fmt_" + dest
    if dest in SINGLE_PLANE_422:
        d = {"modes0145": "single_row", "mode6": "field_swap", "mode3": "blend", "mode2": "field_interp"}[label]
        return "&cc_drv_422_%s<%s, %s>" % (d, v, fmt)
    if dest in ("yv12", "yv12_swapuv"):
        swap = "true" if dest == "yv12_swapuv" else "false"
        if label == "mode3":
            return "&cc_drv_422_to_yv12_blend<%s, %s>" % (v, swap)
        h = {"modes04": "pairwise", "modes125": "field_wise", "mode6": "fields_exchanged"}[label]
        return "&cc_drv_422_to_yv12_halving<%s, %s, cc_halving::%s>" % (v, swap, h)
    if dest == "yv16":
        d = {"modes012345": "copy", "mode6": "pair_swap"}[label]
        return "&cc_drv_422_to_yv16_%s<%s>" % (d, v)
    if dest in ("p210", "p216", "p010", "p016"):
        return "&cc_drv_422_to_%sxx<%s, %d>" % (dest[:2], v, 10 if dest[3] == "0" else 16)
    assert dest in ("y210", "y216", "v210"), dest
    return "&cc_drv_422_to_packed_words<%s, %s>" % (v, fmt)


# Slots the 4:2:2 drivers' tables name, pinned to their drivers.
PINS_422 = [(0, 1, 5, 6, "cc_drv_422_to_yuy2_mode6_plain"),
            (3, 1, 22, 6, "cc_drv_422_to_r24c_mode6_sse2"),
            (3, 1, 10, 0, "cc_drv_422_to_r32c_modes0145_sse2"),
            (1, 1, 13, 5, "cc_drv_422_to_r565_modes0145_mmx"),
            (2, 1, 1, 3, "cc_drv_422_to_yv16_modes012345_mmxext"),
            (3, 1, 1, 6, "cc_drv_422_to_yv16_mode6_sse2"),
            (0, 1, 15, 2, "cc_drv_422_to_p210_allmodes_plain"),
            (3, 1, 16, 6, "cc_drv_422_to_p216_allmodes_sse2"),
            (1, 1, 17, 0, "cc_drv_422_to_y210_allmodes_mmx"),
            (2, 1, 21, 4, "cc_drv_422_to_v210_allmodes_mmxext"),
            (0, 1, 9, 3, "cc_drv_422_to_bgra_mode3_plain"),
            (3, 1, 5, 2, "cc_drv_422_to_yuy2_mode2_sse2"),
            (2, 1, 11, 2, "cc_drv_422_to_argb_mode2_mmxext"),
            (1, 1, 0, 4, "cc_drv_422_to_yv12_modes04_mmx"),
            (0, 1, 0, 2, "cc_drv_422_to_yv12_modes125_plain"),
            (3, 1, 2, 6, "cc_drv_422_to_yv12_swapuv_mode6_sse2"),
            (2, 1, 2, 3, "cc_drv_422_to_yv12_swapuv_mode3_mmxext"),
            (3, 1, 19, 5, "cc_drv_422_to_p010_allmodes_sse2"),
            (1, 1, 20, 1, "cc_drv_422_to_p016_allmodes_mmx")]


def generate():
    slots = []      # (slot, name, built)
    defined = []    # (name, instance)
    for variant in range(4):
        for kind in range(2):
            for d, dest in enumerate(DESTS):
                by_mode = {}
                for label, modes in groups(kind, dest):
                    name = "cc_drv_%s_to_%s_%s_%s" % ("420" if kind == 0 else "422", dest, label,
                                                      FORMS[variant])
                    inst = design(kind, dest, label, variant)
                    if inst:
                        defined.append((name, inst))
                    for m in modes:
                        by_mode[m] = (name, inst is not None)
                for m in range(7):
                    slot = variant * 322 + kind * 161 + d * 7 + m
                    slots.append((slot, by_mode[m][0], by_mode[m][1]))
    assert [s[0] for s in slots] == list(range(1288))
    out = []
    out.append("// Generated by scripts/tables/gen_colour_drivers.py; do not edit.")
    out.append("// The colour converter's driver table: slot = variant x 322 + source kind x 161 +")
    out.append("// destination x 7 + mode. Slots of drivers not built yet hold nullptr.")
    out.append('#include "colour/drivers_420_planar/cc_drivers_420_planar.h"')
    out.append('#include "colour/drivers_420_single_plane/cc_drivers_420_single_plane.h"')
    out.append('#include "colour/drivers_422_deep/cc_drivers_422_deep.h"')
    out.append('#include "colour/drivers_422_planar/cc_drivers_422_planar.h"')
    out.append('#include "colour/drivers_422_single_plane/cc_drivers_422_single_plane.h"')
    out.append('#include "colour/conversion_params.h"')
    out.append("")
    out.append("namespace vl::detail {")
    out.append("")
    out.append("namespace {")
    out.append("")
    for name, inst in defined:
        out.append("constexpr picture_driver %s = %s;" % (name, inst))
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("// Declared extern in conversion_params.h; constexpr here so the asserts can read it.")
    out.append("constexpr picture_driver cc_driver_table[cc_driver_slot_count] = {")
    for slot, name, built in slots:
        if built:
            out.append("    /* %4d */ %s," % (slot, name))
        else:
            out.append("    /* %4d */ nullptr,  // %s" % (slot, name))
    out.append("};")
    out.append("")
    out.append("static_assert(sizeof(cc_driver_table) / sizeof(cc_driver_table[0]) == 1288);")
    pins = [(0, 0, 5, 0, "cc_drv_420_to_yuy2_mode0_plain"),
            (3, 0, 3, 0, "cc_drv_420_to_uyvy_mode0_sse2"),
            (2, 0, 11, 0, "cc_drv_420_to_argb_mode0_mmxext"),
            (3, 0, 10, 0, "cc_drv_420_to_r32c_mode0_sse2"),
            (1, 0, 0, 5, "cc_drv_420_to_yv12_modes0145_mmx"),
            (0, 0, 2, 6, "cc_drv_420_to_yv12_swapuv_mode6_plain"),
            (3, 0, 0, 3, "cc_drv_420_to_yv12_mode3_sse2"),
            (3, 1, 7, 4, "cc_drv_422_to_vuya_modes0145_sse2"),
            (0, 1, 6, 1, "cc_drv_422_to_yuy2_clamped_modes0145_plain")]
    for v, k, d, m, name in pins + PINS_422:
        out.append("static_assert(cc_driver_table[cc_driver_slot(%d, %d, %d, %d)] == %s);" % (v, k, d, m, name))
    out.append("static_assert(cc_driver_slot(3, 0, 5, 4) == 1005 && cc_driver_table[1005] == nullptr);  "
               "// cc_drv_420_to_yuy2_mode4_sse2, not built")
    out.append("static_assert(cc_driver_table[35] == cc_drv_420_to_yuy2_mode0_plain);")
    out.append("// Slots of one mode group share one driver.")
    for v, k, d, a, b in [(3, 1, 5, 0, 5), (1, 1, 8, 1, 4), (0, 0, 0, 0, 4), (2, 0, 2, 1, 5)]:
        out.append("static_assert(cc_driver_table[cc_driver_slot(%d, %d, %d, %d)] == "
                   "cc_driver_table[cc_driver_slot(%d, %d, %d, %d)]);" % (v, k, d, a, v, k, d, b))
    out.append("")
    out.append("}  // namespace vl::detail")
    return "\n".join(out) + "\n"


def main():
    text = generate()
    if "--check" in sys.argv[1:]:
        try:
            with open(OUT) as f:
                old = f.read()
        except OSError:
            old = None
        if old != text:
            print("stale: %s (run %s)" % (OUT, sys.argv[0]))
            return 1
        return 0
    with open(OUT, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
