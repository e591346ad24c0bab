#!/usr/bin/env python3
"""Makes the pictures of scripts/stress.sh: many small pictures of varied content, copies of the
repository's photographs, and crafted files whose headers claim more than they hold.

Usage: stress-files.py small FOLDER COUNT | photos FOLDER COUNT DATA | crafted FOLDER
"""
import os
import random
import shutil
import struct
import sys
import zlib


def png(width, height, rows, colour_type=2, depth=8):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def bmp(width, height, rows):
    stride = (width * 3 + 3) // 4 * 4
    data = b"".join(row + b"\0" * (stride - len(row)) for row in reversed(rows))
    return (b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data)


def small(folder, count):
    os.makedirs(folder, exist_ok=True)
    generator = random.Random(20270101)
    noise = [generator.randint(0, 3) for _ in range(4096)]
    for i in range(count):
        width, height = generator.randint(1, 64), generator.randint(1, 64)
        a, b, c = (generator.randint(0, 255) for _ in range(3))
        rows = [bytes((x * a + y * b + c + noise[(x * 7 + y * 13 + i) & 4095]) & 255
                      for x in range(width) for _ in range(3))
                for y in range(height)]
        name = os.path.join(folder, "small-%05d" % i)
        if i % 2:
            open(name + ".png", "wb").write(png(width, height, rows))
        else:
            open(name + ".bmp", "wb").write(bmp(width, height, rows))


def photos(folder, count, data):
    os.makedirs(folder, exist_ok=True)
    sources = sorted(os.path.join(data, "jpeg", name) for name in os.listdir(os.path.join(data, "jpeg"))
                     if name.startswith(("baseline", "progressive", "grey", "restart")))
    for i in range(count):
        shutil.copyfile(sources[i % len(sources)], os.path.join(folder, "photo-%03d.jpg" % i))


def crafted(folder):
    os.makedirs(folder, exist_ok=True)
    # PNG headers claiming 2^31 - 1 pixels a side, and a plausible size whose data is missing.
    open(os.path.join(folder, "huge-header.png"), "wb").write(png(0x7FFFFFFF, 0x7FFFFFFF, [])[:33])
    open(os.path.join(folder, "big-no-data.png"), "wb").write(png(30000, 30000, [])[:33] + b"\0\0\0\0IEND\xaeB`\x82")
    # A BMP header of 40000 x 40000 at 24 bits with no pixels after it.
    header = bmp(1, 1, [b"\0\0\0"])[:54]
    header = header[:18] + struct.pack("<ii", 40000, 40000) + header[26:]
    open(os.path.join(folder, "huge-header.bmp"), "wb").write(header)
    # A 1 x 1 GIF screen with a frame claiming 65535 x 65535 pixels and a few bytes of data.
    gif = (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
           b"," + struct.pack("<HHHHB", 0, 0, 0xFFFF, 0xFFFF, 0) + b"\x02\x02\x44\x01\0;")
    open(os.path.join(folder, "tiny-gif-huge-frame.gif"), "wb").write(gif)
    # A TIFF claiming 1,000,000 x 1,000,000 pixels in one strip of 8 bytes.
    entries = [(256, 4, 1, 1000000), (257, 4, 1, 1000000), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, 1000000), (279, 4, 1, 8)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", tag, kind, n) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
        for tag, kind, n, value in entries) + b"\0\0\0\0"
    open(os.path.join(folder, "huge-header.tif"), "wb").write(b"II*\0" + struct.pack("<I", 16) + b"\0" * 8 + ifd)
    # A truncated JPEG header: a start of frame claiming 65500 x 65500.
    jpeg = (b"\xff\xd8\xff\xc0" + struct.pack(">HBHHB", 11, 8, 65500, 65500, 1) + b"\x01\x11\x00" + b"\xff\xd9")
    open(os.path.join(folder, "huge-header.jpg"), "wb").write(jpeg)


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    if kind == "small":
        small(folder, int(sys.argv[3]))
    elif kind == "photos":
        photos(folder, int(sys.argv[3]), sys.argv[4])
    elif kind == "crafted":
        crafted(folder)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
