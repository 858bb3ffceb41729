#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Lumo application (optionally with a file to open).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" >&2
build="${LUMO_BUILD_DIR:-$root/build}"
if [ ! -x "$build/src/lumo" ]; then
  echo "The desktop application is not built yet; lumo-cli is at $build/src/lumo-cli" >&2
  exit 1
fi
exec "$build/src/lumo" "$@"
