#!/usr/bin/env bash
# The cost of the decoding sandbox: 2000 small WebP files (64 × 64), 12-megapixel photographs
# as WebP and TIFF, and the test metafiles (each under 20 names; and one alone, whose run pays for
# starting the helper that reads fonts), converted to BMP (the cheapest writer, so that the
# reading shows) by varnel-cli with the sandbox and with --no-sandbox, in rounds that alternate
# the two so that both meet the same machine. Prints the median wall time of each, the cost per
# small file in milliseconds and the photographs' ratio. Not a test.
# Usage: bench/sandbox_bench.sh [BUILD_FOLDER] [ROUNDS] [JOBS]   (the build needs
# -DVARNEL_BUILD_BENCH=ON, for make_photos)
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
jobs=${3:-1}
cli=$build/src/cli/varnel-cli
maker=$build/bench/make_photos
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small_count=2000
photo_copies=8

# The small files: one 64 × 64 picture with a gradient, as WebP, copied under 2000 names.
mkdir "$work/small" "$work/photos" "$work/made"
python3 - "$work/made/small.bmp" <<'PY'
import struct, sys
w = h = 64
rows = b"".join(bytes((x * 4 % 256, y * 4 % 256, (x * y) % 256)) * 1 for y in range(h) for x in range(w))
row_bytes = w * 3
pixels = b"".join(rows[y * row_bytes:(y + 1) * row_bytes] for y in reversed(range(h)))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
"$cli" -f webp -y "$work/made/small.bmp" >/dev/null 2>&1
for i in $(seq 1 $small_count); do cp "$work/made/small.WEBP" "$work/small/s$i.webp"; done

# The photographs: the 12-megapixel one of make_photos, as WebP and as TIFF, a few copies each.
# make_photos prints each photograph with its size; the largest JPEG is the 12-megapixel one.
twelve=$("$maker" "$work/made" | awk '$1 ~ /\.jpg$/ {split($2, d, "x"); if (d[1] * d[2] > best) {best = d[1] * d[2]; name = $1}}
                                     END {print name}')
for format in webp tif; do "$cli" -f "$format" -y -o "$work/made/$format" "$twelve" >/dev/null 2>&1; done
for i in $(seq 1 $photo_copies); do
  cp "$work"/made/webp/*.WEBP "$work/photos/p$i.webp"
  cp "$work"/made/tif/*.TIF "$work/photos/p$i.tif"
done

# The metafiles: those of the tests that convert, each under 20 names, and one alone.
mkdir "$work/metafiles" "$work/metafile"
repository=$(cd "$(dirname "$0")/.." && pwd)
for file in "$repository"/tests/data/metafile/*; do
  "$cli" -f bmp -y -o "$work/made/metafiles" --no-sandbox "$file" >/dev/null 2>&1 || continue
  for i in $(seq 1 20); do cp "$file" "$work/metafiles/m$i-$(basename "$file")"; done
done
cp "$repository/tests/data/metafile/libwmf-fulltest.wmf" "$work/metafile/"
metafile_count=$(ls "$work/metafiles" | wc -l)

# run MODE FOLDER: one conversion of the folder's pictures; its wall seconds.
run() {
  local mode=$1 folder=$2 start end
  local extra=()
  [[ $mode == off ]] && extra=(--no-sandbox)
  rm -rf "$work/out"
  start=$(date +%s.%N)
  "$cli" -j "$jobs" -f bmp -y -o "$work/out" "${extra[@]}" "$work/$folder"/* >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

for round in $(seq 1 "$rounds"); do
  # Odd rounds start with the sandbox, even ones without it.
  order="on off"
  ((round % 2 == 0)) && order="off on"
  for mode in $order; do
    echo "$(run "$mode" small)" >>"$work/small.$mode"
    echo "$(run "$mode" photos)" >>"$work/photos.$mode"
    echo "$(run "$mode" metafiles)" >>"$work/metafiles.$mode"
    echo "$(run "$mode" metafile)" >>"$work/metafile.$mode"
  done
done

small_on=$(median <"$work/small.on")
small_off=$(median <"$work/small.off")
photos_on=$(median <"$work/photos.on")
photos_off=$(median <"$work/photos.off")
photo_count=$((photo_copies * 2))
echo "sandbox cost, median of $rounds alternating rounds, -j $jobs, to BMP"
printf '%-34s %12s %12s %14s\n' "batch" "sandbox s" "no sandbox s" "cost"
printf '%-34s %12.3f %12.3f %11.3f ms/file\n' "$small_count WebP files of 64 × 64" "$small_on" "$small_off" \
  "$(echo "($small_on - $small_off) * 1000 / $small_count" | bc -l)"
printf '%-34s %12.3f %12.3f %12.1f %%\n' "$photo_count photographs of 12 MP (WebP, TIFF)" "$photos_on" "$photos_off" \
  "$(echo "($photos_on / $photos_off - 1) * 100" | bc -l)"
metafiles_on=$(median <"$work/metafiles.on")
metafiles_off=$(median <"$work/metafiles.off")
metafile_on=$(median <"$work/metafile.on")
metafile_off=$(median <"$work/metafile.off")
printf '%-34s %12.3f %12.3f %11.3f ms/file\n' "$metafile_count test metafiles" "$metafiles_on" "$metafiles_off" \
  "$(echo "($metafiles_on - $metafiles_off) * 1000 / $metafile_count" | bc -l)"
printf '%-34s %12.3f %12.3f %11.1f ms\n' "one metafile (the helper's start)" "$metafile_on" "$metafile_off" \
  "$(echo "($metafile_on - $metafile_off) * 1000" | bc -l)"
