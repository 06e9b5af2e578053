#!/usr/bin/env bash
# Builds the show for the browser and writes the site: index.html, show.js,
# vortimance.js, vortimance.wasm and the show's archive zivi.dat.
#
#   scripts/web-build.sh NATIVE_BUILD SITE_DIR DEPS_DIR
#
# WERROR=ON makes warnings errors, as in the native CI build.
# NATIVE_BUILD must hold zivi.dat (the content generator's archive); the
# CMake tree of the browser build is SITE_DIR-cmake, so SITE_DIR holds the
# site alone and can be served as it is.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath -m "$1")
site=$(realpath -m "$2")
deps=$(realpath -m "$3")
tree=$site-cmake

# Node 20 with this emscripten: its optimiser needs acorn from Debian's node
# modules, and CMake's test runs must not ask node for fetch.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORTIMANCE_WEB_DEPS="$deps/prefix" -DVORTIMANCE_WERROR="${WERROR:-OFF}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" >/dev/null
cmake --build "$tree" -j "${JOBS:-6}"

[[ -f $native/zivi.dat ]] || { echo "web-build: $native/zivi.dat is missing" >&2; exit 1; }
mkdir -p "$site"
cp "$root/tools/web/show.js" "$tree/vortimance.js" "$tree/vortimance.wasm" "$native/zivi.dat" "$site/"
# The page knows the sizes of its two large downloads, for the progress bar
# where the server's Content-Length is not the size (compressed transfers).
wasm_bytes=$(stat -c %s "$site/vortimance.wasm")
data_bytes=$(stat -c %s "$site/zivi.dat")
sed "s/{\"vortimance.wasm\": 0, \"zivi.dat\": 0}/{\"vortimance.wasm\": $wasm_bytes, \"zivi.dat\": $data_bytes}/" \
  "$root/tools/web/index.html" >"$site/index.html"
grep -q "\"zivi.dat\": $data_bytes}" "$site/index.html" || { echo "web-build: sizes not written into index.html" >&2; exit 1; }
echo "web-build: the show's site is in $site (serve it, e.g. python3 -m http.server -d $site)" >&2
