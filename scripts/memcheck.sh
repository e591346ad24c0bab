#!/usr/bin/env bash
# Replays every fuzz corpus under Valgrind memcheck on the plain (unsanitized) build: reads of
# uninitialised memory that decide output bytes, which AddressSanitizer does not see. Any error
# fails the script. Usage: scripts/memcheck.sh [TARGET...]   (default: every fuzz/*_fuzzer.cpp)
# BUILD_DIR (default build) is configured and built when needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

command -v valgrind >/dev/null || { echo "memcheck.sh: valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in "$root"/fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" .cpp)
    # Valgrind 3.19 cannot translate the AV1 decoder's (dav1d's) vector code and stops with
    # "VEX temporary storage exhausted"; the AVIF corpus replays under the sanitizers only.
    [[ $name == avif_fuzzer ]] && continue
    targets+=("${name%_fuzzer}")
  done
fi

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
replays=()
for target in "${targets[@]}"; do replays+=("${target}_fuzzer_replay"); done
cmake --build "$build" -j"${JOBS:-2}" --target "${replays[@]}"

failed=()
started=$SECONDS
for target in "${targets[@]}"; do
  executable=$(find "$build" -name "${target}_fuzzer_replay" -type f -perm -u+x | head -n 1)
  log="$build/memcheck-$target.log"
  echo "== $target: $(find "$root/fuzz/corpus/$target" -type f | wc -l) inputs"
  begun=$SECONDS
  # --error-exitcode makes any memcheck error fail the run. Leaks are left to LeakSanitizer in
  # the fuzz runs, which knows the process-wide caches (fonts, tables) that live until exit.
  # JSIMD_FORCENONE: the JPEG library's vector code (fancy upsampling, colour conversion) reads
  # the padding after each row of samples into lanes that memcheck cannot keep apart, so even a
  # sound file shows the last pixel of each row as unwritten. Filling that padding with different
  # bytes leaves every decoded pixel the same: no pixel depends on it. The library's plain code,
  # which memcheck tracks exactly, is what runs here.
  # VARNEL_MEMCHECK: the whole-conversion target converts to Varnel's own four encoders only
  # (fuzz/convert_fuzzer.cpp says why).
  if VARNEL_MEMCHECK=1 JSIMD_FORCENONE=1 QT_QPA_PLATFORM=offscreen valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes \
      --leak-check=no --num-callers=30 --suppressions="$root/scripts/memcheck.supp" \
      --log-file="$log" "$executable" "$root/fuzz/corpus/$target" >/dev/null; then
    echo "   clean in $((SECONDS - begun)) s"
  else
    echo "   ERRORS in $((SECONDS - begun)) s, see $log"
    grep -m 20 -E "^==[0-9]+== (Conditional|Use of|Invalid|Syscall|Mismatched|Source and)" "$log" || true
    failed+=("$target")
  fi
done
echo "memcheck: ${#targets[@]} corpora in $((SECONDS - started)) s"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "memcheck: errors in ${failed[*]}" >&2
  exit 1
fi
