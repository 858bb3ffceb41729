#!/usr/bin/env bash
# Installs the Debian packages Lumo needs to build, test and run; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libqscintilla2-qt6-dev libxlsxwriter-dev libgsf-1-dev
  python3-xlrd python3-openpyxl
  adwaita-icon-theme poppler-utils desktop-file-utils
  xvfb xauth
)
if [ "${LUMO_NO_GUI:-0}" = 1 ]; then
  packages=(build-essential cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev googletest
            libbenchmark-dev libxlsxwriter-dev libgsf-1-dev python3-xlrd python3-openpyxl)
fi

# Callers may ask for a few more (the sanitizer and fuzzer run needs clang's runtimes).
read -r -a extra <<< "${LUMO_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial -e auxfiles)" ] ||
   ! apt-cache show "${missing[0]}" >/dev/null 2>&1; then
  $SUDO apt-get update -q
fi
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
