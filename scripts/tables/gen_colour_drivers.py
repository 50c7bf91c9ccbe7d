#!/usr/bin/env python3
"""Writes src/colour/cc_driver_table.cpp, the colour converter's driver table,
and src/colour/cc_driver_instances_<form>.cpp, the drivers of each variant.

Every slot (variant, source kind, destination, mode) is named after the driver
that serves it, cc_drv_<source>_to_<destination>_<modes>_<form>; slots of one
mode group share one driver, an instance of its design template. static_asserts
pin the table's shape, that no slot is empty, and a few slots.

Usage: gen_colour_drivers.py [--check]   (--check: fail if a file is stale)
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "src", "colour", "cc_driver_table.cpp")
INCLUDES = ['#include "colour/drivers_420_high_depth/cc_drivers_420_high_depth.h"',
            '#include "colour/drivers_420_planar/cc_drivers_420_planar.h"',
            '#include "colour/drivers_420_single_plane/cc_drivers_420_single_plane.h"',
            '#include "colour/drivers_422_deep/cc_drivers_422_deep.h"',
            '#include "colour/drivers_422_planar/cc_drivers_422_planar.h"',
            '#include "colour/drivers_422_single_plane/cc_drivers_422_single_plane.h"',
            '#include "colour/conversion_params.h"']


def instances_path(form):
    return os.path.join(ROOT, "src", "colour", "cc_driver_instances_%s.cpp" % form)

FORMS = ["plain", "mmx", "mmxext", "sse2"]
VARIANTS = ["CC_VARIANT_PLAIN", "CC_VARIANT_MMX", "CC_VARIANT_MMXEXT", "CC_VARIANT_SSE2"]
DESTS = ["yv12", "yv16", "yv12_swapuv", "uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "vuya",
         "ayuv", "bgra", "r32c", "argb", "bgr3", "r565", "r555", "p210", "p216", "y210", "y216",
         "p010", "p016", "v210", "r24c"]
SINGLE_PLANE_420 = ["uyvy", "uyvy_clamped", "yuy2", "yuy2_clamped", "bgra", "r32c", "argb", "bgr3",
                    "r565", "r555", "r24c"]
DEEP = ["p210", "p216", "y210", "y216", "p010", "p016", "v210"]

KINDS = ["CC_SOURCE_420", "CC_SOURCE_422"]
MODES = ["CC_MODE_PROGRESSIVE", "CC_MODE_INTERLACED", "CC_MODE_FIELD_INTERP", "CC_MODE_BLEND",
         "CC_MODE_CHROMA_FILTER", "CC_MODE_CHROMA_FILTER_INTERLACED", "CC_MODE_FIELD_SWAP"]
PINNED_420 = [35, 999, 1014, 730, 800, 1052, 1059, 1066, 1122, 731, 801, 1053, 1060, 1067, 1123, 2, 324, 646, 968,
              16, 982, 49, 53, 56, 60, 1022]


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


MODE_OF = {"mode%d" % m: m for m in range(7)}
MODE_OF.update({"modes04": 0, "modes15": 1})
HIGH_DEPTH = {"p210": "cc_drv_420_semi_planar<%s, 10, true>", "p216": "cc_drv_420_semi_planar<%s, 16, true>",
              "p010": "cc_drv_420_semi_planar<%s, 10, false>", "p016": "cc_drv_420_semi_planar<%s, 16, false>"}


def design_420(dest, label, v):
    """The template instance of a 4:2:0 driver, or None."""
    fmt = "fmt_" + dest
    if dest in SINGLE_PLANE_420 or dest in ("ayuv", "vuya"):
        m = MODE_OF[label]
        if m == 0:
            return "&cc_drv_420_progressive<%s, %s>" % (v, fmt)
        return "&cc_drv_420_single_plane<%s, %s, %s>" % (v, fmt, MODES[m])
    if dest in ("yv12", "yv12_swapuv"):
        swap = "true" if dest == "yv12_swapuv" else "false"
        d = {"modes0145": "copy", "mode2": "field_interp", "mode6": "field_swap", "mode3": "blend"}[label]
        return "&cc_drv_420_planar_%s<%s, %s>" % (d, v, swap)
    if dest == "yv16":
        return "&cc_drv_420_to_planar_422<%s>" % v
    if dest in HIGH_DEPTH:
        return "&" + HIGH_DEPTH[dest] % v
    if dest in ("y210", "y216", "v210"):
        return "&cc_drv_420_packed_high_depth<%s, %s>" % (v, fmt)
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


def design(kind, dest, label, variant):
    """The template instance of a built driver, or None."""
    v = VARIANTS[variant]
    return design_420(dest, label, v) if kind == 0 else design_422(dest, label, v)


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
    out.append("// destination x 7 + mode; every slot holds a driver. The drivers are")
    out.append("// instantiated once per variant in cc_driver_instances_<form>.cpp.")
    out.extend(INCLUDES)
    out.append("")
    out.append("namespace vl::detail {")
    out.append("")
    for name, inst in defined:
        out.append("extern template void %s(const conversion_params*);" % inst[1:])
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
    missing = [name for slot, name, built in slots if not built]
    assert not missing, "slots without a driver: %s" % missing[:4]
    for slot, name, built in slots:
        out.append("    /* %4d */ %s," % (slot, name))
    out.append("};")
    out.append("")
    out.append("static_assert(sizeof(cc_driver_table) / sizeof(cc_driver_table[0]) == 1288);")
    out.append("// No slot is empty. (GCC cannot test a function's address against null at")
    out.append("// compile time under -fsanitize=null, which the sanitizer build pairs with the")
    out.append("// address sanitizer; the generator refuses an empty slot as well.)")
    out.append("#if !defined(__SANITIZE_ADDRESS__)")
    out.append("constexpr bool cc_every_slot_holds_a_driver() {")
    out.append("  for (picture_driver d : cc_driver_table)")
    out.append("    if (d == nullptr) return false;")
    out.append("  return true;")
    out.append("}")
    out.append("static_assert(cc_every_slot_holds_a_driver());")
    out.append("#endif")
    pins = [(0, 0, 5, 0, "cc_drv_420_to_yuy2_mode0_plain"),
            (3, 0, 3, 0, "cc_drv_420_to_uyvy_mode0_sse2"),
            (2, 0, 11, 0, "cc_drv_420_to_argb_mode0_mmxext"),
            (3, 0, 10, 0, "cc_drv_420_to_r32c_mode0_sse2"),
            (1, 0, 0, 5, "cc_drv_420_to_yv12_modes0145_mmx"),
            (0, 0, 2, 6, "cc_drv_420_to_yv12_swapuv_mode6_plain"),
            (3, 0, 0, 3, "cc_drv_420_to_yv12_mode3_sse2"),
            (3, 1, 7, 4, "cc_drv_422_to_vuya_modes0145_sse2"),
            (0, 1, 6, 1, "cc_drv_422_to_yuy2_clamped_modes0145_plain")]
    def slot_of(v, k, d, m):
        return "cc_driver_slot(%s, %s, fmt_%s, %s)" % (VARIANTS[v], KINDS[k], DESTS[d], MODES[m])
    for v, k, d, m, name in pins + PINS_422:
        out.append("static_assert(cc_driver_table[%s] == %s);" % (slot_of(v, k, d, m), name))
    out.append("static_assert(cc_driver_table[35] == cc_drv_420_to_yuy2_mode0_plain);")
    name_of = {slot: name for slot, name, built in slots if built}
    out.append("// Slots the published tables quote.")
    for slot in PINNED_420:
        out.append("static_assert(cc_driver_table[%d] == %s);" % (slot, name_of[slot]))
    out.append("// Slots of one mode group share one driver.")
    for v, k, d, a, b in [(3, 1, 5, 0, 5), (1, 1, 8, 1, 4), (0, 0, 0, 0, 4), (2, 0, 2, 1, 5)]:
        out.append("static_assert(cc_driver_table[%s] ==" % slot_of(v, k, d, a))
        out.append("              cc_driver_table[%s]);" % slot_of(v, k, d, b))
    out.append("")
    out.append("}  // namespace vl::detail")
    files = [(OUT, "\n".join(out) + "\n")]
    for variant, form in enumerate(FORMS):
        inst_out = ["// Generated by scripts/tables/gen_colour_drivers.py; do not edit.",
                    "// The %s drivers of the colour converter's driver table." % form]
        inst_out.extend(INCLUDES)
        inst_out += ["", "namespace vl::detail {", ""]
        for name, inst in defined:
            if name.endswith("_" + form):
                inst_out.append("template void %s(const conversion_params*);" % inst[1:])
        inst_out += ["", "}  // namespace vl::detail"]
        files.append((instances_path(form), "\n".join(inst_out) + "\n"))
    return files


def main():
    stale = 0
    for path, text in generate():
        if "--check" in sys.argv[1:]:
            try:
                with open(path) as f:
                    old = f.read()
            except OSError:
                old = None
            if old != text:
                print("stale: %s (run %s)" % (path, sys.argv[0]))
                stale = 1
            continue
        with open(path, "w") as f:
            f.write(text)
    return stale


if __name__ == "__main__":
    sys.exit(main())
