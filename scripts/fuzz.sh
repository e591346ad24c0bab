#!/usr/bin/env bash
# Runs one fuzz target for a while, with its dictionary and the limits every run uses, then
# merges what it found into the target's corpus (only inputs that add coverage are kept).
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh TARGET minimize    (rebuilds the corpus as the smallest set with its coverage)
# TARGET is bmp, gif, png, jpeg, icon, metafile, webp, avif, tiff, jxl, icc, resize, exif or convert. The fuzz build
# (clang, ASan, UBSan)
# goes to BUILD_DIR (default build-fuzz) and is configured and built when needed. Findings
# (crash-*, leak-*, timeout-*, oom-*) land in BUILD_DIR/findings/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
if [[ $# -lt 2 ]]; then
  echo "Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
[[ -f "$root/fuzz/${target}_fuzzer.cpp" ]] || { echo "fuzz.sh: no target fuzz/${target}_fuzzer.cpp" >&2; exit 2; }

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DVARNEL_BUILD_FUZZ=ON -DVARNEL_BUILD_GUI=OFF -DVARNEL_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}" --target "${target}_fuzzer"

# The convert target reads every format, so it takes every dictionary.
dict=""
if [[ $target == convert ]]; then
  dict="$build/convert.dict"
  cat "$root"/fuzz/dict/*.dict >"$dict"
elif [[ -f "$root/fuzz/dict/$target.dict" ]]; then
  dict="$root/fuzz/dict/$target.dict"
fi

corpus="$root/fuzz/corpus/$target"
if [[ $seconds == minimize ]]; then
  smaller="$build/minimized/$target"
  rm -rf "$smaller" && mkdir -p "$smaller"
  nice -n 19 "$build/fuzz/${target}_fuzzer" -merge=1 -rss_limit_mb=2560 -timeout=25 "$smaller" "$corpus" 2>&1 |
    grep -E "^MERGE-OUTER: [0-9]+ new files" || true
  echo "$target: $(find "$corpus" -type f | wc -l) inputs -> $(find "$smaller" -type f | wc -l)"
  rm -rf "$corpus" && mv "$smaller" "$corpus"
  exit 0
fi
found="$build/found/$target.$$"  # one per run, so that two runs of a target can share its corpus
findings="$build/findings/$target"
mkdir -p "$corpus" "$found" "$findings"
options=(-rss_limit_mb=2560 -timeout=25 -max_total_time="$seconds" -print_final_stats=1
         -artifact_prefix="$findings/")
[[ -n $dict ]] && options+=(-dict="$dict")

status=0
nice -n 19 "$build/fuzz/${target}_fuzzer" "${options[@]}" "$@" "$found" "$corpus" || status=$?
# New inputs go to a scratch folder first; only those that add coverage join the corpus.
nice -n 19 "$build/fuzz/${target}_fuzzer" -merge=1 -rss_limit_mb=2560 -timeout=25 "$corpus" "$found" \
  2>&1 | grep -E "^MERGE-OUTER: [0-9]+ new files" || true
rm -rf "$found"
exit $status
