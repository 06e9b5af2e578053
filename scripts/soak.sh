#!/usr/bin/env bash
# The soak: the player for SECONDS (default 600) offscreen and in a window
# under Xvfb, side by side, built as the tree given is (ASan and UBSan for make
# soak, ThreadSanitizer for make soak-tsan); with a site, the
# browser build for two minutes in headless Chromium alongside them (where
# Chromium is installed). Each run prints its seed, its counts and its
# memory figures; a failing run says how to replay it.
#
#   scripts/soak.sh ASAN_BUILD [SECONDS] [SITE_DIR]
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-600}
site=${3:-}
web_seconds=${WEB_SOAK_SECONDS:-120}
soak="$build/tests/soak/vortimance-soak"
[[ -x $soak ]] || { echo "soak: $soak is missing: make asan-build" >&2; exit 1; }

logs=$(mktemp -d /tmp/vortimance-soak-logs-XXXXXX)
trap 'rm -rf "$logs"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The player's own line for every screenshot is left out of the logs shown.
quiet() { grep -v '^vortimance-play: screenshot written' "$1"; }

names=(offscreen window)
"$soak" --seconds "$seconds" >"$logs/offscreen" 2>&1 &
pids=($!)
bash "$root/scripts/with-xvfb.sh" 1920x1080x24 "$soak" --window --seconds "$seconds" >"$logs/window" 2>&1 &
pids+=($!)
if [[ -n $site ]]; then
  if [[ -x /usr/bin/chromium ]]; then
    (
      cd "$root/tests/web"
      if [[ ! -d node_modules/puppeteer-core || package-lock.json -nt node_modules/.package-lock.json ]]; then
        PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
      fi
      cd "$root"
      exec node tests/web/soak.mjs --site "$site" --seconds "$web_seconds"
    ) >"$logs/browser" 2>&1 &
    names+=(browser)
    pids+=($!)
  else
    echo "soak: browser soak skipped (scripts/install-deps.sh --web-test installs Chromium)"
  fi
fi
echo "soak: ${names[*]} running for $seconds s (browser $web_seconds s) ..."

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  echo "=== ${names[$i]}: $result"
  quiet "$logs/${names[$i]}"
done
exit $status
