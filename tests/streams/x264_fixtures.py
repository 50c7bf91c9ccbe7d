"""What the fixture scripts that encode with Debian's x264 share: the MD5 of
every picture as an independent decoder (Debian's ffmpeg) outputs it, the
.md5 file that records them in the format of the conformance corpus, and the
encoding of fixtures with both."""
import hashlib
import os
import subprocess
import sys

CHROMA = {"i420": 420, "i422": 422, "i444": 444, "i400": 400}
PIX_FMT = {("i420", 8): "yuv420p", ("i422", 8): "yuv422p", ("i420", 10): "yuv420p10le", ("i422", 10): "yuv422p10le",
           ("i444", 8): "yuv444p"}


def picture_md5s(stream, csp="i420", depth=8, width=0, height=0):
    """MD5 of each decoded picture. ffmpeg outputs 4:0:0 as 4:2:0 with grey
    chroma (a conversion to its grey format would change the samples): the
    luma plane of that output alone (`width` x `height`) is the picture."""
    if csp == "i400":
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                             check=True, capture_output=True).stdout
        size = width * height * 3 // 2
        return [hashlib.md5(raw[i:i + width * height]).hexdigest() for i in range(0, len(raw), size)]
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", stream, "-f", "framemd5", "-pix_fmt", PIX_FMT[(csp, depth)],
                          "-"], check=True, capture_output=True, text=True).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def write_md5_file(path, width, height, md5s, chroma=420, depth=8):
    with open(path, "w") as f:
        f.write("# size %dx%d chroma %d depth %d %d\n" % (width, height, chroma, depth, depth))
        for i, m in enumerate(md5s):
            f.write("%d %s\n" % (i, m))


def encode_fixture(folder, name, x264_args, source, csp, depth, width, height, frames):
    """Encodes `source` into folder/name.264 with `x264_args` and records its
    pictures in folder/name.md5; exits unless there are `frames` of them."""
    out = os.path.join(folder, name + ".264")
    subprocess.run(["x264"] + x264_args + ["-o", out, source], check=True, capture_output=True)
    md5s = picture_md5s(out, csp, depth, width, height)
    write_md5_file(os.path.join(folder, name + ".md5"), width, height, md5s, CHROMA[csp], depth)
    if len(md5s) != frames:
        sys.exit("%s: %d pictures" % (name, len(md5s)))


def encode_fixtures(folder, fixtures, common_args, make_source, width, height, frames, tmp, tag=""):
    """Every fixture of `fixtures` (name: (x264 arguments, csp, depth)) from
    one of two source clips that make_source(path, combed) writes into `tmp`:
    the combed one (odd rows of the right half from another moment) for the
    arguments with --tff."""
    sources = {}
    for combed in (False, True):
        sources[combed] = os.path.join(tmp, "src%d%s.y4m" % (combed, tag))
        make_source(sources[combed], combed)
    for name, (args, csp, depth) in fixtures.items():
        encode_fixture(folder, name, common_args + args, sources["--tff" in args], csp, depth, width, height, frames)
