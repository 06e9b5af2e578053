#!/usr/bin/env bash
# Runs the browser build's test (tests/web/run.mjs) with puppeteer-core from
# npm, installed into tests/web/node_modules at the versions of its lock file.
#
#   scripts/web-test.sh NATIVE_BUILD SITE_DIR [--bench]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=$1
site=$2
shift 2

cd "$root/tests/web"
if [[ ! -d node_modules/puppeteer-core || package-lock.json -nt node_modules/.package-lock.json ]]; then
  # The browser is Debian's: puppeteer must not download one.
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
cd "$root"
exec node tests/web/run.mjs --site "$site" --native "$native" "$@"
