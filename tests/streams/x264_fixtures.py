"""What the fixture scripts that encode with Debian's x264 share: the MD5 of
every picture as an independent decoder (Debian's ffmpeg) outputs it, and the
.md5 file that records them in the format of the conformance corpus."""
import subprocess


def picture_md5s(stream):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", stream, "-f", "framemd5", "-pix_fmt", "yuv420p", "-"],
                         check=True, capture_output=True, text=True).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def write_md5_file(path, width, height, md5s):
    with open(path, "w") as f:
        f.write("# size %dx%d chroma 420 depth 8 8\n" % (width, height))
        for i, m in enumerate(md5s):
            f.write("%d %s\n" % (i, m))
