#!/usr/bin/env bash
# Times opening the .csv and .jsonl outputs of the generated order-lines table (lumo-cli convert
# to QVD, which reads the whole text and writes the table), in MB of text per second, with peak
# memory against the QVD's size. Run it with nothing else on the machine.
# Usage: bench/bench_text_open.sh [ROWS]      (default 10000000; files go to /tmp)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"
rows="${1:-10000000}"
qvd="/tmp/lumo-bench-$rows.qvd"
[ -f "$qvd" ] || "$build/bench/bench_qvd" generate "$rows" "$qvd"
for kind in csv jsonl; do
  text="/tmp/lumo-bench-$rows.$kind"
  [ -f "$text" ] || "$build/src/lumo-cli" convert "$qvd" "$text" >/dev/null 2>&1
  out="/tmp/lumo-bench-$rows.from-$kind.qvd"
  stats=$( { /usr/bin/time -f "%e %M" "$build/src/lumo-cli" convert "$text" "$out" 2>&1 >/dev/null; } | tail -1)
  seconds=${stats% *}
  mb=$(( $(stat -c %s "$text") / 1048576 ))
  printf "%-6s %6d MB  %7.2f s  %7.1f MB/s  %6d MB peak  (%.2f x the QVD written)\n" "$kind" "$mb" "$seconds" \
    "$(echo "$mb / $seconds" | bc -l)" $(( ${stats#* } / 1024 )) \
    "$(echo "${stats#* } * 1024 / $(stat -c %s "$out")" | bc -l)"
done
