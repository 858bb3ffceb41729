#!/usr/bin/env bash
# Renders the application icon's PNG sizes from data/lumo.svg (needs rsvg-convert, librsvg2-bin).
set -euo pipefail
data="$(cd "$(dirname "$0")/../data" && pwd)"
for s in 16 24 32 48 64 128 256; do
  mkdir -p "$data/icons/${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" "$data/lumo.svg" -o "$data/icons/${s}x${s}/apps/lumo.png"
done
