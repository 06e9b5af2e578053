#!/usr/bin/env bash
# The house checks: clang-format (.clang-format) over every C and C++ file of
# the tree, then clang-tidy with the checks in
# .clang-tidy over the demo's own sources and the tools. Both always run;
# exits 1 when either has something to say. JOBS sets clang-tidy's
# parallelism (default: every processor).
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-$(nproc)}
cd "$(dirname "$0")/.."
[[ -f "$build/compile_commands.json" ]] || { echo "lint: $build/compile_commands.json is missing (make build first)" >&2; exit 2; }
status=0

# Formatting: every C and C++ file git knows (a tarball without .git:
# every file found), wherever it lies, so none drifts out of sight.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.[ch]' '*.cpp' '*.hpp' '*.cc')
else
  mapfile -d '' files < <(find . -path ./.git -prune -o -path './build*' -prune -o \
    -path '*/node_modules' -prune -o -type f \
    \( -name '*.[ch]' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)
fi
unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]})); then
  printf 'lint: not as .clang-format has it: %s\n' "${unformatted[@]}" >&2
  echo "lint: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format (clang-format -i FILE mends one)" >&2
  status=1
else
  echo "lint: formatting clean (${#files[@]} files)"
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
run-clang-tidy -p "$build" -quiet -j "$jobs" "$(pwd)/src/" "$(pwd)/tools/" >"$out" 2>&1 || true
if sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E -A3 '(warning|error):'; then
  echo "lint: $(sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -cE '(warning|error):') clang-tidy findings" >&2
  status=1
else
  echo "lint: clang-tidy clean"
fi
exit $status
