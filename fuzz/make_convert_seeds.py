#!/usr/bin/env python3
"""Writes seeds for convert_fuzzer from the other targets' corpora: each file prefixed with the
byte that picks its source format (the index into convert_fuzzer.cpp's kSourceExtensions).

The seeds are many and overlap; keep only those that add coverage (naming corpus folders after
the output folder takes only those, e.g. the formats added since the last merge):
    fuzz/make_convert_seeds.py /tmp/convert-seeds [webp tiff jxl ...]
    build-fuzz/fuzz/convert_fuzzer -merge=1 fuzz/corpus/convert /tmp/convert-seeds
"""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# Source extensions in convert_fuzzer's order.
EXTENSIONS = ['bmp', 'ico', 'wmf', 'emf', 'jpg', 'gif', 'png', 'webp', 'tif', 'jxl']
# Corpus folder -> extension; a metafile is a WMF or an EMF by its signature.
CORPORA = {'bmp': 'bmp', 'icon': 'ico', 'metafile': None, 'jpeg': 'jpg', 'gif': 'gif', 'png': 'png',
           'webp': 'webp', 'tiff': 'tif', 'jxl': 'jxl'}


def extension_of(corpus, data):
    if CORPORA[corpus]:
        return CORPORA[corpus]
    return 'emf' if data[40:44] == b' EMF' else 'wmf'


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'corpus', 'convert')
    os.makedirs(out, exist_ok=True)
    written = 0
    only = sys.argv[2:]  # corpus folders to take, all when none is named
    for corpus in CORPORA:
        if only and corpus not in only:
            continue
        folder = os.path.join(HERE, 'corpus', corpus)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), 'rb') as f:
                data = f.read()
            seed = bytes([EXTENSIONS.index(extension_of(corpus, data))]) + data
            with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), 'wb') as f:
                f.write(seed)
            written += 1
    print(f'{written} seeds in {out}')


if __name__ == '__main__':
    main()
