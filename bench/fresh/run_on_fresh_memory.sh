#!/bin/bash
# Runs each command line of COMMANDS once on fresh memory and prints its elapsed time:
#
#   bench/fresh/run_on_fresh_memory.sh COMMANDS [FILE] [WAIT]
#
# On this project's virtual machines the memory balloon reports free pages to the host, which
# takes them back: a page left free for about WAIT seconds (default 45) costs 2-3 ms per MB on
# its next first touch, as on a new machine, instead of 0.3-0.4. The guest hands out pages it
# has not reported first, so before each command a holder keeps those (hold_warm_memory.c) until
# the command has run. FILE (default /tmp/10m.qvd) is brought into the page cache first, as a
# file just written or read is: its pages dropped, then read by cat. The files named in REMOVE
# (outputs) are removed before each command is held for, so that the pages they held are not
# handed to it.
set -euo pipefail
commands=$1
file=${2:-/tmp/10m.qvd}
wait=${3:-45}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(mktemp -d)
trap 'kill ${holders[@]:-} 2>/dev/null || true; rm -rf "$bin"' EXIT
gcc -O2 -o "$bin/hold" "$here/hold_warm_memory.c"
python3 -c "import os,sys; fd=os.open(sys.argv[1], os.O_RDONLY); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)" "$file"
cat "$file" > /dev/null
sleep "$wait"
holders=()
while IFS= read -r cmd; do
    [ -z "$cmd" ] && continue
    for f in ${REMOVE:-}; do rm -f "$f"; done
    "$bin/hold" 30000 > "$bin/held" &
    holders+=($!)
    until grep -q held "$bin/held" 2>/dev/null; do sleep 0.05; done
    start=$(date +%s%N)
    bash -c "$cmd" > /dev/null 2> "$bin/err" || echo "failed: $cmd" >&2
    end=$(date +%s%N)
    printf "%8.1f ms  %s  [%s] %s\n" "$(echo "($end - $start) / 1000000" | bc -l)" "$cmd" "$(cat "$bin/held")" \
        "$(grep -E 'painted' "$bin/err" | tr '\n' ' ' || true)"
done < "$commands"
