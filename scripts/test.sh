#!/usr/bin/env bash
# Installs what is missing, builds Varnel with its tests and runs every test; then builds the
# Debian package and checks it without installing it; then stresses the run's promises
# (scripts/stress.sh: many files, signals, a full disk, two processes); then replays every fuzz
# corpus under Valgrind memcheck, builds and runs the whole suite a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and a third time with
# ThreadSanitizer (build-tsan/), where any report not named in scripts/tsan.supp (races inside
# libraries built without it) fails the run.
# Usage: scripts/test.sh [--quick]   (--quick leaves out the stress, memcheck and the sanitizers; CI never does)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
for argument in "$@"; do
  case "$argument" in
    --quick) quick=1 ;;
    *) echo "Usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

stage_start=0
stage_name=""
times=()
begin() { stage_name=$1; stage_start=$SECONDS; echo "== $stage_name"; }
end() {
  local seconds=$((SECONDS - stage_start))
  times+=("$(printf '%-22s %3d min %02d s' "$stage_name" $((seconds / 60)) $((seconds % 60)))")
  echo "== $stage_name: $((seconds / 60)) min $((seconds % 60)) s"
}
# The ThreadSanitizer reports of the stage that writes them to files (see below), shown however
# the run ends.
reports=""
show_reports() {
  [[ -n $reports ]] && compgen -G "$reports/report*" >/dev/null || return 0
  cat "$reports"/report* >&2
  echo "== ThreadSanitizer reported the races above" >&2
}
trap 'show_reports; for line in "${times[@]}"; do echo "   $line"; done' EXIT

begin "dependencies"
"$root/scripts/install-dependencies.sh"
end

# build_and_test PREFIX FOLDER [CMAKE OPTION...]: the stages "PREFIXbuild" and "PREFIXtests".
build_and_test() {
  local prefix=$1 folder=$2
  shift 2
  begin "${prefix}build"
  cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$folder" -j"$(nproc)"
  end

  begin "${prefix}tests"
  (cd "$folder" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900)
  end
}

build_and_test "" "$root/build"

begin "package"
deb=$("$root/scripts/package.sh" "$root/build")
"$root/scripts/check-package.sh" "$deb"
end

if [[ $quick -eq 0 ]]; then
  begin "stress"
  "$root/scripts/stress.sh" "$root/build"
  end

  begin "memcheck"
  "$root/scripts/memcheck.sh"
  end

  build_and_test "sanitized " "$root/build-asan" -DVARNEL_SANITIZE=ON

  # The build runs Qt code too (a tool renders the icons), so the options hold for it as well.
  # Reports go to files, so that one from a process whose exit status a test ignores still
  # fails the run.
  reports="$root/build-tsan/tsan-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1 log_path=$reports/report"
  build_and_test "thread-sanitized " "$root/build-tsan" -DVARNEL_SANITIZE_THREADS=ON
  unset TSAN_OPTIONS
  if compgen -G "$reports/report*" >/dev/null; then exit 1; fi
fi
echo "== all passed"
