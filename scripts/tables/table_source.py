"""Shared helpers of the table generators: finding the H.264 table data,
reading its rows, and writing or checking a generated file."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SKIP = 77  # CTest SKIP_RETURN_CODE when the data is not on this machine


def data_dir():
    env = os.environ.get("VL_H264_TABLES")
    candidates = [Path(env)] if env else []
    candidates += [ROOT.parent / "shared" / "h264-tables", ROOT.parent.parent / "shared" / "h264-tables"]
    for c in candidates:
        if (c / "README.md").exists():
            return c
    return None


def rows(path):
    """Data rows of a table file: '#' lines skipped, 'na' read as None."""
    out = []
    for line in Path(path).read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        out.append([None if f == "na" else int(f) if f.lstrip("-").isdigit() else f for f in line.split()])
    return out


def emit(target, text, argv):
    """Writes `text` to `target` (relative to the repository root), or with
    --check answers 1 when the committed file differs."""
    path = ROOT / target
    if "--check" in argv:
        if not path.exists() or path.read_text() != text:
            print(f"{target} is stale: run {Path(argv[0]).name}", file=sys.stderr)
            return 1
        return 0
    path.write_text(text)
    return 0


def format_values(values, per_line=16, indent="    ", fmt=str):
    """Initialiser lines of a C++ array: `per_line` values a line, each followed by a comma."""
    return "\n".join(indent + ", ".join(fmt(v) for v in values[i:i + per_line]) + ","
                     for i in range(0, len(values), per_line))
