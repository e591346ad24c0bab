#!/usr/bin/env bash
# The README's recipe for spreading a batch over several machines, run on this one machine
# (GNU parallel's ":" login is the local computer), and find -print0 piped into
# --files-from -: every file listed is converted, and the JSON report names each once.
# Usage: distributed.sh VARNEL_CLI TESTDATA
set -euo pipefail
cli=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/photos/with space" "$work/photos/sub"
sources=(jpeg/baseline-444_rocket_640x427.jpg jpeg/progressive_400x400.jpg png/basn2c08.png bmp/g/rgb24.bmp
         gif/real/earthris.gif)
n=0
for source in "${sources[@]}"; do
  for folder in "with space" sub; do
    n=$((n + 1))
    cp "$data/$source" "$work/photos/$folder/photo $n.${source##*.}"
  done
done

# The recipe: whole files per machine, several per command, one JSON line per file.
find "$work/photos" -type f -print0 |
  parallel -0 -X -n 3 --will-cite --sshlogin 2/: "$cli" -j 2 -f png --report json >"$work/report.jsonl"
[[ $(wc -l <"$work/report.jsonl") -eq $n ]] || fail "the report has $(wc -l <"$work/report.jsonl") lines, not $n"
[[ $(grep -c '"status":"converted"' "$work/report.jsonl") -eq $n ]] || fail "not every file converted"
[[ $(find "$work/photos" -name '*.PNG' | wc -l) -eq $n ]] || fail "not every output was written"

# find -print0 straight into the converter.
find "$work/photos" -name '*.PNG' -delete
find "$work/photos" -type f -print0 | "$cli" -0 --files-from - -f png >"$work/summary" 2>/dev/null
grep -qx "$n of $n files successfully converted to PNG" "$work/summary" || fail "summary: $(cat "$work/summary")"
[[ $(find "$work/photos" -name '*.PNG' | wc -l) -eq $n ]] || fail "find | varnel-cli missed files"
echo "distributed: ok"
