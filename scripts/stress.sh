#!/usr/bin/env bash
# Stress of what a conversion run promises: nothing replaced that was not to be, nothing
# half-written, no temporary file left, memory within the budget. Over many small files and
# photographs at one job per core against one job; under signals at random moments; after a
# SIGKILL; with two processes on the same files; on a disk that fills up; with the output
# folder removed during the run; and on files whose headers claim huge pictures.
# Usage: scripts/stress.sh [BUILD_FOLDER]   (default build/; needs python3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/src/cli/varnel-cli
[[ -x $cli ]] || { echo "no varnel-cli in $build (build first)" >&2; exit 2; }
work=$(mktemp -d)
mounted=""
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cores=$(nproc)
small_count=${STRESS_SMALL:-20000}
photo_count=${STRESS_PHOTOS:-200}
stage_start=$SECONDS
stage() { echo "== $* ($((SECONDS - stage_start)) s so far)"; }

stage "making $small_count small files and $photo_count photographs"
python3 "$root/scripts/stress-files.py" small "$work/in/small" "$small_count"
python3 "$root/scripts/stress-files.py" photos "$work/in/photos" "$photo_count" "$root/tests/data"
python3 "$root/scripts/stress-files.py" crafted "$work/crafted"

# leftovers FOLDER: fails when a temporary file of a run is left anywhere below FOLDER.
leftovers() {
  local found
  found=$(find "$1" -name '.varnel-*' -print -quit)
  [[ -z $found ]] || fail "temporary file left: $found"
}

# whole_or_absent REFERENCE OUTPUT: every file of OUTPUT is byte for byte the one in REFERENCE
# (outputs of an undisturbed run): nothing half-written, nothing foreign.
whole_or_absent() {
  local reference=$1 output=$2 file
  while IFS= read -r -d '' file; do
    cmp -s "$file" "$reference/${file#"$output"/}" || fail "not whole: $file"
  done < <(find "$output" -type f -print0)
  leftovers "$output"
}

# run DESTINATION OUTPUT [OPTION...]: converts both sets, the outcome in $status.
run() {
  local format=$1 output=$2
  shift 2
  status=0
  "$cli" -f "$format" -r -o "$output" "$@" "$work/in" >/dev/null 2>"$work/messages" || status=$?
}

stage "one job per core against one job"
declare -A references
for format in gif png; do
  run "$format" "$work/ref-$format" -j 1
  [[ $status -eq 0 ]] || fail "-j 1 to $format exited $status: $(tail -3 "$work/messages")"
  run "$format" "$work/all-$format" -j "$cores"
  [[ $status -eq 0 ]] || fail "-j $cores to $format exited $status"
  diff -r -q "$work/ref-$format" "$work/all-$format" >/dev/null || fail "-j $cores to $format differs from -j 1"
  references[$format]=$work/ref-$format
  rm -rf "$work/all-$format"
done
count=$(find "$work/ref-png" -type f | wc -l)
[[ $count -eq $((small_count + photo_count)) ]] || fail "$count PNG outputs of $((small_count + photo_count)) files"

# A smaller set for the many runs that follow.
mkdir -p "$work/some/small" "$work/some/photos"
find "$work/in/small" -type f | sort | sed -n 1,400p | xargs cp -t "$work/some/small"
find "$work/in/photos" -type f | sort | sed -n 1,8p | xargs cp -t "$work/some/photos"
"$cli" -f png -r -o "$work/some-ref" -j "$cores" "$work/some" >/dev/null 2>&1 || fail "the smaller set does not convert"
# A still smaller one for the hundreds of signalled runs, each of which ends soon after it starts.
mkdir -p "$work/few/small" "$work/few/photos"
find "$work/some/small" -type f | sort | sed -n 1,100p | xargs cp -t "$work/few/small"
find "$work/some/photos" -type f | sort | sed -n 1,2p | xargs cp -t "$work/few/photos"
"$cli" -f png -r -o "$work/few-ref" -j "$cores" "$work/few" >/dev/null 2>&1 || fail "the smallest set does not convert"

stage "100 signals of each kind at random moments"
for signal in INT TERM HUP QUIT PIPE; do
  for i in $(seq 1 100); do
    rm -rf "$work/signalled"
    "$cli" -f png -r -o "$work/signalled" -j "$cores" "$work/few" >/dev/null 2>&1 &
    pid=$!
    sleep "0.$(printf %03d $((RANDOM % 200)))"
    kill -s "$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    # Finished before the signal (0), stopped by it (128 + its number), or for a broken pipe
    # (which only the output's readers see) the run's own outcome.
    case $signal:$status in
      *:0 | INT:130 | TERM:143 | HUP:129 | QUIT:131 | PIPE:*) ;;
      *) fail "run $i under SIG$signal exited $status" ;;
    esac
    [[ -d $work/signalled ]] && whole_or_absent "$work/few-ref" "$work/signalled"
  done
