#!/usr/bin/python3
"""Writes BMPSuiteReference.inc: for every BMP Suite file with an independent reading, its size
and a checksum of its pixels, as the BMP suite tests compare them.

The reading is the suite's own reference rendering named for the file in html/bmpsuite.html
(a PNG, decoded by Pillow), or, for files without a single rendering, Pillow's decoding of the
BMP itself (Debian python3-pil). Renderings with see-through pixels are left out: they show
those pixels as transparent black, while a bitmap keeps their colour. The checksum is 64-bit
FNV-1a over the red, green and blue bytes of every pixel, rows from the top.

Usage: make_bmp_suite_reference.py ../data/bmp > BMPSuiteReference.inc  (from this folder)
"""
import glob
import html.parser
import os
import sys

from PIL import Image

# Files whose reference would not describe the pixels bitmaps store, with the reason.
SKIP = {
    # The suite's renderings draw the pixels that RLE data leaves undefined in a background
    # colour or as transparent; a bitmap keeps them at colour index 0.
    "q/pal4rlecut.bmp", "q/pal8rlecut.bmp", "q/pal4rletrns.bmp", "q/pal8rletrns.bmp",
    # Runs past a row's end: Pillow carries them into the next row, a bitmap cuts them off.
    "b/badrle.bmp", "b/badrle4.bmp", "b/badrle4bis.bmp", "b/badrle4ter.bmp", "b/badrlebis.bmp",
    "b/badrleter.bmp",
    # Indices past the colour table: Pillow shows greys, a bitmap black.
    "b/pal8badindex.bmp",
    # Colour profiles are not applied; this file relies on its profile to swap red and green.
    "q/rgb24prof2.bmp",
    # The rendering is the suite's source picture, not a decoding: a few values of these wide
    # channels decode one step away from it with any exact scaling.
    "q/rgb32-111110.bmp", "q/rgb32-7187.bmp",
}

# Rows offering alternative renderings, and the one that describes a bitmap's reading.
CHOSEN_RENDERING = {
    # The unused top bit of each 16-bit pixel is ignored.
    "q/rgb16faketrns.bmp": "rgb16.png",
}


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


class RenderingMap(html.parser.HTMLParser):
    """Maps "g/x.bmp" to the reference PNG shown beside it in bmpsuite.html."""

    def __init__(self):
        super().__init__()
        self.map = {}
        self.pending = []

    def handle_starttag(self, tag, attrs):
        if tag != "img":
            return
        src = dict(attrs).get("src", "")
        if src.endswith(".png"):
            self.pending.append(src)
        elif src.startswith("../") and src.endswith(".bmp") and self.pending:
            # Only a single rendering is unambiguous; rows offering alternatives are left out.
            if len(self.pending) == 1:
                self.map[src[3:]] = self.pending[0]
            self.pending = []


def pixels(image):
    return image.convert("RGB").tobytes()


def main():
    root = sys.argv[1]
    parser = RenderingMap()
    with open(os.path.join(root, "html", "bmpsuite.html"), encoding="utf-8") as f:
        parser.feed(f.read())
    print("// Made by make_bmp_suite_reference.py from the BMP Suite; do not edit.")
    print("// { file, width, height, FNV-1a of the RGB bytes from the top row, source of the reference }")
    for path in sorted(glob.glob(os.path.join(root, "[gqb]", "*.bmp"))):
        name = os.path.relpath(path, root)
        if name in SKIP:
            continue
        rendering = CHOSEN_RENDERING.get(name, parser.map.get(name))
        if rendering is not None:
            source = "html/" + rendering
            with Image.open(os.path.join(root, "html", rendering)) as im:
                if im.convert("RGBA").getextrema()[3][0] < 255:
                    continue
                size, data = im.size, pixels(im)
        else:
            source = "Pillow"
            try:
                with Image.open(path) as im:
                    im.load()
                    size, data = im.size, pixels(im)
            except Exception:
                continue
        print('{"%s", %d, %d, 0x%016XULL, "%s"},' % (name, size[0], size[1], fnv1a(data), source))


if __name__ == "__main__":
    main()
