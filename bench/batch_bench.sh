#!/usr/bin/env bash
# The batch benchmark: 24 photographs of 2 to 12 megapixels made from the test images, converted
# JPEG→PNG, PNG→GIF and BMP→JPG by one varnel-cli run, timed at -j 1 and at -j N, with the
# peak memory of each (the maximum resident size /usr/bin/time -v reports). Not a test: it
# prints the figures and the ratios.
# Usage: bench/batch_bench.sh [BUILD_FOLDER] [N]   (the build needs -DVARNEL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
cli=$build/src/cli/varnel-cli
maker=$build/bench/make_photos
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/photos"
"$maker" "$work/photos" >/dev/null

# convert JOBS: converts the batch in a fresh copy; prints the wall seconds and the peak
# resident kilobytes of the three runs (JPEG→PNG, PNG→GIF, BMP→JPG).
convert() {
  local jobs=$1 seconds=0 peak=0
  rm -rf "$work/run"
  cp -r "$work/photos" "$work/run"
  for pair in "jpg png" "png gif" "bmp jpg"; do
    local from=${pair% *} to=${pair#* }
    local start end kb
    start=$(date +%s.%N)
    /usr/bin/time -v -o "$work/time" "$cli" -j "$jobs" -f "$to" "$work"/run/*."$from" >/dev/null 2>&1
    end=$(date +%s.%N)
    seconds=$(echo "$seconds + $end - $start" | bc)
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    ((kb > peak)) && peak=$kb
  done
  echo "$seconds $peak"
}

read -r one_seconds one_peak < <(convert 1)
read -r n_seconds n_peak < <(convert "$jobs")
printf '%-6s %10s %14s\n' jobs seconds "peak MB"
printf '%-6s %10.2f %14.1f\n' 1 "$one_seconds" "$(echo "$one_peak / 1024" | bc -l)"
printf '%-6s %10.2f %14.1f\n' "$jobs" "$n_seconds" "$(echo "$n_peak / 1024" | bc -l)"
printf 'speed-up at -j %s: %.2f; peak memory ratio: %.2f\n' "$jobs" \
  "$(echo "$one_seconds / $n_seconds" | bc -l)" "$(echo "$n_peak / $one_peak" | bc -l)"
