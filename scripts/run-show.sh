#!/usr/bin/env bash
# Plays the show from the freshly built executable. The show says on standard
# error what to do when there is no display or no sound device; for the
# latter, SDL_AUDIODRIVER=dummy plays it without its music.
set -euo pipefail
build=${1:-build}
if [[ ! -x "$build/vortimance" ]]; then
  echo "The show is not built yet: $build/vortimance does not exist." >&2
  exit 1
fi
cd "$build"
exec ./vortimance
