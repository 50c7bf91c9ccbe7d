#!/usr/bin/env python3
"""Makes the header fixtures of the conformance streams from an independent
parser: ffmpeg's trace_headers bitstream filter (Debian's ffmpeg package).

For every stream, tests/fixtures/headers/<stream>.txt lists each sequence
parameter set (S), picture parameter set (P) and slice header (H) in stream
order, one per line:

    <kind> <end bit> <name>=<value> ...

<end bit> is the bit position (from the NAL unit header's first bit, in the
RBSP) behind the last syntax element of the structure: the rbsp_stop_one_bit
of a parameter set, the first bit of slice data (or cabac_alignment_one_bit)
of a slice. Only the members that differ from the previous line of the same
kind are written; a member absent from this structure but present in the
previous one is written as "<key>=". Keys are numbers into the file's legend
line "# keys name0 name1 ...". Names are the standard's, with these forms:
  - scaling lists: sl[i]=v,v,... (values in coded order) or sl[i]=default;
  - HRD members: nal.<name> or vcl.<name>;
  - reference list modification: idc_l0[k], val_l0[k] (abs_diff_pic_num_minus1
    or long_term_pic_num of entry k), and the same for l1;
  - memory management operations: mmco[k], mmco_diff[k], mmco_lt[k].

Usage: make_header_fixtures.py [STREAMS_DIR] [OUT_DIR]
The tests read the fixtures only; they never run ffmpeg.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TITLES = {"Sequence Parameter Set": "S", "Picture Parameter Set": "P", "Slice Header": "H"}
SKIPPED = {"rbsp_stop_one_bit", "rbsp_alignment_zero_bit", "cabac_alignment_one_bit", "forbidden_zero_bit"}
ELEMENT = re.compile(r"^(\d+)\s+(\S+)\s+([01]+)\s+=\s+(-?\d+)$")


def ensure_ffmpeg():
    if shutil.which("ffmpeg"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "ffmpeg"], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def trace(stream):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "trace", "-i", str(stream), "-c:v", "copy",
                          "-bsf:v", "trace_headers", "-f", "null", "-"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True).stderr
    lines = []
    for raw in out.decode("utf-8", "replace").splitlines():
        if raw.startswith("[trace_headers @"):
            lines.append(raw.split("] ", 1)[1] if "] " in raw else "")
    # The demuxer's extradata repeats the first parameter sets: start at the first packet.
    for i, line in enumerate(lines):
        if line.startswith("Packet:"):
            return lines[i:]
    return []


def scaling_values(deltas, size):
    last, nxt, values = 8, 8, []
    for j in range(size):
        if nxt != 0:
            nxt = (last + deltas[j] + 256) % 256 if j < len(deltas) else nxt
            if j == 0 and nxt == 0:
                return "default"
        values.append(nxt if nxt != 0 else last)
        last = values[-1]
    return ",".join(str(v) for v in values)


class block:
    def __init__(self, kind):
        self.kind = kind
        self.fields = {}
        self.end = 0
        self.hrd = ""
        self.lists = None  # ref list modification: current list
        self.marking = False
        self.counters = {}
        self.scaling = None  # (index, deltas)

    def next_index(self, key):
        k = self.counters.get(key, 0)
        self.counters[key] = k + 1
        return k

    def close_scaling(self):
        if self.scaling:
            i, deltas = self.scaling
            self.fields[f"sl[{i}]"] = scaling_values(deltas, 16 if i < 6 else 64)
            self.scaling = None

    def add(self, pos, name, bits, value):
        if name in SKIPPED:
            return
        self.end = pos + len(bits)
        base = name.split("[")[0]
        if base == "delta_scale":
            self.scaling[1].append(value)
            return
        if base in ("seq_scaling_list_present_flag", "pic_scaling_list_present_flag"):
            self.close_scaling()
            i = int(name.split("[")[1].rstrip("]"))
            self.fields[name] = value
            if value:
                self.scaling = (i, [])
            return
        self.close_scaling()
        hrd_switch = {"nal_hrd_parameters_present_flag": "nal.", "vcl_hrd_parameters_present_flag": "vcl.",
                      "low_delay_hrd_flag": "", "pic_struct_present_flag": ""}
        if base in hrd_switch:
            self.fields[name] = value
            self.hrd = hrd_switch[base]
            return
        if base == "ref_pic_list_modification_flag_l0":
            self.lists = "l0"
        elif base == "ref_pic_list_modification_flag_l1":
            self.lists = "l1"
        elif base == "adaptive_ref_pic_marking_mode_flag":
            self.lists, self.marking = None, True
        elif base in ("cabac_init_idc", "slice_qp_delta"):
            self.lists, self.marking = None, False
        if self.lists and base == "modification_of_pic_nums_idc":
            self.fields[f"idc_{self.lists}[{self.next_index('idc_' + self.lists)}]"] = value
            return
        if self.lists and base in ("abs_diff_pic_num_minus1", "long_term_pic_num"):
            k = self.counters.get("idc_" + self.lists, 1) - 1
            self.fields[f"val_{self.lists}[{k}]"] = value
            return
        if self.marking and base == "memory_management_control_operation":
            self.fields[f"mmco[{self.next_index('mmco')}]"] = value
            return
        if self.marking and base == "difference_of_pic_nums_minus1":
            self.fields[f"mmco_diff[{self.counters['mmco'] - 1}]"] = value
            return
        if self.marking and base in ("long_term_pic_num", "long_term_frame_idx", "max_long_term_frame_idx_plus1"):
            self.fields[f"mmco_lt[{self.counters['mmco'] - 1}]"] = value
            return
        self.fields[self.hrd + name] = value

    def finish(self):
        self.close_scaling()


def blocks_of(lines):
    out, cur = [], None
    for line in lines:
        title = TITLES.get(line.strip())
        if title:
            if cur:
                cur.finish()
                out.append(cur)
            cur = block(title)
            continue
        m = ELEMENT.match(line.strip())
        if m and cur:
            cur.add(int(m.group(1)), m.group(2), m.group(3), int(m.group(4)))
        elif cur and not m:
            cur.finish()
            out.append(cur)
            cur = None
    if cur:
        cur.finish()
        out.append(cur)
    return out


def fixture_text(name, blocks):
    keys = {}
    for b in blocks:
        for k in b.fields:
            keys.setdefault(k, len(keys))
    lines = [f"# {name}: header fields from ffmpeg trace_headers; made by scripts/make_header_fixtures.py",
             "# keys " + " ".join(keys)]
    previous = {}
    for b in blocks:
        prev = previous.get(b.kind, {})
        parts = [b.kind, str(b.end)]
        for k, v in b.fields.items():
            if prev.get(k) != v:
                parts.append(f"{keys[k]}={v}")
        for k in prev:
            if k not in b.fields:
                parts.append(f"{keys[k]}=")
        previous[b.kind] = b.fields
        lines.append(" ".join(parts))
    return "\n".join(lines) + "\n"


def main(argv):
    streams = Path(argv[1]) if len(argv) > 1 else ROOT.parent / "shared" / "conformance" / "streams"
    if not streams.exists():
        streams = ROOT.parent.parent / "shared" / "conformance" / "streams"
    out = Path(argv[2]) if len(argv) > 2 else ROOT / "tests" / "fixtures" / "headers"
    ensure_ffmpeg()
    out.mkdir(parents=True, exist_ok=True)
    for stream in sorted(streams.iterdir()):
        blocks = blocks_of(trace(stream))
        (out / (stream.name + ".txt")).write_text(fixture_text(stream.name, blocks))
        print(f"{stream.name}: {len(blocks)} headers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
