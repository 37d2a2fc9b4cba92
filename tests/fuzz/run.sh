#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset at once, each for the given number of seconds
# (default 25, CI's smoke), on a corpus kept under build/fuzz/corpus so that longer runs go on
# where the last one stopped. Exits non-zero if any target finds a fault; its log is printed and
# the input that found it is left as build/fuzz/crash-<hash>.
#   cmake --preset fuzz && cmake --build --preset fuzz -j6
#   tests/fuzz/run.sh 1200          # twenty minutes each
#   build/fuzz/tests/fuzz/fuzz_iir build/fuzz/crash-<hash>   # replay one input
# Long runs: one process per target (seven), so pin them to as many free cores, keep the
# machine's benchmark cores out, and measure what the corpus reaches afterwards:
#   taskset -c 5-10 tests/fuzz/run.sh 1800      # half an hour each
#   tools/fuzz-coverage.sh                      # line coverage of src/ by the corpus
# Each target keeps below 2 GB; the FFT target's largest transforms (2^22 points against a
# double-precision reference) take a few seconds each under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-25}
bin=build/fuzz/tests/fuzz
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
names=()
pids=()
for target in "$bin"/fuzz_*; do
  [[ -f $target && -x $target ]] || continue
  name=${target##*/}
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/ "$corpus" >"$logs/$name.log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done
((${#names[@]})) || { echo "no fuzz targets under $bin"; exit 1; }
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "   ${names[$i]}: $(grep -m1 -o 'Done [0-9]* runs' "$logs/${names[$i]}.log" || echo done)"
  else
    echo "   ${names[$i]} FAILED:"
    tail -n 40 "$logs/${names[$i]}.log"
    failed=1
  fi
done
exit "$failed"
