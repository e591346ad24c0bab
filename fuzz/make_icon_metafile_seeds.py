#!/usr/bin/env python3
"""Writes the seed corpora of the icon and metafile fuzzers: small files, each exercising a
different part of the readers (pixel depths, masks, PNG images; drawing records of all kinds)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def dib_header(width, height, bits, compression=0, colors=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, 0, 0, 0, colors, 0)


def rows(width, height, bits, pixel):
    """Bottom-up rows padded to 4 bytes; pixel(x, y) gives the value for row y from the top."""
    out = b''
    for y in reversed(range(height)):
        acc, nbits, row = 0, 0, b''
        for x in range(width):
            v = pixel(x, y)
            if bits >= 8:
                row += v.to_bytes(bits // 8, 'little')
            else:
                acc = (acc << bits) | v
                nbits += bits
                if nbits == 8:
                    row += bytes([acc])
                    acc, nbits = 0, 0
        if nbits:
            row += bytes([acc << (8 - nbits)])
        out += row + b'\0' * (-len(row) % 4)
    return out


def icon_image(width, height, bits, pixel, mask, palette=b''):
    return (dib_header(width, 2 * height, bits) + palette + rows(width, height, bits, pixel) +
            rows(width, height, 1, mask))


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def icon_file(images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, data in images:
        out += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(d for *_, d in images)


def checker(x, y):
    return (x + y) % 2


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, 'corpus', folder), exist_ok=True)
    with open(os.path.join(HERE, 'corpus', folder, name), 'wb') as f:
        f.write(data)


def icons():
    mono = b'\0\0\0\0' + b'\xff\xff\xff\0'
    pal16 = b''.join(bytes([i * 16, 255 - i * 16, i * 8, 0]) for i in range(16))
    pal256 = b''.join(bytes([i, i // 2, 255 - i, 0]) for i in range(256))
    write('icon', '1bit-8x8.ico', icon_file([(8, 8, 1, icon_image(8, 8, 1, checker, lambda x, y: x < 2, mono))]))
    write('icon', '4bit-and-8bit.ico', icon_file([
        (4, 4, 4, icon_image(4, 4, 4, lambda x, y: x + 4 * y, lambda x, y: y == 0, pal16)),
        (3, 3, 8, icon_image(3, 3, 8, lambda x, y: 40 * x + y, lambda x, y: 0, pal256))]))
    write('icon', '24bit-3x3.ico', icon_file([(3, 3, 24, icon_image(3, 3, 24, lambda x, y: 0x102030 * (x + 1) + y,
                                                                     lambda x, y: x == y))]))
    write('icon', '32bit-alpha-2x2.ico', icon_file([(2, 2, 32, icon_image(2, 2, 32, lambda x, y: (x * 0x7F + y * 0x80) << 24 | 0x336699,
                                                                           lambda x, y: 0))]))
    write('icon', 'png-2x2.ico', icon_file([(2, 2, 32, png(2, 2, [255, 0, 0, 255, 0, 255, 0, 128,
                                                                   0, 0, 255, 0, 9, 9, 9, 255]))]))


def wmf(records, box=(0, 0, 100, 80), inch=96, objects=8):
    body = b''.join(struct.pack('<IH', (len(r) + 6) // 2, f) + r for f, r in records) + struct.pack('<IH', 3, 0)
    header = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, *box, inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack('<H', header[:20]):
        checksum ^= word
    meta = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, 20, 0)
    return header + struct.pack('<H', checksum) + meta + body


def h(*values):
    return struct.pack('<%dh' % len(values), *values)


def metafiles():
    dib = dib_header(2, 2, 24) + rows(2, 2, 24, lambda x, y: 0xFF0000 if x == y else 0x00FF00)
    records = [
        (0x0103, h(8)), (0x020B, h(0, 0)), (0x020C, h(80, 100)),            # map mode, window
        (0x02FA, h(0, 2, 0) + struct.pack('<I', 0x0000FF)),                  # red pen
        (0x02FC, h(0) + struct.pack('<I', 0x00FF00) + h(0)),                 # green brush
        (0x02FC, h(2) + struct.pack('<I', 0xFF0000) + h(5)),                 # blue hatch
        (0x012D, h(0)), (0x012D, h(1)),
        (0x041B, h(30, 40, 5, 5)),                                           # rectangle (b, r, t, l)
        (0x001E, b''), (0x0416, h(60, 90, 10, 50)),                          # save, clip
        (0x012D, h(2)), (0x0418, h(70, 95, 20, 45)),                         # ellipse
        (0x0127, h(-1)),                                                     # restore
        (0x0324, h(3, 10, 50, 30, 75, 5, 75)),                               # polygon
        (0x0538, h(2, 3, 3, 60, 5, 70, 5, 65, 15, 80, 5, 90, 5, 85, 15)),    # poly-polygon
        (0x081A, h(40, 95, 40, 60, 78, 99, 42, 60)),                         # pie
        (0x0830, h(40, 40, 40, 10, 78, 40, 42, 5)),                          # chord
        (0x061C, h(6, 6, 78, 58, 62, 42)),                                   # round rect
        (0x0209, struct.pack('<I', 0x800080)), (0x0102, h(1)),
        (0x02FB, h(-12, 0, 0, 0, 700) + bytes([0, 0, 0, 0, 0, 0, 0, 0x22]) + b'Arial\0'),
        (0x012D, h(3)),
        (0x0521, h(3) + b'Abc\0' + h(60, 10)),                               # text out
        (0x0A32, h(70, 10, 2, 4, 8, 62, 30, 74) + b'Hi' + h(6, 6)),          # clipped text with advances
        (0x0F43, struct.pack('<I', 0xCC0020) + h(0, 2, 2, 0, 0, 10, 10, 0, 88) + dib),  # stretch DIB
        (0x01F0, h(2)),
        (0x0142, h(5, 0) + dib),                                             # DIB pattern brush
        (0x012D, h(2)), (0x041B, h(79, 20, 70, 1)),
        (0x061D, struct.pack('<I', 0x5A0049) + h(5, 5, 1, 1)),               # pattern invert
    ]
    write('metafile', 'shapes.wmf', wmf(records))
    write('metafile', 'twips-box.wmf', wmf([(0x0214, h(100, 100)), (0x0213, h(1300, 1400))], box=(-20, -30, 1420, 1410), inch=1440))

    def emr(kind, data):
        data += b'\0' * (-len(data) % 4)
        return struct.pack('<II', kind, 8 + len(data)) + data

    def i32(*values):
        return struct.pack('<%di' % len(values), *values)

    def f32(*values):
        return struct.pack('<%df' % len(values), *values)

    text = 'Ωmega'.encode('utf-16-le')
    logfont = i32(-14, 0, 300, 0, 400) + bytes([1, 0, 0, 0, 0, 0, 0, 0x12]) + 'Times New Roman'.encode('utf-16-le').ljust(64, b'\0')
    dib2 = dib_header(2, -2, 8, colors=2) + bytes([0, 0, 255, 0, 255, 255, 0, 0]) + bytes([0, 1, 0, 0, 1, 0, 0, 0])
    stretch = i32(0, 0, 0, 0, 40, 40, 0, 0, 2, 2, 80, 48, 80 + 48, 8, 0, 0xCC0020, 30, 20)
    body = [
        emr(17, i32(8)), emr(9, i32(200, 150)), emr(11, i32(100, 75)), emr(10, i32(0, 0)),
        emr(35, f32(1, 0.2, -0.2, 1, 5, 5)),
        emr(38, i32(1, 0, 3, 0, 0x0000FF)), emr(37, i32(1)),
        emr(39, i32(2, 0, 0x00FFFF, 0)), emr(37, i32(2)),
        emr(43, i32(10, 10, 90, 60)),
        emr(33, b''), emr(30, i32(100, 0, 200, 100)),
        emr(86, i32(0, 0, 0, 0, 4) + h(120, 10, 190, 10, 190, 90, 120, 90)),      # polygon16
        emr(34, i32(-1)),
        emr(59, b''), emr(27, i32(20, 100)),
        emr(88, i32(0, 0, 0, 0, 3) + h(40, 70, 80, 130, 110, 100)),               # poly-Bezier-to 16
        emr(61, b''), emr(60, b''), emr(63, i32(0, 0, 0, 0)),
        emr(82, i32(3) + logfont), emr(37, i32(3)), emr(24, i32(0x008000)),
        emr(84, i32(0, 0, 0, 0, 1) + f32(1, 1) + i32(20, 120, len(text) // 2, 76, 0, 0, 0, 0, 0, 0) + text),
        emr(81, stretch + dib2),
        emr(75, i32(64, 1) + i32(32, 1, 2, 32, 0, 0, 100, 100) + i32(0, 0, 50, 50, 60, 60, 100, 100)),
        emr(42, i32(0, 0, 200, 150)),
        emr(45, i32(10, 10, 190, 140, 190, 75, 10, 75)),
    ]
    records = b''.join(body) + emr(14, i32(0, 16, 20))
    total = 108 + len(records)
    header = (i32(1, 108) + i32(0, 0, 199, 149) + i32(0, 0, 5292, 3969) + struct.pack('<I', 0x464D4520) +
              i32(0x10000, total, len(body) + 2) + struct.pack('<HH', 4, 0) + i32(0, 0, 0) +
              i32(1024, 768, 271, 203) + i32(0, 0, 0) + i32(271000, 203000))
    write('metafile', 'shapes.emf', header + records)


icons()
metafiles()
