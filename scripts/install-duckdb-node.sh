#!/usr/bin/env bash
# Installs DuckDB's Node package (its engine comes prebuilt inside) into FOLDER/node_modules for
# the tests that read Lumo's outputs back; does nothing when it is there. Needs npm and the npm
# registry; exits non-zero when either is missing.
# Usage: install-duckdb-node.sh FOLDER
set -euo pipefail
folder="$1"
version="1.5.6-r.1"
[ -f "$folder/node_modules/@duckdb/node-api/package.json" ] &&
  grep -q "\"version\": \"$version\"" "$folder/node_modules/@duckdb/node-api/package.json" && exit 0
command -v npm >/dev/null || { echo "npm is not installed" >&2; exit 1; }
mkdir -p "$folder"
npm install --prefix "$folder" --no-audit --no-fund --no-save --loglevel=error "@duckdb/node-api@$version" >&2
