#!/usr/bin/env bash
# clang-tidy over the demo's own sources and the tools with the checks in .clang-tidy;
# exits 1 when any check has something to say.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
[[ -f "$build/compile_commands.json" ]] || { echo "lint: $build/compile_commands.json is missing (make build first)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "$(pwd)/src/" "$(pwd)/tools/" >"$out" 2>&1 || true
sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E -A3 '(warning|error):' || { echo "lint: clean"; exit 0; }
echo "lint: $(sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -cE '(warning|error):') findings" >&2
exit 1
