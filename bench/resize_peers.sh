#!/usr/bin/env bash
# Resizing against the peers: varnel-cli, vipsthumbnail and ImageMagick (convert -thumbnail and
# convert -resize) on photographs of 4, 12 and 24 megapixels, to 256-pixel thumbnails and
# 2048-pixel web sizes, JPEG to JPEG and JPEG to WebP. The runs are interleaved (each round runs
# every program once on each case), and each figure is the median of the rounds: wall seconds
# and peak resident memory (/usr/bin/time), beside the bytes of the decoded source. Not a test:
# it prints the table and the ratios.
# Usage: bench/resize_peers.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
cli=$(realpath "$build/src/cli/varnel-cli")
here=$(cd "$(dirname "$0")" && pwd)
photo=${VARNEL_TESTDATA:-$here/../tests/data}/jpeg/large-13mp_3120x4208.jpg
# ImageMagick's own program, not a wrapper that may stand before it on the path.
magick=$(command -v convert-im6.q16 || command -v convert)
for tool in vipsthumbnail "$magick" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "resize_peers.sh needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The photographs: the test photograph scaled to each size by ImageMagick, saved at quality 90.
sizes=("2448x1632" "4240x2832" "6000x4000")
for size in "${sizes[@]}"; do
  "$magick" "$photo" -resize "$size!" -quality 90 "$work/p$size.jpg"
done

# run NAME COMMAND...: the command timed; appends "seconds kilobytes" to $work/NAME.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time" >>"$work/$name"
}

# median FILE COLUMN
median() { awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

cases=()
for size in "${sizes[@]}"; do
  for target in 256 2048; do
    for format in jpg webp; do cases+=("$size $target $format"); done
  done
done
for round in $(seq 1 "$rounds"); do
  for c in "${cases[@]}"; do
    read -r size target format <<<"$c"
    source=$work/p$size.jpg
    key=${size}_${target}_$format
    out=$work/out && rm -rf "$out" && mkdir "$out"
    quality=$([[ $format == jpg ]] && echo 90 || echo 80)
    run "$key.varnel" "$cli" -y -o "$out" -f "$format" --jpeg-quality 90 --webp-quality 80 --resize "${target}x$target" "$source"
    run "$key.vips" vipsthumbnail "$source" -s "${target}x$target" -o "$out/%s_v.$format[Q=$quality]"
    run "$key.thumbnail" "$magick" "$source" -thumbnail "${target}x$target" -quality "$quality" "$out/t.$format"
    run "$key.resize" "$magick" "$source" -resize "${target}x$target" -quality "$quality" "$out/r.$format"
  done
done

printf '%-10s %5s %-5s | %8s %8s %8s %8s | %7s %7s %7s | %8s %8s %8s\n' photo side to varnel vips thumb resize \
  "/vips" "/thumb" "/resize" "varnelMB" "vipsMB" "sourceMB"
for c in "${cases[@]}"; do
  read -r size target format <<<"$c"
  key=${size}_${target}_$format
  v=$(median "$work/$key.varnel" 1) p=$(median "$work/$key.vips" 1)
  t=$(median "$work/$key.thumbnail" 1) r=$(median "$work/$key.resize" 1)
  vm=$(median "$work/$key.varnel" 2) pm=$(median "$work/$key.vips" 2)
  w=${size%x*} h=${size#*x}
  printf '%-10s %5s %-5s | %8.2f %8.2f %8.2f %8.2f | %7.2f %7.2f %7.2f | %8.0f %8.0f %8.0f\n' "$size" "$target" "$format" \
    "$v" "$p" "$t" "$r" "$(echo "$v / $p" | bc -l)" "$(echo "$v / $t" | bc -l)" "$(echo "$v / $r" | bc -l)" \
    "$(echo "$vm / 1024" | bc -l)" "$(echo "$pm / 1024" | bc -l)" "$(echo "$w * $h * 3 / 1048576" | bc -l)"
done
