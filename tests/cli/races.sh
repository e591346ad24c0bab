#!/usr/bin/env bash
# Outputs that two writers want at once: two varnel-cli processes writing the same names from
# different sources, 100 times, never replace each other's outputs (each name is written by one
# of them, which reports it converted, with that one's picture; the other reports that it
# exists); and a folder reached by two names (a bind mount where this may make one, else a
# link) gives at -j 15 what it gives at -j 1: every duplicate refused.
# Usage: races.sh VARNEL_CLI
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# bmp FILE R G B: a 1 x 1 BMP of one colour (58 bytes).
bmp() {
  printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0' >"$1"
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'"\\x$(printf %02x "$4")\\x$(printf %02x "$3")\\x$(printf %02x "$2")"'\0' >>"$1"
}

count=30
mkdir -p "$work/a" "$work/b" "$work/reference"
for i in $(seq -w 1 $count); do
  bmp "$work/a/p$i.bmp" 200 "$((10#$i))" 0
  bmp "$work/b/p$i.bmp" 0 "$((10#$i))" 200
done
"$cli" -o "$work/reference/a" "$work"/a/*.bmp >/dev/null 2>&1
"$cli" -o "$work/reference/b" "$work"/b/*.bmp >/dev/null 2>&1

replaced=0
for try in $(seq 1 100); do
  out=$work/out$try
  "$cli" -j 4 --report json -o "$out" "$work"/a/*.bmp >"$work/a.json" 2>/dev/null &
  first=$!
  "$cli" -j 4 --report json -o "$out" "$work"/b/*.bmp >"$work/b.json" 2>/dev/null &
  second=$!
  wait $first || true
  wait $second || true
  for i in $(seq -w 1 $count); do
    a=$(grep -c "\"source\":\"$work/a/p$i.bmp\".*\"status\":\"converted\"" "$work/a.json" || true)
    b=$(grep -c "\"source\":\"$work/b/p$i.bmp\".*\"status\":\"converted\"" "$work/b.json" || true)
    [[ $((a + b)) -eq 1 ]] || fail "try $try: p$i.BMP reported converted $((a + b)) times"
    winner=$([[ $a -eq 1 ]] && echo a || echo b)
    cmp -s "$out/p$i.BMP" "$work/reference/$winner/p$i.BMP" || { replaced=$((replaced + 1)); fail "try $try: p$i.BMP is not the picture of $winner, which reported it"; }
    loser=$([[ $a -eq 1 ]] && echo b || echo a)
    grep -q "\"source\":\"$work/$loser/p$i.bmp\".*already exists" "$work/$loser.json" ||
      fail "try $try: the loser of p$i.BMP does not say it exists"
  done
  if ls -A "$out" | grep -q '^\.'; then fail "try $try: temporary files left"; fi
  rm -rf "$out"
done
echo "two processes, 100 tries of $count names: none replaced"

# A folder reached by two names: every picture of the first name converts, every one of the
# second finds its output there, whatever the number of jobs.
names=200
mkdir -p "$work/pics" "$work/second"
for i in $(seq -w 1 $names); do bmp "$work/pics/q$i.bmp" 1 2 "$((10#$i % 256))"; done
run_twice() {  # JOBS: the run over both names, its output and errors kept
  rm -f "$work"/pics/*.BMP
  status=0
  "$cli" -j "$1" "$work"/pics/*.bmp "$work"/second/*.bmp >"$work/j$1.out" 2>"$work/j$1.err" || status=$?
  echo "$status" >"$work/j$1.status"
}
if unshare -m true 2>/dev/null && unshare -m sh -c "mount --bind '$work/pics' '$work/second'" 2>/dev/null; then
  how="a bind mount"
  export -f run_twice
  export cli work
  unshare -m bash -c "mount --bind '$work/pics' '$work/second' && run_twice 1 && run_twice 15"
else
  how="a linked folder"
  rmdir "$work/second"
  ln -s "$work/pics" "$work/second"
  run_twice 1
  run_twice 15
fi
for part in status out err; do
  cmp -s "$work/j1.$part" "$work/j15.$part" || fail "$how: -j 15 $part differs from -j 1"
done
grep -qx "$names of $((2 * names)) files successfully converted to BMP" "$work/j15.out" ||
  fail "$how: summary $(cat "$work/j15.out")"
[[ $(grep -c 'already exists' "$work/j15.err") -eq $names ]] || fail "$how: not every duplicate refused"
echo "a folder by two names ($how): -j 15 refuses every duplicate as -j 1 does"
