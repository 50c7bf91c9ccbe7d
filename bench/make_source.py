#!/usr/bin/env python3
"""Writes an 8-bit YUV4MPEG2 source for bench/run.sh's encoder on standard output.

    make_source.py IN.y4m FRAMES progressive|interlaced|422

IN is a 4:2:0 8-bit YUV4MPEG2 file (a decoded stream of the project's corpus). Its
pictures are played forwards and backwards until FRAMES output pictures are made, so
that a short clip gives a long stream with continuous motion.
- progressive: the pictures as they are;
- interlaced: each output frame weaves two consecutive pictures, the top field from
  the earlier one's even rows and the bottom field from the later one's odd rows, so
  that the fields hold real motion between them (header flag It);
- 422: the pictures with every chroma row repeated (C422).
"""
import sys


def read_y4m(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    params = data[:end].split(b" ")
    if params[0] != b"YUV4MPEG2":
        sys.exit("make_source: not a YUV4MPEG2 file: " + path)
    width = height = 0
    chroma = b"420"
    for p in params[1:]:
        if p.startswith(b"W"):
            width = int(p[1:])
        elif p.startswith(b"H"):
            height = int(p[1:])
        elif p.startswith(b"C"):
            chroma = p[1:]
    if not chroma.startswith(b"420") or width % 2 or height % 4:
        sys.exit("make_source: want 4:2:0 8-bit pictures of even width and a height divisible by 4")
    size = width * height * 3 // 2
    pictures = []
    pos = end + 1
    while pos < len(data):
        line_end = data.index(b"\n", pos)
        if not data[pos:line_end].startswith(b"FRAME"):
            sys.exit("make_source: damaged frame header")
        pos = line_end + 1
        if pos + size > len(data):
            break
        pictures.append(data[pos:pos + size])
        pos += size
    if not pictures:
        sys.exit("make_source: no pictures in " + path)
    return width, height, pictures


def ping_pong(count, n):
    """Source index of output picture n: 0, 1, ..., count-1, count-2, ..., 1, 0, 1, ..."""
    if count == 1:
        return 0
    period = 2 * (count - 1)
    k = n % period
    return k if k < count else period - k


def rows(plane, width, height):
    return [plane[y * width:(y + 1) * width] for y in range(height)]


def planes(picture, width, height):
    luma = width * height
    chroma = luma // 4
    return (rows(picture[:luma], width, height),
            rows(picture[luma:luma + chroma], width // 2, height // 2),
            rows(picture[luma + chroma:], width // 2, height // 2))


def weave(a, b):
    return [a[y] if y % 2 == 0 else b[y] for y in range(len(a))]


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("progressive", "interlaced", "422"):
        sys.exit(__doc__)
    width, height, pictures = read_y4m(sys.argv[1])
    frames = int(sys.argv[2])
    mode = sys.argv[3]
    out = sys.stdout.buffer
    header = {"progressive": b"Ip C420jpeg", "interlaced": b"It C420jpeg", "422": b"Ip C422"}[mode]
    out.write(b"YUV4MPEG2 W%d H%d F25:1 A1:1 %s\n" % (width, height, header))
    for n in range(frames):
        out.write(b"FRAME\n")
        if mode == "progressive":
            out.write(pictures[ping_pong(len(pictures), n)])
        elif mode == "interlaced":
            top = planes(pictures[ping_pong(len(pictures), 2 * n)], width, height)
            bottom = planes(pictures[ping_pong(len(pictures), 2 * n + 1)], width, height)
            for p in range(3):
                out.write(b"".join(weave(top[p], bottom[p])))
        else:
            picture = pictures[ping_pong(len(pictures), n)]
            out.write(picture[:width * height])
            for plane in planes(picture, width, height)[1:]:
                out.write(b"".join(row for row in plane for _ in range(2)))


if __name__ == "__main__":
    main()
