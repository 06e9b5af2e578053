#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given number of seconds each,
# all at once, one job per fuzzer, and prints the last status line of each.
# Logs: BUILD/fuzz-logs; crashes: BUILD/fuzz-artifacts.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
fuzzers=$(find "$build/fuzz" -type f -executable -name 'fuzz_*' | sort)
[[ -n "$fuzzers" ]] || { echo "no fuzzers in $build/fuzz" >&2; exit 1; }
mkdir -p "$build/fuzz-logs"
pids=()
for f in $fuzzers; do
  name=$(basename "$f")
  # New inputs go to a corpus of their own, so the smoke runs of make test
  # keep reading just the small seed corpus.
  mkdir -p "$build/corpus/$name" "$build/corpus-long/$name" "$build/fuzz-artifacts/$name"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name/" "$build/corpus-long/$name" "$build/corpus/$name" \
    >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for f in $fuzzers; do
  name=$(basename "$f")
  echo "== $name"
  grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$build/fuzz-logs/$name.log" | tail -n 1 || true
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-logs/$name.log" || true
  grep -E 'ERROR: (libFuzzer|AddressSanitizer)|runtime error' "$build/fuzz-logs/$name.log" | head -n 3 || true
done
exit $status
