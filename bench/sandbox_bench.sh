#!/usr/bin/env bash
# The cost of the decoding sandbox: 2000 small WebP files (64 × 64), 12-megapixel photographs
# as WebP and as TIFF, and the test metafiles (each under 20 names; and one alone, whose run pays
# for starting the helper that reads fonts), converted to BMP (the cheapest writer, so that the reading
# shows) by varnel-cli with the sandbox and with --no-sandbox, in rounds that alternate the two
# so that both meet the same machine. Prints the median wall time of each batch, the cost per
# small file in milliseconds and, for each kind of photograph, the median of the rounds' ratios
# (each round's two runs met the same load, so their ratio drifts less than the times). Not a
# test.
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
mkdir "$work/small" "$work/webp" "$work/tif" "$work/made"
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
  cp "$work"/made/webp/*.WEBP "$work/webp/p$i.webp"
  cp "$work"/made/tif/*.TIF "$work/tif/p$i.tif"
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

batches="small webp tif metafiles metafile"
for round in $(seq 1 "$rounds"); do
  # Odd rounds start with the sandbox, even ones without it.
  order="on off"
  ((round % 2 == 0)) && order="off on"
  for batch in $batches; do
    for mode in $order; do echo "$(run "$mode" "$batch")" >"$work/$batch.$mode.last"; done
    cat "$work/$batch.on.last" >>"$work/$batch.on"
    cat "$work/$batch.off.last" >>"$work/$batch.off"
    echo "$(cat "$work/$batch.on.last") / $(cat "$work/$batch.off.last")" | bc -l >>"$work/$batch.ratio"
  done
done

echo "sandbox cost, median of $rounds alternating rounds, -j $jobs, to BMP"
printf '%-36s %11s %13s %16s\n' "batch" "sandbox s" "no sandbox s" "cost"
on=$(median <"$work/small.on")
off=$(median <"$work/small.off")
printf '%-36s %11.3f %13.3f %10.3f ms/file\n' "$small_count WebP files of 64 × 64" "$on" "$off" \
  "$(echo "($on - $off) * 1000 / $small_count" | bc -l)"
for batch in webp tif; do
  on=$(median <"$work/$batch.on")
  off=$(median <"$work/$batch.off")
  printf '%-36s %11.3f %13.3f %14.1f %%\n' "$photo_copies photographs of 12 MP, ${batch^^}" "$on" "$off" \
    "$(echo "($(median <"$work/$batch.ratio") - 1) * 100" | bc -l)"
done
on=$(median <"$work/metafiles.on")
off=$(median <"$work/metafiles.off")
printf '%-36s %11.3f %13.3f %10.3f ms/file\n' "$metafile_count test metafiles" "$on" "$off" \
  "$(echo "($on - $off) * 1000 / $metafile_count" | bc -l)"
on=$(median <"$work/metafile.on")
off=$(median <"$work/metafile.off")
printf '%-36s %11.3f %13.3f %13.1f ms\n' "one metafile (the helper's start)" "$on" "$off" \
  "$(echo "($on - $off) * 1000" | bc -l)"
