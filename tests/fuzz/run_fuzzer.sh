#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from a copy of its seeds and
# fails when it crashes, leaks or times out on an input.
#   run_fuzzer.sh target seed-folder seconds per-input-timeout
set -euo pipefail
target=$1
seeds=$2
seconds=$3
timeout=$4
name=$(basename "$target")
work=$(dirname "$target")

# libFuzzer adds what it finds to the first corpus folder: work on a copy so
# that the committed seeds stay as they are.
corpus=$work/corpus-$name
mkdir -p "$corpus"
cp "$seeds"/* "$corpus"/

log=$work/$name.log
if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   "$target" -max_total_time="$seconds" -max_len=16384 -timeout="$timeout" -print_final_stats=1 \
     -artifact_prefix="$work/$name-" "$corpus" >"$log" 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: ok, ${runs:-?} executions in ${seconds}s"
else
  echo "$name: FAILED (log: $log)"
  tail -n 40 "$log"
  exit 1
fi
