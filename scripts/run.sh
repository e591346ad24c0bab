#!/usr/bin/env bash
# Installs what is missing, builds Varnel and starts the desktop program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-dependencies.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)"
if [[ -x "$root/build/src/app/varnel" ]]; then
  exec "$root/build/src/app/varnel" "$@"
fi
exec "$root/build/src/cli/varnel-cli" --help
