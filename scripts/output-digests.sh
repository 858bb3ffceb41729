#!/usr/bin/env bash
# Prints one SHA-256 line per output lumo-cli makes of the shared test files and of a generated
# benchmark table: `head -n all`, `convert` to every kind and the re-saves of those re-saves.
# Run it before and after a change that must not change any output byte, and diff the two lists.
# The creation time written into QVD / QVX headers and into an XLSX's core properties is masked;
# an XLSX is digested member by member (its zip entries, in order) so the mask can apply.
# Usage: scripts/output-digests.sh [ROWS]   (ROWS of the generated table, default 200000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"
cli="$build/src/lumo-cli"
data="${LUMO_TESTDATA:-$root/../shared/testdata}"
rows="${1:-200000}"
# A fixed folder: a QVD written from a QVX or by the generator names its output path in the header.
work="${LUMO_DIGEST_DIR:-/tmp/lumo-digests}"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

mask() { # the header's creation time, kept at its length so that offsets stay
    perl -0777 -pe 's{(<CreateUtcTime>)[^<]*(</CreateUtcTime>)}{$1 . ("x" x 19) . $2}ge;
                    s{(<dcterms:(?:created|modified)[^>]*>)[^<]*}{$1 . "xxxx-xx-xxTxx:xx:xxZ"}ge'
}

digest() { # NAME FILE
    local name="$1" file="$2" sum
    if [ ! -e "$file" ]; then
        echo "missing  $name"
        return
    fi
    case "$file" in
    *.xlsx)
        sum=$(unzip -Z1 "$file" | while read -r member; do
            printf '%s\n' "$member"
            unzip -p "$file" "$(printf '%s' "$member" | sed 's/[][*?]/\\&/g')" | mask
        done | sha256sum)
        ;;
    *) sum=$(mask <"$file" | sha256sum) ;;
    esac
    echo "${sum%% *}  $name"
}

kinds="qvd qvx csv txt xml sql jsonl json parquet sqlite xlsx xls"
inputs=()
for f in "$data"/*.qvd "$data"/*.qvx; do inputs+=("$f"); done
"$build/bench/bench_qvd" generate "$rows" "$work/bench-$rows.qvd" >/dev/null
inputs+=("$work/bench-$rows.qvd")

for f in "${inputs[@]}"; do
    base="$(basename "$f")"
    [ "$base" = "bench-$rows.qvd" ] && digest "$base" "$f"
    if "$cli" head "$f" -n all >"$work/head.txt" 2>"$work/head.err"; then rc=0; else rc=$?; fi
    echo "$(sha256sum <"$work/head.txt" | cut -c1-64)  $base head rc=$rc"
    echo "$(sha256sum <"$work/head.err" | cut -c1-64)  $base head stderr"
    for k in $kinds; do
        out="$work/$base.$k"
        if "$cli" convert "$f" "$out" >/dev/null 2>"$work/conv.err"; then rc=0; else rc=$?; fi
        digest "$base -> $k rc=$rc" "$out"
    done
    # the re-saves read back: the QVD and QVX written above, saved once more
    for k in qvd qvx; do
        [ -e "$work/$base.$k" ] || continue
        "$cli" convert "$work/$base.$k" "$work/$base.$k.again.$k" >/dev/null 2>&1 || true
        digest "$base -> $k -> $k" "$work/$base.$k.again.$k"
        "$cli" head "$work/$base.$k" -n all 2>/dev/null | sha256sum | sed "s|-\$|$base -> $k head|"
    done
done
