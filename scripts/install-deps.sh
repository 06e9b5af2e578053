#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need,
# and only what is missing, so a second run costs a dpkg query and nothing else.
#
#   scripts/install-deps.sh [--web] [--web-test]
#
# --web adds what the browser build needs: emscripten and the tools that
# unpack Debian source packages. --web-test adds that and what its test
# needs: Chromium, and npm (unless a node installation already brings one).
set -euo pipefail

web=0
web_test=0
for arg in "$@"; do
  case $arg in
    --web) web=1 ;;
    --web-test) web=1 web_test=1 ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libsdl2-dev libopenmpt-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  xvfb xauth xdotool ffmpeg xmp sox fonts-dejavu-core
  clang-tidy clang-format
  libtomlplusplus-dev libtinygltf-dev nlohmann-json3-dev libassimp-dev
  blender python3-numpy
)
if [[ $web -eq 1 ]]; then
  packages+=(emscripten dpkg-dev)
fi
if [[ $web_test -eq 1 ]]; then
  packages+=(chromium)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
