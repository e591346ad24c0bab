#!/usr/bin/env bash
# Stopping varnel-cli by signal in the middle of a batch of photographs: the first SIGINT
# (or a SIGTERM, SIGHUP, SIGQUIT, or a closed pipe on its output) makes the files in hand give
# up and prints the summary with its "Stopped:" line, exit 128 + the signal's number; a second
# SIGINT that comes while the run still ends ends at once;
# so does SIGKILL. Every way no temporary file is left, every output present is whole, and the
# files after the stop are not converted.
# Usage: interrupt.sh VARNEL_CLI TESTDATA
set -euo pipefail
# Job control: without it, commands started with & ignore SIGINT.
set -m
cli=$1
photo=$2/jpeg/baseline-444_rocket_640x427.jpg
# Enough files that the run is still going when the signals arrive, even on a fast machine.
count=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A large noisy picture (24-bit BMP, 3000 x 2000) that takes a good part of a second to convert:
# while two of them are still in hand, a second signal can arrive after the first was handled.
big=$work/big.bmp
{
  printf 'BM\x36\xe6\x6d\x01\0\0\0\0\x36\0\0\0'
  printf '\x28\0\0\0\xb8\x0b\0\0\xd0\x07\0\0\x01\0\x18\0\0\0\0\0\0\xe6\x6d\x01'
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
  head -c 18000000 /dev/urandom
} >"$big"

# The references: each source converted alone.
mkdir -p "$work/reference/photo" "$work/reference/big"
cp "$photo" "$work/reference/photo/p.jpg"
cp "$big" "$work/reference/big/p.bmp"
"$cli" -f png "$work/reference/photo/p.jpg" >/dev/null 2>&1
"$cli" -f png "$work/reference/big/p.bmp" >/dev/null 2>&1

fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME SOURCE SIGNALS...: starts a batch of $count copies of SOURCE, waits until the second
# file is shown, sends the signals 0.3 s apart and leaves the exit status in $status.
run() {
  local dir=$work/$1 source=$2
  shift 2
  mkdir "$dir"
  for i in $(seq -w 1 $count); do cp "$source" "$dir/p$i.${source##*.}"; done
  "$cli" -j 2 -f png "$dir"/p* >"$dir.out" 2>"$dir.err" &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q "(File 2 of $count)" "$dir.err" 2>/dev/null && break
    sleep 0.05
  done
  for signal in "$@"; do
    kill "-$signal" "$pid"
    sleep "${gap:-0.3}"
  done
  status=0
  wait "$pid" || status=$?
}

# check_clean NAME REFERENCE
check_clean() {
  local dir=$work/$1 reference=$2
  if ls -A "$dir" | grep -q '^\.'; then fail "$1: temporary files left: $(ls -A "$dir" | grep '^\.')"; fi
  local converted=0
  for output in "$dir"/*.PNG; do
    [[ -e $output ]] || continue
    cmp -s "$output" "$reference" || fail "$1: $output is not whole"
    converted=$((converted + 1))
  done
  [[ $converted -lt $count ]] || fail "$1: every file was converted; the stop came too late"
  [[ ! -e $dir/p$count.PNG ]] || fail "$1: the last file was converted"
  echo "$converted"
}

run once "$photo" INT
[[ $status -eq 130 ]] || fail "once: exit status $status, not 130"
converted=$(check_clean once "$work/reference/photo/p.PNG")
grep -qx "$converted of $count files successfully converted to PNG" "$work/once.out" ||
  fail "once: summary '$(cat "$work/once.out")' does not count $converted"
grep -qx "Stopped: $((count - converted)) files were not converted." "$work/once.out" ||
  fail "once: summary '$(cat "$work/once.out")' does not say what the stop left"

run term "$photo" TERM
[[ $status -eq 143 ]] || fail "term: exit status $status, not 143"
converted=$(check_clean term "$work/reference/photo/p.PNG")
grep -qx "$converted of $count files successfully converted to PNG" "$work/term.out" || fail "term: summary"

for signal in HUP QUIT; do
  run "$signal" "$photo" "$signal"
  expected=$((128 + $(kill -l "$signal")))
  [[ $status -eq $expected ]] || fail "$signal: exit status $status, not $expected"
  converted=$(check_clean "$signal" "$work/reference/photo/p.PNG")
  grep -qx "$converted of $count files successfully converted to PNG" "$work/$signal.out" || fail "$signal: summary"
done

# The reader of the progress goes away after three lines: the next line written stops the run.
mkdir "$work/pipe"
for i in $(seq -w 1 $count); do cp "$photo" "$work/pipe/p$i.jpg"; done
set +o pipefail
"$cli" -j 2 -f png "$work"/pipe/p* 2>&1 >"$work/pipe.out" | head -n 3 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
[[ $status -eq 141 ]] || fail "pipe: exit status $status, not 141"
check_clean pipe "$work/reference/photo/p.PNG" >/dev/null

# Killed outright: the files being written had no name yet, so nothing of them is left.
run kill "$photo" KILL
[[ $status -eq 137 ]] || fail "kill: exit status $status, not 137"
check_clean kill "$work/reference/photo/p.PNG" >/dev/null

# The first interrupt ends the run within moments, so the second may come after the end: then
# the summary is the stopped run's own.
count=8
gap=0 run twice "$big" INT INT
[[ $status -eq 130 ]] || fail "twice: exit status $status, not 130"
check_clean twice "$work/reference/big/p.PNG" >/dev/null
[[ ! -s $work/twice.out ]] || grep -q '^Stopped: ' "$work/twice.out" ||
  fail "twice: a summary without the stop was printed after the second interrupt"
echo "interrupts: ok"
