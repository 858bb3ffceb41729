#!/usr/bin/env bash
# Installs what is missing, then configures and builds Lumo into build/ (or $LUMO_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${LUMO_BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumo-ccache}"
# Paths below the checkout's parent are hashed relative to the build folder, so another clone
# (CI's, a second work tree) reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
# The build folder's own path would otherwise be hashed with debug information.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${LUMO_JOBS:-$(nproc)}"
gui=ON
[ "${LUMO_NO_GUI:-0}" = 1 ] && gui=OFF
cmake -S "$root" -B "$build" -G Ninja -DBUILD_GUI=$gui ${LUMO_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" "$@"
