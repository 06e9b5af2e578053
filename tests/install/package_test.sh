#!/usr/bin/env bash
# The Debian package of this build, made as make deb makes it: its fields,
# lintian's verdict, and its programs run from a scratch root it is
# unpacked into (--version each, and a short capture without a display).
#   package_test.sh BUILD_DIR VERSION PROGRAM...
set -u
. "$(dirname "$0")/lib.sh"
build=$1 version=$2
shift 2
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { bad "cpack: $(tail -n 5 "$work/cpack.log")"; finish; }
deb=$(ls "$work"/out/*.deb)
check "package file name" "$(basename "$deb")" "vortimance_${version}_$(dpkg --print-architecture).deb"

# Depends is dpkg-shlibdeps' work: the show's libraries, and no tool of the
# build, the tests or the authoring among them.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libopenmpt libjpeg62-turbo libpng16 zlib1g libc6; do
  grep -q "\b$lib" <<<"$depends" || bad "Depends has no $lib: $depends"
done
heavy=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' \
  | grep -E '^(blender|clang.*|gcc(-[0-9]+)?|g\+\+.*|cpp|cmake|ninja-build|googletest|libgtest.*|libgmock.*|libbenchmark.*|xvfb|xdotool|lintian|.*-dev)$' || true)
check "Depends holds no build, test or authoring tool" "$heavy" ""
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
check "every file is root's" "$owners" "root/root"

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
  findings=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
  check "lintian: no error or warning" "$findings" ""
else
  bad "lintian is missing (scripts/install-deps.sh --package installs it)"
fi

dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
  [[ $p == vortimance ]] && continue
  out=$("$work/root/usr/bin/$p" --version 2>&1)
  [[ $out == "$p $version"* ]] && ok "unpacked $p --version: $out" || bad "unpacked $p --version: $out"
done
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && "$work/root/usr/bin/vortimance-capture" --from 0 --to 1 --png frames --wav show.wav \
  >/dev/null 2>"$work/capture.log") || bad "unpacked capture: $(tail -n 2 "$work/capture.log")"
check "unpacked capture: frames of the first second" "$(ls "$work/elsewhere/frames" 2>/dev/null | wc -l)" 25
[[ -s $work/elsewhere/show.wav ]] && ok "unpacked capture: sound written" || bad "unpacked capture: no sound"
finish
