# Shared by the install tests: a result line per check and a failing exit at
# the end when any check failed.
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }
check() { if [[ "$2" == "$3" ]]; then ok "$1"; else bad "$1: got '$2', want '$3'"; fi; }
finish() { [[ $fail -eq 0 ]] && echo "all checks passed"; exit $fail; }

# The options a program's --help names: words starting with - or -- that
# stand on their own (not the tail of a hyphenated word or a number range).
help_options() {
  "$1" --help | grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-z][a-z-]*' | sed -E 's/^[^-]*//' | sort -u
}
