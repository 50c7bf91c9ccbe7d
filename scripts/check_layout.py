#!/usr/bin/env python3
"""Checks the library's source tree against its layering (src/README.md).

Include graph: every `#include "folder/..."` in src/ must point into the file's
own folder or into a folder its layer may use:

    api -> decoder -> slice -> macroblock -> kernels -> platform

with syntax (the parsed headers) usable by every layer above platform, and
colour and hwaccel beside the decoder (they use platform, kernels and syntax;
the decoder and the api use them). The public header may be included
anywhere. Inside kernels a family folder (recon, interp, deblock) includes
only itself and the files directly in kernels/.

Inside macroblock the files directly in macroblock/ (the slice loop and the
state its concerns share: slice_worker, macroblock_record, the neighbour
caches) may include every concern folder; a concern folder includes itself,
the files directly in macroblock/ and the concern folders below it, one way:

    entropy -> motion;  recon -> motion;  export -> entropy;  deblock (none)

File names: every .cpp has a header of its own name in its folder, unless it
is generated (its first line says so), a kernel form or kernel table
(`X_plain.cpp`, `X_mmx.cpp`, `X_sse2.cpp`, `X_table.cpp`, also `X_8x8_plain.cpp`
and the like) of a header `X.h` in its folder, or a part of a header `X.h` in
its folder whose declarations it defines: named `X_part.cpp` and including
`X.h` first (a small header folded into its neighbour leaves such a part, e.g.
motion/inter_block_pred_fetch.cpp of motion/inter_block_pred.h).

Prints every violation and exits 1 when there is one; `--graph` also prints
the include counts between folders (macroblock's concern folders apart);
`--src DIR` checks the tree at DIR.
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"  # --src DIR checks another tree (the checker's own test)
PUBLIC_HEADER = "vl_hb_dec_avc.h"

# Folders each folder may include besides itself.
ALLOWED = {
    "platform": set(),
    "syntax": {"platform"},
    "kernels": {"platform", "syntax"},
    "macroblock": {"kernels", "platform", "syntax"},
    "slice": {"macroblock", "kernels", "platform", "syntax"},
    "decoder": {"slice", "macroblock", "kernels", "platform", "syntax", "colour", "hwaccel"},
    "colour": {"kernels", "platform", "syntax"},
    "hwaccel": {"kernels", "platform", "syntax"},
    "api": {"decoder", "slice", "macroblock", "kernels", "platform", "syntax", "colour", "hwaccel"},
}
KERNEL_FAMILIES = {"recon", "interp", "deblock"}
# Concern folders of macroblock/ and the concern folders each may include
# besides itself; all of them may include the files directly in macroblock/,
# and those files every concern folder.
MACROBLOCK_PARTS = {
    "entropy": {"motion"},
    "motion": set(),
    "recon": {"motion"},
    "deblock": set(),
    "export": {"entropy"},
}
FORM = re.compile(r".*_(plain|mmx|sse2|table)\.cpp$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in (".h", ".cpp", ".c") and path.is_file():
            yield path


def folder_of(rel):
    return rel.parts[0] if len(rel.parts) > 1 else ""


def macroblock_part(parts):
    """The concern folder of a path below macroblock/ ("" directly in it)."""
    return parts[1] if len(parts) > 2 else ""


def check_macroblock_parts(rel, target, parts):
    """Errors of an include from macroblock/ into macroblock/."""
    own, to = macroblock_part(rel.parts), macroblock_part(parts)
    if to and to not in MACROBLOCK_PARTS:
        return [f"{rel}: includes \"{target}\" from unknown macroblock folder {to}"]
    if own in MACROBLOCK_PARTS and to and to != own and to not in MACROBLOCK_PARTS[own]:
        return [f"{rel}: includes \"{target}\" (macroblock/{own} may not use macroblock/{to})"]
    return []


def graph_node(parts):
    if parts[0] == "macroblock" and macroblock_part(parts):
        return "macroblock/" + parts[1]
    return parts[0]


def check_includes(graph):
    errors = []
    for path in sources():
        rel = path.relative_to(SRC)
        own = folder_of(rel)
        part = macroblock_part(rel.parts) if own == "macroblock" else ""
        if part and part not in MACROBLOCK_PARTS:
            errors.append(f"{rel}: lies in unknown macroblock folder {part}")
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            if target == PUBLIC_HEADER:
                continue
            parts = pathlib.PurePosixPath(target).parts
            if len(parts) < 2:
                errors.append(f"{rel}: includes \"{target}\" without its folder")
                continue
            to = parts[0]
            if to not in ALLOWED:
                errors.append(f"{rel}: includes \"{target}\" from unknown folder {to}")
                continue
            graph[(graph_node(rel.parts) if own else own, graph_node(parts))] += 1
            if to != own and to not in ALLOWED.get(own, set()):
                errors.append(f"{rel}: includes \"{target}\" ({own} may not use {to})")
            if own == to == "kernels" and len(rel.parts) > 2 and len(parts) > 2:
                if rel.parts[1] in KERNEL_FAMILIES and parts[1] != rel.parts[1]:
                    errors.append(f"{rel}: includes \"{target}\" (a kernel family uses only itself)")
            if own == to == "macroblock":
                errors += check_macroblock_parts(rel, target, parts)
            if not (SRC / target).is_file():
                errors.append(f"{rel}: includes \"{target}\", which does not exist")
    return errors


def is_part(path, rel):
    """A part `X_part.cpp` of the header `X.h` in its folder, which it includes first."""
    first = INCLUDE.search(path.read_text(errors="replace"))
    if not first:
        return False
    header = pathlib.PurePosixPath(first.group(1))
    if header.parent != pathlib.PurePosixPath(*rel.parts[:-1]) or header.suffix != ".h":
        return False
    return path.stem.startswith(header.stem + "_") and (SRC / header).is_file()


def check_names():
    errors = []
    for path in sources():
        if path.suffix != ".cpp":
            continue
        rel = path.relative_to(SRC)
        if path.with_suffix(".h").is_file():
            continue
        with path.open(errors="replace") as f:
            if "Generated by" in f.readline():
                continue
        if is_part(path, rel):
            continue
        if FORM.match(path.name):
            if any(path.name.startswith(h.stem + "_") for h in path.parent.glob("*.h")):
                continue
            errors.append(f"{rel}: a kernel form or table whose name starts with no header's name")
            continue
        errors.append(f"{rel}: has no header of its own name")
    return errors


def check_parts_one_way():
    """The concern folders' rules themselves: no folder reaches itself through others."""
    def reaches(start, goal, seen):
        return any(n == goal or (n not in seen and reaches(n, goal, seen | {n}))
                   for n in MACROBLOCK_PARTS.get(start, ()))
    return [f"MACROBLOCK_PARTS: macroblock/{p} reaches itself" for p in MACROBLOCK_PARTS if reaches(p, p, {p})]


def main():
    global SRC
    if "--src" in sys.argv[1:]:
        SRC = pathlib.Path(sys.argv[sys.argv.index("--src") + 1]).resolve()
    graph = collections.Counter()
    errors = check_parts_one_way() + check_includes(graph) + check_names()
    if "--graph" in sys.argv[1:]:
        print("includes between folders (from -> to: count):")
        for (a, b), n in sorted(graph.items()):
            if a != b:
                print(f"  {a} -> {b}: {n}")
    for e in errors:
        print(e)
    if errors:
        print(f"layout check: {len(errors)} violation(s)")
        return 1
    print("layout check: include graph and file names follow src/README.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
