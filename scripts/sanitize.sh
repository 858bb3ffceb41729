#!/usr/bin/env bash
# Memory-error checks: the engine tests under AddressSanitizer + UBSan, then each libFuzzer
# harness for LUMO_FUZZ_SECONDS (default 60) seeded with the real files in ../shared/testdata.
# Any finding exits non-zero.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
LUMO_EXTRA_PACKAGES="clang libclang-rt-14-dev" LUMO_NO_GUI=1 bash "$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumo-ccache}"
jobs="${LUMO_JOBS:-$(nproc)}"
seconds="${LUMO_FUZZ_SECONDS:-60}"
testdata="$root/../shared/testdata"

echo "== engine tests under AddressSanitizer + UBSan"
asan="$root/build-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_ASAN=ON -DBUILD_GUI=OFF -DBUILD_BENCH=OFF \
      >/dev/null
cmake --build "$asan" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== fuzzers, ${seconds} s each"
fuzz="$root/build-fuzz"
CXX=clang++ CC=clang cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
      -DBUILD_GUI=OFF -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs" --target fuzz_qvd fuzz_qvx fuzz_text
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for kind in qvd qvx text; do
  corpus="$work/corpus-$kind"
  mkdir -p "$corpus"
  # shared/ is read-only: new inputs go to a corpus of our own, seeded with the real files.
  if [ "$kind" = text ]; then
    # No real text tables are shared: a few small ones of each kind seed it.
    printf 'id,name,when\n1,"a, ""b""\nc",2020-01-05\n2,,1.50\n' >"$corpus/quoted.csv"
    printf 'a;b|c\t d\r\n007;-1e3|x\ty\r\n' >"$corpus/delimiters.csv"
    printf '{"a": 1, "b": "x\\u00e9", "c": [1, {"d": null}]}\n{"b": true}\n' >"$corpus/lines.jsonl"
    printf 'd,t\n5.1.2024,05.01.2024 7:30:00.5\n20240105,x\n' >"$corpus/dates.csv"
    printf 'YYYY. MM. DD.\n2024. 01. 05. 13:30\n' >"$corpus/form.txt"
  else
    cp "$testdata"/*."$kind" "$corpus"/
  fi
  (cd "$work" && "$fuzz/fuzz/fuzz_$kind" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -print_final_stats=1 "$corpus" 2>"$work/fuzz_$kind.log") || {
    tail -60 "$work/fuzz_$kind.log"
    echo "fuzz_$kind found a failure" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|Done" "$work/fuzz_$kind.log" | tail -2
done
echo "sanitizers and fuzzers: no findings"
