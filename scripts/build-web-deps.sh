#!/usr/bin/env bash
# Builds the three libraries the browser build links (zlib, libjpeg-turbo,
# libopenmpt) for WebAssembly with emcc, from Debian's own source packages.
# Each library is cached by its source version: a second run, or a run after
# only the project changed, builds nothing.
#
#   scripts/build-web-deps.sh [OUT]      (default: build-web-deps)
#
# OUT/prefix then holds include/ and lib/ for CMake. Sources come through a
# private apt state under OUT/apt, so the system's apt set-up is untouched.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-web-deps}")
prefix=$out/prefix
jobs=${JOBS:-6}

# Source versions of Debian 12's main suite (its security suite may not
# serve the sources). libopenmpt must be the version the native build uses,
# so both render the music identically.
zlib_version=1:1.2.13.dfsg-1
jpeg_version=1:2.1.5-2
openmpt_version=0.6.9-1

# Node 20 is newer than this emscripten expects: its optimiser needs acorn
# from Debian's node modules, and test programs run without fetch.
export NODE_PATH=/usr/share/nodejs
node_emulator="/usr/bin/node;--no-experimental-fetch"

mkdir -p "$out" "$prefix/include" "$prefix/lib"

stamp_of() { echo "$out/stamps/$1-${2//:/_}"; }

apt_ready=0
apt_opts=()
prepare_apt() {
  [[ $apt_ready -eq 1 ]] && return
  local apt=$out/apt
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  cat >"$apt/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt_opts[@]}" update -qq
  apt_ready=1
}

# fetch NAME VERSION -> prints the unpacked source directory
fetch() {
  local name=$1 version=$2 dir=$out/src/$1-${2//:/_}
  if [[ ! -f $dir/.unpacked ]]; then
    prepare_apt >&2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$name=$version" >&2)
    local tree
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)
    [[ -n $tree ]] || { echo "build-web-deps: no source tree for $name" >&2; exit 1; }
    echo "$tree" >"$dir/.unpacked"
  fi
  cat "$dir/.unpacked"
}

build_zlib() {
  local src
  src=$(fetch zlib "$zlib_version")
  # zlib's CMake makes its shared library static under emscripten and then
  # has two rules for libz.a; its sources are few enough to compile directly.
  local b=$out/work/zlib
  rm -rf "$b" && mkdir -p "$b"
  # A CMake configure of this tree renames zconf.h; take it back.
  [[ -f $src/zconf.h ]] || mv "$src/zconf.h.included" "$src/zconf.h"
  local objects=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$src/$f.c" -o "$b/$f.o"
    objects+=("$b/$f.o")
  done
  rm -f "$prefix/lib/libz.a"
  emar rcs "$prefix/lib/libz.a" "${objects[@]}"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
}

build_jpeg() {
  local src
  src=$(fetch libjpeg-turbo "$jpeg_version")
  local b=$out/work/jpeg
  rm -rf "$b"
  emcmake cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
    -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 >/dev/null
  cmake --build "$b" -j "$jobs" --target jpeg-static
  cp "$b/libjpeg.a" "$prefix/lib/libjpeg.a"
  cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$b/jconfig.h" "$prefix/include/"
}

build_openmpt() {
  local src
  src=$(fetch libopenmpt "$openmpt_version")
  local b=$out/work/openmpt
  rm -rf "$b" && mkdir -p "$b"
  # Exceptions on: without them a file that is not a module aborts the page
  # instead of being rejected.
  (cd "$b" && CFLAGS="-O2" CXXFLAGS="-O2 -fexceptions" LDFLAGS="-fexceptions" \
    emconfigure "$src/configure" --host=wasm32 --prefix="$prefix" \
    --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
    --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
    --without-vorbisfile --without-pulseaudio --without-portaudio --without-portaudiocpp \
    --without-sndfile --without-flac >/dev/null)
  emmake make -C "$b" -j "$jobs" >/dev/null
  emmake make -C "$b" install >/dev/null
}

# build NAME VERSION FUNCTION: runs FUNCTION unless this version is built.
build() {
  local stamp
  stamp=$(stamp_of "$1" "$2")
  [[ -f $stamp ]] && return
  echo "build-web-deps: building $1 $2 for WebAssembly" >&2
  local t0=$SECONDS
  "$3"
  mkdir -p "$out/stamps"
  rm -f "$out/stamps/$1-"*
  touch "$stamp"
  echo "build-web-deps: $1 done in $((SECONDS - t0)) s" >&2
}

build zlib "$zlib_version" build_zlib
build libjpeg-turbo "$jpeg_version" build_jpeg
build libopenmpt "$openmpt_version" build_openmpt
