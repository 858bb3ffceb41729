#!/usr/bin/env bash
# Times lumo-cli convert of the generated order-lines table to each output kind against the .txt
# output, with peak memory and size on disk, and DuckDB turning the CSV Lumo wrote into Parquet.
# Run it with nothing else on the machine.
# Usage: bench/bench_outputs.sh [ROWS]        (default 10000000; files go to /tmp)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"
rows="${1:-10000000}"
qvd="/tmp/lumo-bench-$rows.qvd"
[ -f "$qvd" ] || "$build/bench/bench_qvd" generate "$rows" "$qvd"
echo "table: $qvd, $(stat -c %s "$qvd") bytes"
txt=""
for kind in txt csv jsonl parquet sqlite; do
  out="/tmp/lumo-bench-$rows.$kind"
  stats=$( { /usr/bin/time -f "%e %M" "$build/src/lumo-cli" convert "$qvd" "$out" 2>&1 >/dev/null; } | tail -1)
  seconds=${stats% *}
  [ -z "$txt" ] && txt=$seconds
  printf "%-8s %7.2f s  %5.2f x txt  %6d MB peak  %6d MB on disk\n" "$kind" "$seconds" \
    "$(echo "$seconds / $txt" | bc -l)" $(( ${stats#* } / 1024 )) $(( $(stat -c %s "$out") / 1048576 ))
done
duck="$build/duckdb-node"
bash "$root/scripts/install-duckdb-node.sh" "$duck"
cat > "$duck/csv-to-parquet.mjs" <<'JS'
import { DuckDBInstance } from '@duckdb/node-api';
const db = await DuckDBInstance.create(':memory:');
const c = await db.connect();
await c.run(`COPY (SELECT * FROM read_csv('${process.argv[2]}')) TO '${process.argv[3]}' (FORMAT parquet)`);
JS
stats=$( { cd "$duck" && /usr/bin/time -f "%e %M" node csv-to-parquet.mjs "/tmp/lumo-bench-$rows.csv" "/tmp/lumo-bench-$rows.duckdb.parquet" 2>&1 >/dev/null; } | tail -1)
printf "%-8s %7.2f s  (DuckDB: Lumo's CSV to Parquet)  %6d MB peak\n" "duckdb" "${stats% *}" $(( ${stats#* } / 1024 ))
