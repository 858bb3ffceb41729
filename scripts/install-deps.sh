#!/usr/bin/env bash
# Installs the Debian packages Lumo needs to build, test and run; does nothing when all are present.
set -euo pipefail

# What each group is for; nothing here is optional for the full build and suite.
engine=(
  build-essential cmake ninja-build ccache pkg-config # the build
  libgtest-dev libgmock-dev googletest                # the engine and CLI tests
  libbenchmark-dev                                    # bench/
  libxlsxwriter-dev libgsf-1-dev                      # XLSX and XLS outputs (src/export)
  libsqlite3-dev libzstd-dev libsnappy-dev            # SQLite and Parquet outputs (src/export)
  python3-xlrd python3-openpyxl                       # tests reading the XLS / XLSX outputs back
  parallel                                            # the batch test: GNU parallel runs lumo-cli per file
)
gui=(
  qt6-base-dev qt6-base-dev-tools                     # the application (Widgets, PrintSupport, Network, Test)
  libqt6opengl6-dev libgl-dev                         # OpenGL headers Qt 6's CMake packages ask for
  libqscintilla2-qt6-dev                              # the text editor frame (src/tools)
  adwaita-icon-theme                                  # the toolbar and menu pictures
  poppler-utils                                       # pdftotext: the printing tests read their PDFs back
  desktop-file-utils                                  # desktop-file-validate: the desktop entry test
  xvfb xauth                                          # a virtual X display to run the application without a desktop
  appstream lintian bash-completion groff-base        # the package checks: metainfo, .deb, completion, man pages
)
packages=("${engine[@]}" "${gui[@]}")
[ "${LUMO_NO_GUI:-0}" = 1 ] && packages=("${engine[@]}")

# Callers may ask for a few more: scripts/sanitize.sh needs clang and its sanitizer runtimes.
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
