#!/usr/bin/env bash
# Installs what is missing, builds Varnel with its tests and runs every test; then builds the
# Debian package and checks it without installing it; then builds and runs the whole suite a
# second time with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
# Usage: scripts/test.sh [--quick]   (--quick leaves out the sanitizer stage; CI never does)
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

begin "build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)"
end

begin "tests"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900)
end

begin "package"
deb=$("$root/scripts/package.sh" "$root/build")
"$root/scripts/check-package.sh" "$deb"
end

if [[ $quick -eq 0 ]]; then
  begin "sanitized build"
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_SANITIZE=ON >/dev/null
  cmake --build "$root/build-asan" -j"$(nproc)"
  end

  begin "sanitized tests"
  (cd "$root/build-asan" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900)
  end
fi
echo "== all passed"
