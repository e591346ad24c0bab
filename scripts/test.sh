#!/usr/bin/env bash
# Installs what is missing, builds Varnel with its tests and runs every test; then builds the
# Debian package and checks it without installing it; then stresses the run's promises
# (scripts/stress.sh: many files, signals, a full disk, two processes); then replays every fuzz corpus under
# Valgrind memcheck, and builds and runs the whole suite a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/).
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
trap 'for line in "${times[@]}"; do echo "   $line"; done' EXIT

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
fi
echo "== all passed"
