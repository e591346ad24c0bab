#!/usr/bin/env bash
# WebP, TIFF, JPEG XL (and AVIF, when the program writes it) beside the peers: varnel-cli,
# ImageMagick (/usr/bin/convert), the vips command line and each library's own tools, as whole
# processes on a folder of photographs (CORPUS/photo/NAME.png, each with NAME.jpg beside it),
# interleaved round by round, each process timed from spawn to reap with its CPU time.
# Read pairs decode to a fast uncompressed output (BMP for Varnel, ImageMagick and dwebp; PPM for
# vips and djxl; an uncompressed TIFF for tiffcp); write pairs encode at matched settings: WebP
# -q 80, JPEG XL distance 1 (and a JPEG kept losslessly), TIFF deflate with the horizontal
# predictor from an uncompressed TIFF, AVIF quality 60 speed 6. Prints, per pair, the median
# milliseconds per megapixel (wall, and CPU in brackets) of each peer and Varnel's ratio to each.
# Not a test; the machine is shared, so compare the ratios of one run.
#
# Usage: bench/formats_peers.sh [BUILD_FOLDER] [ROUNDS] [IMAGES]   (default build, 4, p1,p3,p5)
#   PAIRS (a comma-separated list of the pairs' first words, e.g. "TIFF,WEBP read"; default all),
#   CORPUS (default /tmp/perfcorpus), WORK (default a temporary folder in /dev/shm: Varnel flushes
#   the file system of its outputs at the end of a run, which on a disk shared with other work
#   times that work too). IMAGES are the names' first words before "_" (p1_raindrops.png: p1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export ROUNDS=${2:-4} IMAGES=${3:-p1,p3,p5}
export CLI="$build/src/cli/varnel-cli"
export CORPUS=${CORPUS:-/tmp/perfcorpus}
[[ -x "$CLI" ]] || { echo "formats_peers.sh: no $CLI (build first)" >&2; exit 2; }
[[ -d "$CORPUS/photo" ]] || { echo "formats_peers.sh: no photographs in $CORPUS/photo" >&2; exit 2; }
work=${WORK:-$(mktemp -d -p "$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )")}
export WORK=$work
[[ -n "${KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT

exec python3 - <<'EOF'
import os
import shutil
import statistics
import struct
import subprocess
import time

# A stand-in called "convert" may come first on PATH.
IM = "/usr/bin/convert"


def run_once(argv):
    """The whole process: wall seconds from spawn to reap, user and system seconds, exit code."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def png_megapixels(path):
    with open(path, "rb") as png:
        header = png.read(24)
    width, height = struct.unpack(">II", header[16:24])
    return width * height / 1e6

cli, corpus, work = os.environ["CLI"], os.environ["CORPUS"], os.environ["WORK"]
rounds, images = int(os.environ["ROUNDS"]), os.environ["IMAGES"].split(",")


def quiet(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def avif_written():
    probe = os.path.join(work, "probe")
    os.makedirs(probe, exist_ok=True)
    quiet([cli, "-f", "png", "--resize", "64x64", "-o", probe, photos[0][1] + "/photo.png"])
    os.replace(os.path.join(probe, "photo.PNG"), os.path.join(probe, "t.png"))
    done = subprocess.run([cli, "-f", "avif", os.path.join(probe, "t.png")], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
    return done and os.path.exists(os.path.join(probe, "t.AVIF"))


# The sources of every pair, made once per photograph from its PNG.
photos = []
for name in sorted(os.listdir(os.path.join(corpus, "photo"))):
    stem, ext = os.path.splitext(name)
    if ext != ".png" or stem.split("_")[0] not in images:
        continue
    folder = os.path.join(work, "sources", stem)
    os.makedirs(folder, exist_ok=True)
    png = os.path.join(folder, "photo.png")
    shutil.copyfile(os.path.join(corpus, "photo", name), png)
    shutil.copyfile(os.path.join(corpus, "photo", stem + ".jpg"), os.path.join(folder, "photo.jpg"))
    quiet(["cwebp", "-quiet", "-q", "80", png, "-o", os.path.join(folder, "photo.webp")])
    quiet(["cjxl", "--quiet", "-d", "1", png, os.path.join(folder, "photo.jxl")])
    for compression, target in (("deflate", "photo.tif"), ("none", "plain.tif")):
        quiet([cli, "-f", "tif", "--overwrite", "--tiff-compression", compression, png])
        os.replace(os.path.join(folder, "photo.TIF"), os.path.join(folder, target))
    photos.append((stem, folder, png_megapixels(png)))


# Each pair: its source file, Varnel's arguments and output extension, and the command of each
# peer from (source, output folder), whose last argument is its output; None where a peer cannot.
PAIRS = [
    ("WEBP read", "photo.webp", ["-f", "bmp"], "BMP",
     lambda s, o: [IM, s, "BMP3:" + o + "/im.bmp"],
     lambda s, o: ["vips", "copy", s, o + "/vips.ppm"],
     lambda s, o: ["dwebp", "-quiet", s, "-bmp", "-o", o + "/tool.bmp"], "dwebp -bmp"),
    ("TIFF read", "photo.tif", ["-f", "bmp"], "BMP",
     lambda s, o: [IM, s, "BMP3:" + o + "/im.bmp"],
     lambda s, o: ["vips", "copy", s, o + "/vips.ppm"],
     lambda s, o: ["tiffcp", "-c", "none", s, o + "/tool.tif"], "tiffcp -c none"),
    ("JXL read", "photo.jxl", ["-f", "bmp"], "BMP",
     None,
     lambda s, o: ["vips", "copy", s, o + "/vips.ppm"],
     lambda s, o: ["djxl", "--quiet", s, o + "/tool.ppm"], "djxl to PPM"),
    ("WEBP write q80", "photo.png", ["-f", "webp", "--webp-quality", "80"], "WEBP",
     lambda s, o: [IM, s, "-quality", "80", o + "/im.webp"],
     lambda s, o: ["vips", "webpsave", "--Q", "80", s, o + "/vips.webp"],
     lambda s, o: ["cwebp", "-quiet", "-q", "80", s, "-o", o + "/tool.webp"], "cwebp -q 80"),
    ("TIFF write deflate", "plain.tif", ["-f", "tif", "--tiff-compression", "deflate"], "TIF",
     lambda s, o: [IM, s, "-compress", "zip", "-define", "tiff:predictor=2", o + "/im.tif"],
     lambda s, o: ["vips", "tiffsave", "--compression", "deflate", "--predictor", "horizontal", s,
                   o + "/vips.tif"],
     lambda s, o: ["tiffcp", "-c", "zip:2", s, o + "/tool.tif"], "tiffcp -c zip:2"),
    ("JXL write d1", "photo.png", ["-f", "jxl", "--jxl-distance", "1"], "JXL",
     None,
     lambda s, o: ["vips", "jxlsave", "--distance", "1", s, o + "/vips.jxl"],
     lambda s, o: ["cjxl", "--quiet", "-d", "1", s, o + "/tool.jxl"], "cjxl -d 1"),
    ("JPG to lossless JXL", "photo.jpg", ["-f", "jxl", "--jxl-lossless"], "JXL",
     None, None,
     lambda s, o: ["cjxl", "--quiet", s, o + "/tool.jxl"], "cjxl (JPEG kept)"),
]
if avif_written():
    PAIRS.append(("AVIF write q60 s6", "photo.png", ["-f", "avif", "--avif-quality", "60", "--avif-speed", "6"],
                  "AVIF", lambda s, o: [IM, s, "-quality", "60", o + "/im.avif"],
                  lambda s, o: ["vips", "heifsave", "--Q", "60", "--compression", "av1", s, o + "/vips.avif"],
                  lambda s, o: ["avifenc", "-q", "60", "-s", "6", s, o + "/tool.avif"], "avifenc -q 60 -s 6"))
else:
    print("AVIF: varnel-cli -f avif does not write AVIF here; left out", file=sys.stderr)

chosen = [p for p in os.environ.get("PAIRS", "").split(",") if p]
if chosen:
    PAIRS = [pair for pair in PAIRS if any(pair[0].startswith(c) for c in chosen)]

print(f"{rounds} rounds (+1 warm-up) on {', '.join(p[0] for p in photos)}: "
      f"{sum(p[2] for p in photos):.1f} MP; ms per MP wall [CPU]")
print(f"{'pair':<22} {'varnel':>15} {'ImageMagick':>15} {'vips':>15} {'tool':>15}   "
      f"{'v/IM':>5} {'v/vips':>6} {'v/tool':>6}  tool")
for label, source_name, arguments, written, im, vips, tool, tool_name in PAIRS:
    commands = {"varnel": None, "im": im, "vips": vips, "tool": tool}
    peers = [p for p, c in commands.items() if p == "varnel" or c is not None]
    totals = {p: [0.0, 0.0] for p in peers}
    failed = set()
    for stem, folder, megapixels in photos:
        out = os.path.join(work, "out", stem)
        os.makedirs(out, exist_ok=True)
        copy = os.path.join(out, source_name)
        shutil.copyfile(os.path.join(folder, source_name), copy)
        output_of = {"varnel": os.path.splitext(copy)[0] + "." + written}
        argv = {"varnel": [cli] + arguments + [copy]}
        for peer in peers[1:]:
            argv[peer] = commands[peer](copy, out)
            output_of[peer] = argv[peer][-1].split(":")[-1]
        samples = {p: [] for p in peers}
        for rnd in range(1 + rounds):
            for peer in peers[rnd % len(peers):] + peers[:rnd % len(peers)]:
                if os.path.exists(output_of[peer]):
                    os.unlink(output_of[peer])
                wall, cpu, rc = run_once(argv[peer])
                if rc != 0 or not os.path.exists(output_of[peer]):
                    failed.add(peer)
                if rnd > 0:
                    samples[peer].append((wall, cpu))
        for peer in peers:
            totals[peer][0] += statistics.median(s[0] for s in samples[peer]) * 1000
            totals[peer][1] += statistics.median(s[1] for s in samples[peer]) * 1000
    megapixels = sum(p[2] for p in photos)

    def cell(peer):
        if peer not in totals:
            return "cannot"
        wall, cpu = (t / megapixels for t in totals[peer])
        return f"{wall:6.1f} [{cpu:5.1f}]" + ("!" if peer in failed else "")

    def ratio(peer):
        return f"{totals['varnel'][0] / totals[peer][0]:.2f}" if peer in totals else "-"

    print(f"{label:<22} {cell('varnel'):>15} {cell('im'):>15} {cell('vips'):>15} {cell('tool'):>15}   "
          f"{ratio('im'):>5} {ratio('vips'):>6} {ratio('tool'):>6}  {tool_name}")
EOF
