#!/usr/bin/env bash
# The show's module loads in a second, independent player (Debian's xmp), as
# a Scream Tracker 3 module at least as long as the show and its fade.
set -u
generator=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work/zivi.dat" --look "$work" >/dev/null || { echo "0 passed, 1 failed"; exit 1; }
out=$(xmp --load-only "$work/music.s3m" 2>&1)
fail=0
grep -q 'Module type  : Scream Tracker 3' <<<"$out" || { echo "FAIL: not loaded as S3M"; fail=1; }
grep -qi 'unrecognized\|error' <<<"$out" && { echo "FAIL: xmp reported a problem"; fail=1; }
duration=$(sed -n 's/^Duration *: \([0-9]*\)min\([0-9]*\)s.*/\1 \2/p' <<<"$out")
read -r minutes seconds <<<"${duration:-0 0}"
(( minutes * 60 + seconds >= 136 )) || { echo "FAIL: duration ${minutes}min${seconds}s"; fail=1; }
[[ $fail -eq 0 ]] || echo "$out"
if [[ $fail -eq 0 ]]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $fail
