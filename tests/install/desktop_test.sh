#!/usr/bin/env bash
# The player's place on the desktop: the entry and the AppStream data pass
# their validators and name what is installed; the icons are the sizes their
# folders say.
#   desktop_test.sh DESKTOP_FILE METAINFO_FILE ICON_DIR SIZE...
set -u
. "$(dirname "$0")/lib.sh"
desktop=$1 metainfo=$2 icons=$3
shift 3

out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]] \
  && ok "desktop-file-validate" || bad "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) \
  && ok "appstreamcli validate --no-net" || bad "appstreamcli validate: $out"

check "entry: Exec of the main entry" "$(grep -m1 '^Exec=' "$desktop")" "Exec=vortimance-play --fullscreen"
check "entry: Icon" "$(grep -m1 '^Icon=' "$desktop")" "Icon=vortimance"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  && ok "metainfo launches the entry" || bad "metainfo's launchable is not $(basename "$desktop")"
grep -q '<screenshot type="default">' "$metainfo" && ok "metainfo has a screenshot" \
  || bad "metainfo has no screenshot"

for size in "$@"; do
  png=$icons/$size/vortimance.png
  # Width and height: the IHDR chunk's first two big-endian words.
  got=$(od -An -j16 -N8 -tu1 "$png" 2>/dev/null | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  check "icon $size" "$got" "${size}x${size}"
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] || bad "icon $size is no PNG"
done
grep -q '^<svg .*viewBox="0 0 256 256"' "$icons/vortimance.svg" && ok "scalable icon" || bad "scalable icon"
finish
