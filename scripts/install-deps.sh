#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, and only what is missing, so a
# second run costs a dpkg query and nothing else.
#
#   scripts/install-deps.sh [GROUP...]
#
# Groups (default: --build):
#   --build      build and watch the show: compiler, CMake, SDL2, GL, libopenmpt,
#                zlib, libjpeg, libpng, the show-file tools' libraries, and
#                ffmpeg and a font for make video and make contact-sheet
#   --test       what make test adds: GoogleTest, Google Benchmark, Xvfb,
#                xdotool, clang for the fuzzers and sanitizers, clang-tidy and
#                clang-format, and the --listen, --authoring and --package
#                groups (the tests play the music, use Blender and check the
#                package)
#   --listen     a second module player and sox, for make spectrogram
#   --authoring  Blender, for make example-show and the Blender tests
#   --package    what make deb and its checks use: dpkg-dev, fakeroot,
#                lintian, desktop-file-utils, appstream, man-db
#   --web        the browser build: emscripten and the tools that unpack
#                Debian source packages
#   --web-test   --web and its test: Chromium, and npm (unless a node
#                installation already brings one)
#   --all        --build --test --listen --authoring --package
# Every group but --web and --web-test includes --build.
set -euo pipefail

build=0 test=0 listen=0 authoring=0 package=0 web=0 web_test=0
[[ $# -eq 0 ]] && build=1
for arg in "$@"; do
  case $arg in
    --build) build=1 ;;
    --test | --all) build=1 test=1 listen=1 authoring=1 package=1 ;;
    --listen) build=1 listen=1 ;;
    --authoring) build=1 authoring=1 ;;
    --package) build=1 package=1 ;;
    --web) web=1 ;;
    --web-test) web=1 web_test=1 ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=()
if [[ $build -eq 1 ]]; then
  packages+=(
    build-essential cmake ninja-build pkg-config git
    zlib1g-dev libjpeg62-turbo-dev libpng-dev
    libsdl2-dev libopenmpt-dev
    libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
    libtomlplusplus-dev libtinygltf-dev nlohmann-json3-dev libassimp-dev
    ffmpeg fonts-dejavu-core
  )
fi
if [[ $test -eq 1 ]]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth xdotool
    clang libclang-rt-14-dev clang-tidy clang-format
  )
fi
if [[ $listen -eq 1 ]]; then
  packages+=(xmp sox)
fi
if [[ $authoring -eq 1 ]]; then
  packages+=(blender python3-numpy)
fi
if [[ $package -eq 1 ]]; then
  packages+=(dpkg-dev fakeroot lintian desktop-file-utils appstream man-db)
fi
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
# Another apt run (an update in the background) may hold the lock for a while.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null
