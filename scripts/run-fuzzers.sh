#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given number of seconds each,
# all at once, one job per fuzzer, and prints the last status line of each.
# Logs: BUILD/fuzz-logs; crashes: BUILD/fuzz-artifacts.
#   FUZZ_ONLY=regex     only the fuzzers whose names match
#   FUZZ_CPUS="6 7 8"   pin the fuzzers to these cores, one each, in turn
#   FUZZ_MALLOC_MB=n    the largest single allocation taken (default 2048)
# A fuzzer's dictionary, when it has one, lies beside it as NAME.dict.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
fuzzers=$(find "$build/fuzz" -type f -executable -name 'fuzz_*' | sort)
if [[ -n "${FUZZ_ONLY:-}" ]]; then
  fuzzers=$(for f in $fuzzers; do basename "$f" | grep -Eq -- "$FUZZ_ONLY" && echo "$f"; done || true)
fi
[[ -n "$fuzzers" ]] || { echo "no fuzzers in $build/fuzz" >&2; exit 1; }
read -r -a cpus <<<"${FUZZ_CPUS:-}"
mkdir -p "$build/fuzz-logs"
pids=()
n=0
for f in $fuzzers; do
  name=$(basename "$f")
  # New inputs go to a corpus of their own, so the smoke runs of make test
  # keep reading just the small seed corpus.
  mkdir -p "$build/corpus/$name" "$build/corpus-long/$name" "$build/fuzz-artifacts/$name"
  extra=()
  [[ -f "$f.dict" ]] && extra+=(-dict="$f.dict")
  pin=()
  if ((${#cpus[@]})); then pin=(taskset -c "${cpus[n % ${#cpus[@]}]}"); fi
  n=$((n + 1))
  "${pin[@]}" "$f" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -malloc_limit_mb="${FUZZ_MALLOC_MB:-2048}" -print_final_stats=1 "${extra[@]}" \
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
  grep -E 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error' "$build/fuzz-logs/$name.log" | head -n 3 || true
done
exit $status