done

stage "SIGKILL, then a second run"
for i in $(seq 1 20); do
  rm -rf "$work/killed"
  "$cli" -f png -r -o "$work/killed" -j "$cores" "$work/some" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf %03d $((RANDOM % 400)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || true
  [[ -d $work/killed ]] && whole_or_absent "$work/some-ref" "$work/killed"
  # The second run finds the outputs the first one finished and keeps them; the rest it writes.
  "$cli" -f png -r -o "$work/killed" -j "$cores" "$work/some" >/dev/null 2>&1 || true
  diff -r -q "$work/some-ref" "$work/killed" >/dev/null || fail "after SIGKILL $i and a second run the outputs differ"
done

stage "two processes on the same files"
for overwrite in "" "--overwrite"; do
  rm -rf "$work/both"
  "$cli" -f png -r -o "$work/both" -j "$cores" $overwrite "$work/some" >/dev/null 2>"$work/first" &
  first=$!
  "$cli" -f png -r -o "$work/both" -j "$cores" $overwrite "$work/some" >/dev/null 2>"$work/second" &
  second=$!
  wait "$first" || true
  wait "$second" || true
  diff -r -q "$work/some-ref" "$work/both" >/dev/null || fail "two processes${overwrite:+ with $overwrite}: outputs differ"
  if [[ -z $overwrite ]]; then
    # Each output was written by one of them; the other one was refused it.
    refused=$(cat "$work/first" "$work/second" | grep -c "already exists" || true)
    [[ $refused -eq 408 ]] || fail "two processes without --overwrite: $refused of 408 outputs refused once"
  fi
done

stage "a disk that fills up"
mkdir -p "$work/full"
if mount -t tmpfs -o size=3m varnel-stress "$work/full" 2>/dev/null; then
  mounted=$work/full
  status=0
  "$cli" -f png -r -o "$work/full/out" -j "$cores" "$work/some" >/dev/null 2>"$work/messages" || status=$?
  [[ $status -eq 1 ]] || fail "a full disk: exit $status"
  grep -q "No space left on device" "$work/messages" || fail "a full disk: no message says so"
  whole_or_absent "$work/some-ref" "$work/full/out"
  umount "$work/full"
  mounted=""
else
  echo "   (no tmpfs could be mounted here: left out)"
fi

stage "the output folder removed during the run"
for i in $(seq 1 10); do
  rm -rf "$work/removed"
  mkdir -p "$work/removed"
  "$cli" -f png -r -o "$work/removed/out" -j "$cores" "$work/some" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf %03d $((RANDOM % 300)))"
  # The run makes folders again as it goes: removing them may take a few tries.
  for try in 1 2 3 4 5; do rm -rf "$work/removed/out" 2>/dev/null && break; done
  status=0
  wait "$pid" || status=$?
  [[ $status -le 1 ]] || fail "output folder removed: exit $status"
  [[ -d $work/removed/out ]] && whole_or_absent "$work/some-ref" "$work/removed/out"
  leftovers "$work/removed"
done

stage "crafted files within the memory budget"
limit_mb=256
status=0
/usr/bin/time -f "%M" -o "$work/peak" "$cli" -f png -j "$cores" --memory-limit ${limit_mb}M -o "$work/crafted-out" \
  "$work/crafted"/* "$work/some/photos"/* >/dev/null 2>"$work/messages" || status=$?
[[ $status -eq 1 ]] || fail "crafted files: exit $status"
converted=$(find "$work/crafted-out" -type f | wc -l)
[[ $converted -eq 8 ]] || fail "crafted files: $converted photographs converted of 8"
[[ $(grep -c "Sorry, could not convert" "$work/messages") -eq $(ls "$work/crafted" | wc -l) ]] ||
  fail "crafted files: not every one failed by name"
leftovers "$work/crafted-out"
peak_mb=$(($(cat "$work/peak") / 1024))
# The budget counts pictures; the program, its libraries and the workers' stacks come on top.
[[ $peak_mb -le $((limit_mb + 160)) ]] || fail "crafted files: peak $peak_mb MB over a budget of $limit_mb MB"
echo "   peak memory $peak_mb MB under a budget of $limit_mb MB"

stage "all passed"
