#!/usr/bin/env bash
# Plays the show from the freshly built executable.
set -euo pipefail
build=${1:-build}
if [[ ! -x "$build/vortimance" ]]; then
  echo "The show is not built yet: $build/vortimance does not exist." >&2
  exit 1
fi
cd "$build"
exec ./vortimance
