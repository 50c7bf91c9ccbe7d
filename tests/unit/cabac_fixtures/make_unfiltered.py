#!/usr/bin/env python3
"""Records, for CABAC streams of the conformance corpus, the MD5 of every
picture as an independent decoder (Debian's ffmpeg) outputs it without the
loop filter (-skip_loop_filter all), in the format of the corpus's expected
files, into unfiltered/NAME.md5. The decoder's output with deblocking switched
off (CTRL_SET_DEBLOCKING 0) must equal them: the parsing and reconstruction of
CABAC streams checked apart from the deblocking filter.
Run only to remake the committed files; the tests never need ffmpeg.
"""
import hashlib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
CORPUS = os.environ.get("VL_CONFORMANCE_DIR") or next(
    (c for c in (os.path.join(ROOT, "..", "shared", "conformance"), os.path.join(ROOT, "..", "..", "shared", "conformance"))
     if os.path.exists(os.path.join(c, "index.tsv"))), "")

# Frames, fields, MBAFF, B pictures with spatial and temporal direct, I_PCM,
# 4:0:0, 10 bits, slices.
STREAMS = ["test_qcif_cabac.264", "test_cif_I_CABAC_slice.264", "QCIF_2P_I_allIPCM.264", "PPH10I2_Panasonic_A.264",
           "PPH10I7_Panasonic_A.264", "Cisco_Men_whisper_640x320_CABAC_Bframe_9.264", "FREXT01_JVC_D.264",
           "FRExt4_Panasonic.avc", "HCAFF1_HHI.264", "HCAMFF1_HHI.264", "HPCAMOLQ_BRCM_B.264", "freh4.264",
           "Freh2_B.264"]


def stream_info(name):
    for line in open(os.path.join(CORPUS, "index.tsv")):
        f = line.rstrip("\n").split("\t")
        if f[0] == name:
            w, h = (int(v) for v in f[1].split("x"))
            return w, h, int(f[2]), int(f[3])
    sys.exit("%s not in the index" % name)


def md5s(name):
    w, h, chroma, depth = stream_info(name)
    fmt = {(420, 8): "yuv420p", (420, 10): "yuv420p10le", (400, 8): "yuv420p", (422, 8): "yuv422p"}[(chroma, depth)]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-skip_loop_filter", "all", "-i",
                          os.path.join(CORPUS, "streams", name), "-f", "rawvideo", "-pix_fmt", fmt, "-"],
                         check=True, capture_output=True).stdout
    bps = 2 if depth > 8 else 1
    luma = w * h * bps
    size = luma * 3 // 2
    # ffmpeg outputs 4:0:0 with grey chroma: the luma plane alone is the picture.
    keep = luma if chroma == 400 else size
    return [hashlib.md5(raw[i:i + keep]).hexdigest() for i in range(0, len(raw), size)], (w, h, chroma, depth)


def main():
    out = os.path.join(HERE, "unfiltered")
    os.makedirs(out, exist_ok=True)
    for name in STREAMS:
        lines, (w, h, chroma, depth) = md5s(name)
        with open(os.path.join(out, os.path.splitext(name)[0] + ".md5"), "w") as f:
            f.write("# size %dx%d chroma %d depth %d %d, without the loop filter\n" % (w, h, chroma, depth, depth))
            for i, line in enumerate(lines):
                f.write("%d %s\n" % (i, line))


if __name__ == "__main__":
    main()
