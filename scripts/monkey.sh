#!/usr/bin/env bash
# Random input against the real window: lumo_monkey with fresh seeds, about 30 s a run, for
# SECONDS in all (default 120). Any run that dies by a signal, hangs or prints a sanitizer report
# fails the script, with its seed and last actions (replay: lumo_monkey --seed N --seconds S).
#   scripts/monkey.sh [SECONDS] [BUILD_DIR]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
total="${1:-120}"
build="${2:-$root/build}"
monkey="$build/tests/lumo_monkey"
[ -x "$monkey" ] || { echo "monkey.sh: $monkey not built (a GUI build is needed)" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seed="${LUMO_MONKEY_SEED:-$(date +%s)}"
end=$((SECONDS + total))
runs=0
while [ $SECONDS -lt $end ]; do
  left=$((end - SECONDS))
  run=$((left < 30 ? left : 30))
  [ $run -ge 5 ] || run=5
  echo "monkey: seed $seed, ${run} s"
  timeout -s KILL $((run + 90)) "$monkey" --seed "$seed" --seconds "$run" --log "$work/actions.log" \
    >"$work/out.log" 2>&1
  rc=$?
  if [ $rc -ne 0 ] || grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|==lumo_monkey==" "$work/out.log"; then
    echo "monkey: seed $seed FAILED (exit $rc)" >&2
    tail -120 "$work/out.log" >&2
    echo "monkey: last actions of seed $seed:" >&2
    tail -40 "$work/actions.log" >&2
    echo "monkey: replay with: $monkey --seed $seed --seconds $run" >&2
    exit 1
  fi
  tail -1 "$work/out.log"
  runs=$((runs + 1))
  seed=$((seed + 1))
done
echo "monkey: $runs runs, no crash"
