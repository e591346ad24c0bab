#!/usr/bin/env bash
# Builds the Debian package of Varnel from a build folder (default build/, configured and built
# here when needed) and prints the path of the .deb it wrote on standard output; everything else
# goes to standard error.
# Usage: scripts/package.sh [BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/install-dependencies.sh" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/package/varnel_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=("$build"/package/varnel_*.deb)
[[ -f "${deb[0]}" ]] || { echo "package.sh: cpack wrote no package" >&2; exit 1; }
echo "${deb[0]}"
