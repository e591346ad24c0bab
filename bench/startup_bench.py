#!/usr/bin/env python3
"""The start-up benchmark: whole varnel-cli processes on tiny work, where start-up is all there is.

Times `varnel-cli --version` and the conversion of a 64 x 64 picture of each kind (each run on a
fresh copy, made outside the timing; the formats read through system libraries load them on first
use, which shows in their rows) beside /usr/bin/true, and counts the shared libraries each
process loads (from the dynamic loader's LD_DEBUG=libs report). Prints the median milliseconds of
CPU time (user + system, from wait4) and of wall time per process. On a busy machine compare the
CPU column, and compare two builds in the same minute. Not a test.

Usage: bench/startup_bench.py [BUILD_FOLDER] [RUNS]
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
cli = os.path.abspath(os.path.join(build, "src", "cli", "varnel-cli"))
work = tempfile.mkdtemp()


def tiny_bmp(path):
    """A 64 x 64 24-bit BMP of smooth colours."""
    w = h = 64
    rows = b"".join(bytes(v for x in range(w) for v in ((x * 4) & 255, (y * 4) & 255, ((x + y) * 2) & 255))
                    for y in range(h))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def run_once(command):
    """CPU and wall seconds of one whole process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = 0  # reaped by wait4 above, which subprocess does not know
    return usage.ru_utime + usage.ru_stime, wall


def libraries(command):
    env = dict(os.environ, LD_DEBUG="libs")
    report = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env).stderr
    return report.decode(errors="replace").count("calling init:")


def measure(name, command, prepare=lambda: None):
    cpu, wall = [], []
    for _ in range(runs):
        prepare()
        c, w = run_once(command)
        cpu.append(c)
        wall.append(w)
    prepare()
    print(f"{name:<22} {statistics.median(cpu) * 1000:9.1f} {statistics.median(wall) * 1000:9.1f} "
          f"{libraries(command):10d}")


try:
    source = os.path.join(work, "tiny.bmp")
    tiny_bmp(source)
    formats = ("png", "jpg", "gif", "webp", "tif", "jxl")
    for fmt in formats:
        subprocess.run([cli, "-f", fmt, source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    sources = {"bmp": source}
    for fmt in formats:
        sources[fmt] = os.path.join(work, f"tiny-source.{fmt}")
        os.rename(os.path.join(work, f"tiny.{fmt.upper()}"), sources[fmt])

    print(f"{'process':<22} {'cpu ms':>9} {'wall ms':>9} {'libraries':>10}")
    measure("/usr/bin/true", ["/usr/bin/true"])
    measure("varnel-cli --version", [cli, "--version"])
    run_folder = os.path.join(work, "run")
    for source_format, destination in (("bmp", "png"), ("png", "bmp"), ("jpg", "png"), ("png", "gif"),
                                       ("gif", "png"), ("bmp", "jpg"), ("webp", "png"), ("png", "webp"),
                                       ("tif", "png"), ("jxl", "png")):
        copy = os.path.join(run_folder, f"tiny.{source_format}")

        def fresh(source_format=source_format, copy=copy):
            shutil.rmtree(run_folder, ignore_errors=True)
            os.mkdir(run_folder)
            shutil.copyfile(sources[source_format], copy)

        measure(f"64x64 {source_format}->{destination}", [cli, "-f", destination, copy], fresh)
finally:
    shutil.rmtree(work)
