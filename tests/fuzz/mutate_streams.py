#!/usr/bin/env python3
"""Mutation driver: damages real streams (bit flips, byte runs set, bytes
inserted or deleted, NAL units dropped, repeated or swapped, the stream cut)
and decodes each damaged copy with avcdec (an AddressSanitizer and
UndefinedBehaviorSanitizer build), with a time limit that catches hangs.
Every input that makes a sanitizer report, crashes the tool or runs out of
time is kept in OUT with the tool's last output lines.

usage: mutate_streams.py AVCDEC OUT STREAM... [--seconds N] [--jobs N]
       [--cut BYTES] [--seed N] [--timeout S] [--threads none,slices,pictures]
A thread sanitizer build of avcdec with --threads slices,pictures looks for
races on the damaged streams' paths."""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import header_mutation

SANITIZER_EXIT = 86
FOURCCS = ["YUY2", "UYVY", "BGR3", "R24C", "BGRA", "ARGB", "R32C", "YV12", "I420", "YV16", "I422"]


def units(stream):
    """Start offsets of the Annex B units (at the 00 00 01 of each start code)."""
    out, i = [], stream.find(b"\0\0\1")
    while i >= 0:
        out.append(i)
        i = stream.find(b"\0\0\1", i + 3)
    return out


def split_units(stream):
    starts = units(stream)
    if not starts:
        return [stream]
    return [stream[:starts[0]]] + [stream[s:e] for s, e in zip(starts, starts[1:] + [len(stream)])]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 1, 2, 3, 5, 10, 30])):
        if not data:
            break
        kind = rng.randrange(11)
        pos = rng.randrange(len(data))
        if kind <= 2:  # flip bits, most often in a unit's first bytes (headers)
            starts = units(data)
            if starts and rng.random() < 0.5:
                pos = min(len(data) - 1, rng.choice(starts) + 3 + int(rng.expovariate(1 / 12)))
            data[pos] ^= 1 << rng.randrange(8)
        elif kind == 3:
            data[pos] = rng.choice([0, 0xFF, 0x80, 0x01, 0x7F, rng.randrange(256)])
        elif kind == 4:
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 9)))
        elif kind == 5:
            del data[pos:pos + rng.randrange(1, 64)]
        elif kind == 6:
            data[pos:pos + rng.randrange(1, 256)] = bytes([rng.choice([0, 0xFF])]) * rng.randrange(1, 256)
        elif kind >= 9:  # a parameter set's fields
            parts = split_units(bytes(data))
            sets = [i for i, u in enumerate(parts) if len(u) > 4 and u[3] & 0x1F in (7, 8)]
            if not sets:
                continue
            i = rng.choice(sets)
            changed = header_mutation.mutate_set(rng, parts[i][3:])
            if changed is None:
                continue
            for j in sets:  # every copy of the set, so that the change holds
                if parts[j] == parts[i] and j != i:
                    parts[j] = b"\0\0\1" + changed
            parts[i] = b"\0\0\1" + changed
            data = bytearray(b"".join(parts))
        else:  # unit level: drop, repeat or swap
            parts = split_units(bytes(data))
            if len(parts) < 3:
                continue
            a, b = rng.randrange(1, len(parts)), rng.randrange(1, len(parts))
            if kind == 7:
                if rng.random() < 0.5:
                    del parts[a]
                else:
                    parts.insert(b, parts[a])
            else:
                parts[a], parts[b] = parts[b], parts[a]
            data = bytearray(b"".join(parts))
    if rng.random() < 0.1 and data:
        del data[rng.randrange(len(data)):]
    return bytes(data)


def run_one(args, rng, base, name, index):
    data = mutate(rng, base)
    threads = rng.choice(args.threads.split(","))
    chunk = rng.choice(["65536", "0", "1000000"])
    env = dict(os.environ,
               ASAN_OPTIONS=f"detect_leaks=1:exitcode={SANITIZER_EXIT}",
               UBSAN_OPTIONS=f"halt_on_error=1:print_stacktrace=1:exitcode={SANITIZER_EXIT}")
    with tempfile.NamedTemporaryFile(suffix=".264", delete=False) as f:
        f.write(data)
        path = f.name
    cmd = [args.avcdec, "-q", "--md5", "--threads", threads, "--workers", "2", "--chunk", chunk]
    if rng.random() < 0.3:  # the colour converter on what the damaged stream gives
        cmd += ["--fourcc", rng.choice(FOURCCS)]
    cmd.append(path)
    try:
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=args.timeout)
        bad = r.returncode == SANITIZER_EXIT or r.returncode < 0 or b"runtime error" in r.stderr \
            or b"Sanitizer" in r.stderr
        why = f"exit {r.returncode}"
        tail = r.stderr[-6000:]
    except subprocess.TimeoutExpired as e:
        bad, why, tail = True, f"timeout {args.timeout} s", (e.stderr or b"")[-2000:]
    except OSError:  # the tool is being rebuilt
        os.unlink(path)
        time.sleep(1)
        return False
    if bad:
        stem = os.path.join(args.out, f"{name}-{index}")
        with open(stem + ".264", "wb") as f:
            f.write(data)
        with open(stem + ".txt", "wb") as f:
            f.write(f"{' '.join(cmd[:-1])}\n{why}\n".encode() + tail)
        print(f"FOUND {stem}: {why}", flush=True)
    os.unlink(path)
    return bad


def main():
    p = argparse.ArgumentParser()
    p.add_argument("avcdec")
    p.add_argument("out")
    p.add_argument("streams", nargs="+")
    p.add_argument("--seconds", type=float, default=600)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--cut", type=int, default=100 * 1024)
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--threads", default="none,none,slices,pictures", help="threading modes to choose from")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    bases = [(os.path.basename(s), open(s, "rb").read()[:args.cut]) for s in args.streams]
    end = time.time() + args.seconds
    counts = {"runs": 0, "found": 0}

    def worker(k):
        rng = random.Random(args.seed * 1000 + k)
        i = 0
        while time.time() < end:
            name, base = rng.choice(bases)
            counts["found"] += run_one(args, rng, base, name, f"{args.seed}-{k}-{i}")
            counts["runs"] += 1
            i += 1
            if k == 0 and i % 200 == 0:
                print(f"{counts['runs']} runs, {counts['found']} kept", flush=True)

    with ThreadPoolExecutor(args.jobs) as ex:
        list(ex.map(worker, range(args.jobs)))
    print(f"{counts['runs']} runs, {counts['found']} kept (seed {args.seed})")
    return 1 if counts["found"] else 0


if __name__ == "__main__":
    sys.exit(main())
