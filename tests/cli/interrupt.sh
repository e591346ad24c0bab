#!/usr/bin/env bash
# Stopping varnel-cli by signal in the middle of a batch of photographs: the first SIGINT
# (or a SIGTERM) lets the files in hand finish and prints the summary, exit 130 (or 143); a
# second SIGINT ends at once. Either way no temporary file is left, every output present is
# whole, and the files after the stop are not converted.
# Usage: interrupt.sh VARNEL_CLI TESTDATA
set -euo pipefail
# Job control: without it, commands started with & ignore SIGINT.
set -m
cli=$1
photo=$2/jpeg/baseline-444_rocket_640x427.jpg
count=40
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The reference: one photograph converted alone.
mkdir "$work/reference"
cp "$photo" "$work/reference/p.jpg"
"$cli" -f png "$work/reference/p.jpg" >/dev/null 2>&1

fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME SIGNALS...: starts a batch of $count, waits until the second file is shown, sends the
# signals 0.2 s apart and leaves the exit status in $status.
run() {
  local dir=$work/$1
  shift
  mkdir "$dir"
  for i in $(seq -w 1 $count); do cp "$photo" "$dir/p$i.jpg"; done
  "$cli" -j 2 -f png "$dir"/p*.jpg >"$dir.out" 2>"$dir.err" &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q "(File 2 of $count)" "$dir.err" 2>/dev/null && break
    sleep 0.05
  done
  for signal in "$@"; do
    kill "-$signal" "$pid"
    sleep 0.2
  done
  status=0
  wait "$pid" || status=$?
}

check_clean() {
  local dir=$work/$1
  if ls -A "$dir" | grep -q '^\.'; then fail "$1: temporary files left: $(ls -A "$dir" | grep '^\.')"; fi
  local converted=0
  for output in "$dir"/*.PNG; do
    [[ -e $output ]] || continue
    cmp -s "$output" "$work/reference/p.PNG" || fail "$1: $output is not whole"
    converted=$((converted + 1))
  done
  [[ $converted -lt $count ]] || fail "$1: every file was converted; the stop came too late"
  [[ ! -e $dir/p$count.PNG ]] || fail "$1: the last file was converted"
  echo "$converted"
}

run once INT
[[ $status -eq 130 ]] || fail "once: exit status $status, not 130"
converted=$(check_clean once)
grep -qx "$converted of $count files successfully converted to PNG" "$work/once.out" ||
  fail "once: summary '$(cat "$work/once.out")' does not count $converted"

run term TERM
[[ $status -eq 143 ]] || fail "term: exit status $status, not 143"
converted=$(check_clean term)
grep -qx "$converted of $count files successfully converted to PNG" "$work/term.out" || fail "term: summary"

run twice INT INT
[[ $status -eq 130 ]] || fail "twice: exit status $status, not 130"
check_clean twice >/dev/null
[[ ! -s $work/twice.out ]] || fail "twice: a summary was printed after the second interrupt"
echo "interrupts: ok"
