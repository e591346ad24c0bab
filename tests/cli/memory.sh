#!/usr/bin/env bash
# The memory budget of a run: files whose headers claim pictures that do not all fit at once
# convert one after another, every one of them, where a run without the budget would see some
# allocations fail. Once under an address-space limit at the default budget (15 files of
# 20 MB under 1400 MiB at -j 15, of which the workers' stacks and allocator arenas take about
# 1080: a few pictures fit at once), once with --memory-limit; the outputs and messages are
# those of -j 1. A picture larger than the budget fails by name. Under ThreadSanitizer, which
# makes every pixel's work many times slower, the claims and the budget are a sixteenth as large:
# as many claims as before fit at once.
# Usage: memory.sh VARNEL_CLI [sanitized|thread-sanitized]
set -euo pipefail
cli=$1
sanitized=${2:-}
width=5000 height=4000 budget=150M
if [[ $sanitized == thread-sanitized ]]; then width=1250 height=1000 budget=9600K; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# rle8 FILE WIDTH HEIGHT: an 8-bit run-length BMP whose data is only the end-of-bitmap code, a
# few bytes that decode into WIDTH x HEIGHT bytes of pixels.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
rle8() {
  {
    printf 'BM'; le32 64; le32 0; le32 62
    le32 40; le32 "$2"; le32 "$3"; printf '\x01\0\x08\0'; le32 1; le32 2; le32 2835; le32 2835; le32 2; le32 0
    le32 0; le32 16777215
    printf '\0\x01'
  } >"$1"
}

files=15
mkdir -p "$work/claims"
for i in $(seq -w 1 $files); do rle8 "$work/claims/c$i.bmp" $width $height; done

# convert NAME JOBS [OPTIONS...]: the run over a fresh copy of the claims, under the limit
# LIMIT (address space in KiB, or empty), its outputs and messages kept.
convert() {
  local name=$1 jobs=$2
  shift 2
  rm -rf "$work/$name"
  cp -r "$work/claims" "$work/$name"
  status=0
  if [[ -n $limit ]]; then
    (ulimit -v "$limit" && exec "$cli" -j "$jobs" -f png "$@" "$work/$name"/*.bmp) >"$work/$name.out" 2>"$work/$name.err" ||
      status=$?
  else
    "$cli" -j "$jobs" -f png "$@" "$work/$name"/*.bmp >"$work/$name.out" 2>"$work/$name.err" || status=$?
  fi
  sed -i "s|$work/$name/||g" "$work/$name.out" "$work/$name.err"
}

same_as_one_job() {  # NAME-ONE NAME-MANY
  [[ $status -eq 0 ]] || fail "$2: exit status $status: $(grep Error-message "$work/$2.err" | sort | uniq -c)"
  grep -qx "$files of $files files successfully converted to PNG" "$work/$2.out" || fail "$2: $(cat "$work/$2.out")"
  cmp -s "$work/$1.out" "$work/$2.out" || fail "$2: summary differs from one job"
  cmp -s "$work/$1.err" "$work/$2.err" || fail "$2: messages differ from one job"
  for output in "$work/$1"/*.PNG; do
    cmp -s "$output" "$work/$2/${output##*/}" || fail "$2: ${output##*/} differs from one job"
  done
}

if [[ -z $sanitized ]]; then
  limit=$((1400 * 1024))
  convert limited-one 1
  [[ $status -eq 0 ]] || fail "one job under the limit: exit status $status"
  convert limited-many 15
  same_as_one_job limited-one limited-many
  echo "$files claims of 20 MB under 1400 MiB of address space at -j 15: all converted, as at -j 1"
fi

limit=
convert budget-one 1 --memory-limit $budget
convert budget-many 15 --memory-limit $budget
same_as_one_job budget-one budget-many

# One picture larger than the whole budget.
rm -rf "$work/claims"/*
rle8 "$work/claims/huge.bmp" 20000 20000
convert huge 4 --memory-limit 150M
[[ $status -eq 1 ]] || fail "huge: exit status $status"
grep -qF 'Error-message: "Not enough memory for a picture of 20000 × 20000 pixels"' "$work/huge.err" ||
  fail "huge: $(cat "$work/huge.err")"
echo "--memory-limit $budget: $files claims converted as at -j 1; at 150M a 400 MB picture refused by name"
