#!/usr/bin/env bash
# Runs every benchmark program of a build and prints its figures.
set -euo pipefail
build=${1:-build}
benches=$(find "$build/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort)
[[ -n "$benches" ]] || { echo "no benchmarks in $build/bench" >&2; exit 1; }
for b in $benches; do
  echo "== $(basename "$b")"
  "$b"
done
