#!/usr/bin/env python3
"""Writes IconReference.inc: for each icon of the shared test images, the directory entry that
best fits a 32 x 32 icon on a 32-bit display (exact size, then the deepest colour, then the
nearest larger size, then the nearest smaller, then directory order) and that entry's pixels as
decoded by Pillow, one FNV-1a hash per row. A pixel counts as see-through when Pillow's alpha is
below 128 and is hashed as four zero bytes; any other pixel as its red, green, blue and 255.
A second list hashes every pixel's red, green and blue alone, for decoders that keep no alpha.
Two more lists hash the image as a GIF frame made from it shows it: each pixel drawn over white
(blended by its alpha, rounded), see-through pixels again as four zero bytes;
the third list with those colours exact, the fourth with each channel c reduced to the level
51 * ((c + 3) // 51) of the 216-colour cube.

Run with the test images' ico folder (tests/data/ico) as argument."""
import io
import os
import struct
import sys

from PIL import IcoImagePlugin, Image

FILES = ['nsis-modern-install-full.ico', 'squares-100x100-4bit.ico', 'tkabber-amibulb-1bit-mixed.ico',
         'tkabber-kroc-24bit.ico', 'tortoisehg-hg.ico', 'vlc.ico', 'znc-forest-favicon-4bit.ico',
         'webcamoid-256-png-only.ico']


def entries(data):
    count = struct.unpack_from('<H', data, 4)[0]
    out = []
    for i in range(count):
        size, offset = struct.unpack_from('<II', data, 6 + 16 * i + 8)
        image = data[offset:offset + size]
        if image[:8] == b'\x89PNG\r\n\x1a\n':
            w, h = struct.unpack_from('>II', image, 16)
            bits = 32
        else:
            w, h2, _, bits = struct.unpack_from('<iiHH', image, 4)
            h = h2 // 2
        out.append((i, offset, w, h, bits))
    return out


def key(entry):
    _, _, w, h, bits = entry
    exact = w == 32 and h == 32
    larger = w >= 32 and h >= 32
    return (0 if exact else 1, 0 if bits <= 32 else 1, -bits if bits <= 32 else bits,
            0 if larger else 1, w * h if larger else -w * h, entry[0])


def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def main(folder):
    lines = ['// Made by make_icon_reference.py from the shared test images; do not edit.']
    for name in FILES:
        data = open(os.path.join(folder, name), 'rb').read()
        chosen = min(entries(data), key=key)
        ico = IcoImagePlugin.IcoFile(io.BytesIO(data))
        frame = next(i for i, e in enumerate(ico.entry) if e['offset'] == chosen[1])
        image = ico.frame(frame).convert('RGBA')
        assert image.size == (chosen[2], chosen[3])
        masked, colours, drawn, cube = [], [], [], []
        for y in range(image.height):
            row, rgb, over, reduced = b'', b'', b'', b''
            for x in range(image.width):
                r, g, b, a = image.getpixel((x, y))
                row += bytes([0, 0, 0, 0]) if a < 128 else bytes([r, g, b, 255])
                rgb += bytes([r, g, b])
                if a < 128:
                    over += bytes([0, 0, 0, 0])
                    reduced += bytes([0, 0, 0, 0])
                else:
                    blended = [(c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b)]
                    over += bytes(blended + [255])
                    reduced += bytes([51 * ((c + 3) // 51) for c in blended] + [255])
            masked.append('0x%08X' % fnv(row))
            colours.append('0x%08X' % fnv(rgb))
            drawn.append('0x%08X' % fnv(over))
            cube.append('0x%08X' % fnv(reduced))
        lines.append('{"%s", %d, %d, %d,\n {%s},\n {%s},\n {%s},\n {%s}},' % (
            name, chosen[0], image.width, image.height, ', '.join(masked), ', '.join(colours), ', '.join(drawn),
            ', '.join(cube)))
    open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'IconReference.inc'), 'w').write('\n'.join(lines) + '\n')


main(sys.argv[1])
