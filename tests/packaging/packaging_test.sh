#!/usr/bin/env bash
# What Debian's tools and users find in the package: the manual pages name every command of
# lumo-cli --help and are clean roff, the AppStream metainfo validates, the bash completion
# offers the commands and a command's options, and (with --deb) lintian reports no error.
# Usage: packaging_test.sh SOURCE_DIR LUMO_CLI [--deb BUILD_DIR]
set -uo pipefail
src=$1 cli=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

commands=$("$cli" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "lumo-cli --help lists no command"
for c in $commands; do
    grep -q "^\.BI\? \"\?${c//-/\\\\-}" "$src/docs/man/lumo-cli.1" || fail "lumo-cli.1 does not describe '$c'"
    for o in $("$cli" "$c" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "${o//-/\\\\-}" "$src/docs/man/lumo-cli.1" || fail "lumo-cli.1 does not name $c's option $o"
    done
done
for page in "$src"/docs/man/*.1; do
    out=$(groff -man -ww -z "$page" 2>&1) && [ -z "$out" ] || fail "$page: $out"
done

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$src/data/org.lumoapp.Lumo.metainfo.xml" >/dev/null || fail "metainfo does not validate"
else
    echo "SKIP: appstreamcli is not installed"
fi

if [ -f /usr/share/bash-completion/bash_completion ]; then
    complete_words() {
        bash -c '
            source /usr/share/bash-completion/bash_completion
            source "$1/data/lumo-cli.bash-completion"
            cli=$2; shift 2
            COMP_WORDS=("$cli" "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
            COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
            _lumo_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$src" "$cli" "$@"
    }
    got=$(complete_words "")
    for c in $commands; do grep -qx "$c" <<<"$got" || fail "completion does not offer '$c'"; done
    got=$(complete_words convert --)
    grep -qx -- "--backup" <<<"$got" || fail "completion does not offer convert's --backup"
    got=$(complete_words convert x.qvd y.qvd --compression "")
    grep -qx "zstd" <<<"$got" || fail "completion does not offer the compressions"
else
    echo "SKIP: bash-completion is not installed"
fi

if [ "${3:-}" = --deb ]; then
    build=$4
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if (cd "$build" && cpack -G DEB -B "$work" >/dev/null); then
        deb=$(ls "$work"/*.deb)
        files=$(dpkg-deb -c "$deb")
        for f in usr/share/man/man1/lumo-cli.1.gz usr/share/bash-completion/completions/lumo-cli \
                 usr/share/doc/lumo/copyright usr/share/doc/lumo/changelog.gz; do
            grep -q "$f" <<<"$files" || fail "the package has no $f"
        done
        if command -v lintian >/dev/null; then
            report=$(lintian --allow-root "$deb" 2>&1)
            grep -q '^E:' <<<"$report" && fail "lintian: $(grep '^E:' <<<"$report")"
            grep '^W:' <<<"$report" && fail "lintian warnings"
        else
            echo "SKIP: lintian is not installed"
        fi
    else
        fail "cpack could not build the package"
    fi
fi

[ "$failures" -eq 0 ] && echo "packaging: all checks passed" || echo "packaging: $failures failed"
exit $((failures > 0))
