#!/usr/bin/env python3
"""Whole-decoder timing of avcdec against FFmpeg's h264 decoder (driven by bench/run.sh).

Four kinds of stream, made with x264 from decoded pictures of the project's corpus
(or taken as they are when the files exist already):
  hp1080   1080p High, CABAC, B pyramid, weighted P, 4 references
  bp720    720p Baseline, CAVLC
  mbaff1080i  1080i High, CABAC, MBAFF (top field first), B pyramid, weighted P
  hi422p10 1080p High 4:2:2 at 10 bits, CABAC, B pictures, weighted P

One thread: avcdec --threads none and ffmpeg -threads 1 (and ffmpeg restricted to
SSE2 kernels, the highest tier the decoder has) run alternately, pinned to one
processor; the table gives each median processor time (user + system) and the
median of the paired ratios.
All processors: avcdec's picture workers against FFmpeg's frame threads with the
same count, wall and CPU (user + system) time. Peak resident memory beside each.
--profile adds callgrind's instructions per macroblock for both decoders and the
decoder's own stage breakdown (instructions and sampled time shares).
"""
import argparse
import collections
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (corpus source, source mode, source pictures, width, height, x264 options)
COMMON = ["--threads", "1", "--cpu-independent", "--preset", "medium", "--keyint", "120", "--crf", "22"]
KINDS = collections.OrderedDict([
    ("hp1080", ("VID_1920x1080_cavlc_temporal_direct.264", "progressive", 240, 1920, 1080,
                ["--profile", "high", "--bframes", "3", "--b-pyramid", "normal", "--weightp", "2", "--ref", "4"])),
    ("bp720", ("VID_1280x720_cavlc_temporal_direct.264", "progressive", 300, 1280, 720,
               ["--profile", "baseline", "--ref", "3"])),
    ("mbaff1080i", ("VID_1920x1080_cavlc_temporal_direct.264", "interlaced", 120, 1920, 1080,
                    ["--profile", "high", "--tff", "--bframes", "3", "--b-pyramid", "normal", "--weightp", "2",
                     "--ref", "4"])),
    ("hi422p10", ("VID_1920x1080_cavlc_temporal_direct.264", "422", 120, 1920, 1080,
                  ["--profile", "high422", "--output-csp", "i422", "--output-depth", "10", "--bframes", "3",
                   "--weightp", "2", "--ref", "4"])),
])


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def run_measured(cmd, stdout=subprocess.DEVNULL):
    """Runs cmd; answers (wall seconds, user + system seconds, peak resident KiB, exit status)."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, p.returncode


def make_streams(args, kinds):
    os.makedirs(args.streams, exist_ok=True)
    missing = [k for k in kinds if not os.path.exists(stream_path(args, k))]
    if not missing:
        return kinds
    if not shutil.which("x264"):
        log("x264 is absent: the streams " + ", ".join(missing) + " cannot be made; skipping them")
        return [k for k in kinds if k not in missing]
    if not args.corpus or not os.path.isdir(os.path.join(args.corpus, "streams")):
        log("the corpus is absent: the streams " + ", ".join(missing) + " cannot be made; skipping them")
        return [k for k in kinds if k not in missing]
    made = []
    with tempfile.TemporaryDirectory(prefix="vl_bench_") as tmp:
        decoded = {}
        for k in missing:
            src, mode, frames, _, _, opts = KINDS[k]
            if src not in decoded:
                y4m = os.path.join(tmp, src + ".y4m")
                log(f"decoding {src} as the source picture sequence")
                subprocess.run([args.avcdec, "-q", "-o", y4m, os.path.join(args.corpus, "streams", src)],
                               check=True)
                decoded[src] = y4m
            out = stream_path(args, k)
            log(f"encoding {k} ({frames} pictures) with x264")
            gen = subprocess.Popen([sys.executable, os.path.join(HERE, "make_source.py"), decoded[src],
                                    str(frames), mode], stdout=subprocess.PIPE)
            enc = subprocess.run(["x264", "--quiet", "--demuxer", "y4m"] + COMMON + opts +
                                 ["-o", out + ".part", "-"], stdin=gen.stdout, stderr=subprocess.PIPE)
            gen.stdout.close()
            if gen.wait() != 0 or enc.returncode != 0:
                log(f"making {k} failed: {enc.stderr.decode(errors='replace').strip()}")
                continue
            os.replace(out + ".part", out)
            made.append(k)
    return [k for k in kinds if k not in missing or k in made]


def stream_path(args, kind):
    return os.path.join(args.streams, kind + ".264")


def md5_lines(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode(errors="replace")


def check_exact(args, kind):
    """Answers (pictures, True/False/None): whether avcdec's pictures equal FFmpeg's."""
    path = stream_path(args, kind)
    rc, ours = md5_lines([args.avcdec, "-q", "--md5", "--threads", "none", path])
    ours = [line.split()[1] for line in ours.splitlines() if len(line.split()) == 2]
    if rc != 0:
        return len(ours), False
    if not args.ffmpeg:
        return len(ours), None
    _, theirs = md5_lines([args.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                           "-flags", "unaligned", "-i", path, "-f", "framemd5", "-"])
    theirs = [line.split(",")[-1].strip() for line in theirs.splitlines() if line and not line.startswith("#")]
    return len(ours), ours == theirs


def ffmpeg_cmd(args, path, threads, cpuflags=None, frames=None):
    cmd = [args.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"]
    if cpuflags:
        cmd += ["-cpuflags", cpuflags]
    cmd += ["-threads", str(threads)]
    if threads > 1:
        cmd += ["-thread_type", "frame"]
    cmd += ["-i", path]
    if frames:
        cmd += ["-frames:v", str(frames)]
    return cmd + ["-f", "null", "-"]


def avcdec_cmd(args, path, workers, frames=None):
    cmd = [args.avcdec, "-q"]
    cmd += ["--threads", "none"] if workers == 0 else ["--threads", "pictures", "--workers", str(workers)]
    if frames:
        cmd += ["--frames", str(frames)]
    return cmd + [path]


def pinned(args, cmd):
    return ["taskset", "-c", str(args.cpu)] + cmd


def mb_count(kind, pictures):
    _, _, _, w, h, _ = KINDS[kind]
    return ((w + 15) // 16) * ((h + 15) // 16) * pictures


def load_text():
    a, b, c = os.getloadavg()
    return f"load average {a:.1f} {b:.1f} {c:.1f} on {os.cpu_count()} processors"


def single_thread(args, kinds, info):
    peers = [("ffmpeg", None)] + ([("ffmpeg-sse2", args.sse2_flags)] if args.sse2_flags else [])
    if not args.ffmpeg:
        peers = []
    print(f"\n## One thread (pinned to processor {args.cpu}; user + system time; {args.runs} alternating runs;"
          f" {load_text()})")
    head = f"{'stream':<11} {'pics':>5} {'exact':>5} {'avcdec ms':>10} {'ns/MB':>6} {'peak MiB':>8}"
    for name, _ in peers:
        head += f" | {name + ' ms':>15} {'ratio':>6} {'spread':>11} {'peak MiB':>8}"
    print(head)
    for k in kinds:
        path = stream_path(args, k)
        times = collections.defaultdict(list)
        mem = collections.defaultdict(int)
        for _ in range(args.runs):
            for name, cmd in [("avcdec", avcdec_cmd(args, path, 0))] + \
                             [(n, ffmpeg_cmd(args, path, 1, flags)) for n, flags in peers]:
                wall, cpu, rss, rc = run_measured(pinned(args, cmd))
                if rc != 0:
                    log(f"{name} failed on {k} (status {rc})")
                # Processor time: on a loaded machine the wall time of a pinned
                # run also counts the time others hold its processor.
                times[name].append(cpu)
                mem[name] = max(mem[name], rss)
        pics, exact = info[k]
        ours = statistics.median(times["avcdec"])
        ns_mb = ours * 1e9 / max(1, mb_count(k, pics))
        row = f"{k:<11} {pics:>5} {('-' if exact is None else 'yes' if exact else 'NO'):>5} " \
              f"{ours * 1e3:>10.1f} {ns_mb:>6.0f} {mem['avcdec'] / 1024:>8.1f}"
        for name, _ in peers:
            ratios = [a / b for a, b in zip(times["avcdec"], times[name])]
            row += f" | {statistics.median(times[name]) * 1e3:>15.1f} {statistics.median(ratios):>6.3f}" \
                   f" {min(ratios):>5.2f}-{max(ratios):<5.2f} {mem[name] / 1024:>8.1f}"
        print(row, flush=True)


def all_processors(args, kinds):
    n = args.workers
    cpus = f"0-{os.cpu_count() - 1}"
    print(f"\n## All processors ({n} picture workers against {n} frame threads; {args.runs} alternating runs;"
          f" {load_text()})")
    print(f"{'stream':<11} {'avcdec wall ms':>14} {'cpu ms':>8} {'peak MiB':>8} | {'ffmpeg wall ms':>14}"
          f" {'cpu ms':>8} {'peak MiB':>8} | {'wall ratio':>10} {'cpu ratio':>9}")
    for k in kinds:
        path = stream_path(args, k)
        res = collections.defaultdict(list)
        mem = collections.defaultdict(int)
        for _ in range(args.runs):
            for name, cmd in (("avcdec", avcdec_cmd(args, path, n)), ("ffmpeg", ffmpeg_cmd(args, path, n))):
                wall, cpu, rss, rc = run_measured(["taskset", "-c", cpus] + cmd)
                if rc != 0:
                    log(f"{name} failed on {k} (status {rc})")
                res[name].append((wall, cpu))
                mem[name] = max(mem[name], rss)
        med = {name: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v))
               for name, v in res.items()}
        wall_r = statistics.median(a[0] / b[0] for a, b in zip(res["avcdec"], res["ffmpeg"]))
        cpu_r = statistics.median(a[1] / b[1] for a, b in zip(res["avcdec"], res["ffmpeg"]))
        print(f"{k:<11} {med['avcdec'][0] * 1e3:>14.1f} {med['avcdec'][1] * 1e3:>8.1f} "
              f"{mem['avcdec'] / 1024:>8.1f} | {med['ffmpeg'][0] * 1e3:>14.1f} {med['ffmpeg'][1] * 1e3:>8.1f} "
              f"{mem['ffmpeg'] / 1024:>8.1f} | {wall_r:>10.3f} {cpu_r:>9.3f}", flush=True)


# Stages of the decoder's own work, matched in order against "file function" of each
# profile entry (callgrind's self cost; perf's samples by symbol).
STAGES = [
    ("host (avcdec's own code)", r"avcdec::|tools/avcdec"),
    ("operating system (sampled)", r"\[kernel"),
    ("boundary strengths", r"deblock_strength|_strengths|boundary_strength"),
    ("deblocking filters", r"kernels/deblock|deblock_edge|deblock_pass|deblock_macroblock|deblock_params|"
                           r"filter_(luma|chroma)|deblock|(luma|chroma)_(vertical|horizontal)<|chroma420_pair_"),
    ("CABAC residual", r"cabac_residual|cabac_run_kind|level_suffix|read_significance"),
    ("CABAC other syntax", r"cabac"),
    ("CAVLC residual", r"cavlc_residual|coeff_token|total_zeros|run_before"),
    ("CAVLC other syntax", r"cavlc|exp_golomb|bit_reader|read_ue|read_se"),
    ("MV + direct prediction", r"direct|colocated|mv_pred|motion_fill|motion_neighbour|skip_mb|predict_mv|"
                               r"motion_cache|mvp"),
    ("interpolation", r"kernels/interp|inter_pred|inter_block|ref_fetch|inter_recon|interp|weighted|"
                      r"chroma_mc|luma_mc|hhalf|six_row_window|centre_(vertical|horizontal)|wpred|chroma(4|8|16)<"),
    ("transform + intra", r"kernels/recon|intra|residual_add|inverse_transform|dc_transform|mb_reconstruct|"
                          r"dequant|block_store|transpose|transform_block"),
    ("copies (libc)", r"\bmem(cpy|set|move)|__memcpy|__memset|__memmove"),
    ("macroblock loop + neighbours", r"slice_decode|neighbour|mbaff|macroblock|mb_qp|mb_"),
    ("NAL + headers + pictures", r"nal_|slice_header|dpb|picture|ref_list|poc|sei"),
]


def stage_of(text):
    for name, pattern in STAGES:
        if re.search(pattern, text):
            return name
    return "other"


def callgrind(cmd, tmp, tag):
    out = os.path.join(tmp, tag + ".callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    ann = subprocess.run(["callgrind_annotate", "--auto=no", "--inclusive=no", "--threshold=100", out],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    total = 0
    entries = []
    for line in ann.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?(.*?)\s*$", line)
        if not m:
            continue
        ir = int(m.group(1).replace(",", ""))
        what = re.sub(r" \[/[^\]]*\]$", "", m.group(2))  # the object file
        if what.startswith("PROGRAM TOTALS"):
            total = ir
        elif ":" in what:
            entries.append((ir, what))
    return total, entries


def function_name(entry):
    """The function of a callgrind entry "file:function(arguments)...", without its arguments."""
    fn = entry.split(":", 1)[1] if not entry.startswith("vl::") else entry
    fn = re.sub(r"( \[clone [^\]]*\])+$", "", fn)
    fn = re.sub(r"( const)$", "", fn)
    if not fn.endswith(")"):
        return fn
    depth = 0
    for i in range(len(fn) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(fn[i], 0)
        if depth == 0:
            return fn[:i]
    return fn


def perf_shares(cmd, tmp, files):
    """Sample shares by symbol; files maps a function (as callgrind names it, without arguments)
    to the "file:function" entry it was seen under."""
    out = os.path.join(tmp, "perf.data")
    if subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000", "-o", out, "--"] + cmd,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    rep = subprocess.run(["perf", "report", "-i", out, "--stdio", "--no-children", "--sort", "dso,sym",
                          "--percent-limit", "0.01"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    shares = []
    for line in rep.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(\S+)\s+\[\.\]\s+(.*?)\s*$", line)
        if m:
            sym = m.group(3)
            shares.append((float(m.group(1)), m.group(2) + " " + files.get(sym, sym)))
    return shares


def profile(args, kinds, info):
    if not shutil.which("valgrind"):
        log("valgrind is absent: no instruction profile")
        return
    print(f"\n## Profile (callgrind on the first {args.profile_frames} pictures; sampled shares from perf"
          f" cpu-clock over the whole stream, pinned; {load_text()})")
    with tempfile.TemporaryDirectory(prefix="vl_prof_") as tmp:
        for k in kinds:
            path = stream_path(args, k)
            pics = min(args.profile_frames, info[k][0])
            mbs = mb_count(k, pics)
            ours, entries = callgrind(avcdec_cmd(args, path, 0, args.profile_frames), tmp, "avcdec")
            line = f"\n### {k}: avcdec {ours / mbs:.0f} instructions/MB"
            if args.ffmpeg:
                theirs, _ = callgrind(ffmpeg_cmd(args, path, 1, None, args.profile_frames), tmp, "ffmpeg")
                line += f", ffmpeg {theirs / mbs:.0f}"
                if args.sse2_flags:
                    theirs2, _ = callgrind(ffmpeg_cmd(args, path, 1, args.sse2_flags, args.profile_frames),
                                           tmp, "ffmpeg2")
                    line += f", ffmpeg-sse2 {theirs2 / mbs:.0f}"
            print(line)
            stage_ir = collections.Counter()
            for ir, what in entries:
                stage_ir[stage_of(what)] += ir
            files = {}
            for _, what in entries:  # the file holding most of the function's instructions
                files.setdefault(function_name(what), what)
            shares = perf_shares(pinned(args, avcdec_cmd(args, path, 0)), tmp, files) \
                if shutil.which("perf") else None
            stage_share = collections.Counter()
            if shares:
                for pct, what in shares:
                    stage_share[stage_of(what)] += pct
            _, cpu, _, _ = run_measured(pinned(args, avcdec_cmd(args, path, 0)))
            ns_mb = cpu * 1e9 / max(1, mb_count(k, info[k][0]))
            print(f"{'stage':<30} {'instr/MB':>9} {'instr %':>7} {'samples %':>9} {'~ns/MB':>7}")
            for name in [s for s, _ in STAGES] + ["other"]:
                if not stage_ir[name] and not stage_share[name]:
                    continue
                print(f"{name:<30} {stage_ir[name] / mbs:>9.0f} {100 * stage_ir[name] / max(1, ours):>7.1f}"
                      f" {stage_share[name]:>9.1f} {stage_share[name] * ns_mb / 100:>7.0f}")
            print(f"top functions (self instructions/MB):")
            for ir, what in sorted(entries, reverse=True)[:args.top]:
                print(f"  {ir / mbs:>8.0f}  {what[:110]}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--avcdec", required=True)
    ap.add_argument("--streams", default=os.path.join(HERE, "streams"))
    ap.add_argument("--corpus", default="")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="processor for the one-thread runs")
    ap.add_argument("--workers", type=int, default=os.cpu_count())
    ap.add_argument("--kinds", default=",".join(KINDS), help="streams to run, comma-separated")
    ap.add_argument("--sse2-flags", default="mmx+mmxext+sse+sse2",
                    help="FFmpeg -cpuflags of the SSE2-restricted peer; empty leaves it out")
    ap.add_argument("--no-single", action="store_true")
    ap.add_argument("--no-threads", action="store_true")
    ap.add_argument("--profile", action="store_true")
    ap.add_argument("--profile-frames", type=int, default=24)
    ap.add_argument("--top", type=int, default=15)
    args = ap.parse_args()
    args.ffmpeg = shutil.which("ffmpeg")
    if not args.ffmpeg:
        log("ffmpeg is absent: avcdec is timed alone, without ratios")
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in KINDS:
            sys.exit(f"unknown stream kind {k}; kinds: {', '.join(KINDS)}")
    kinds = make_streams(args, kinds)
    if not kinds:
        sys.exit("no stream to time")
    info = {k: check_exact(args, k) for k in kinds}
    for k in kinds:
        if info[k][1] is False:
            log(f"warning: avcdec's pictures of {k} differ from FFmpeg's")
    print(f"# avcdec against {'FFmpeg ' + ffmpeg_version(args) if args.ffmpeg else 'no peer'}")
    if not args.no_single:
        single_thread(args, kinds, info)
    if not args.no_threads and args.ffmpeg:
        all_processors(args, kinds)
    if args.profile:
        profile(args, kinds, info)


def ffmpeg_version(args):
    out = subprocess.run([args.ffmpeg, "-hide_banner", "-version"], stdout=subprocess.PIPE).stdout.decode()
    return out.split("\n")[0].split(" ")[2] if out else "?"


if __name__ == "__main__":
    main()
