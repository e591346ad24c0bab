#!/usr/bin/env bash
# A named pipe with a picture's extension in the list: varnel-cli refuses it at once with
# "Cannot open file", where an ordinary open would wait for ever for a writer, and goes on
# with the next file.
# Usage: special-files.sh VARNEL_CLI
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkfifo "$work/pipe.png"
# A 1 x 1 BMP of 58 bytes, 24 bits per pixel.
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0' >"$work/good.bmp"
printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x0a\x14\x1e\0' >>"$work/good.bmp"

status=0
timeout 5 "$cli" -j 2 "$work/pipe.png" "$work/good.bmp" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -ne 124 ] || fail "the named pipe stalled the run"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -qF "Error-message: \"Cannot open file $work/pipe.png\"" "$work/err" || fail "no open error: $(cat "$work/err")"
grep -qxF "1 of 2 files successfully converted to BMP" "$work/out" || fail "summary: $(cat "$work/out")"
[ -s "$work/good.BMP" ] || fail "the file after the pipe was not converted"
[ -p "$work/pipe.png" ] || fail "the pipe was touched"
echo "special files: refused at once, the run went on"
