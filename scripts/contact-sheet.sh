#!/usr/bin/env bash
# One PNG with 24 frames spread over the whole show, each labelled with its
# scene and frame: the show at a glance.
#   scripts/contact-sheet.sh BUILD OUT.png [ARCHIVE]
# ARCHIVE is the show to capture (BUILD/zivi.dat unless given).
set -euo pipefail
build=${1:-build}
out=${2:-$build/contact-sheet.png}
archive=${3:-$build/zivi.dat}
capture="$build/vortimance-capture"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
work=$(mktemp -d)
child=
trap 'rm -rf "$work"' EXIT
# A signal to this script goes on to the capture (bash would otherwise wait
# for it to finish first), and the script ends with the usual code once the
# capture has cleaned up.
stop() {
  trap - INT TERM
  if [[ -n $child ]]; then kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM

# Two frames a second are plenty to choose from; the show runs as always. It
# runs in the background so that the traps above are run at once.
"$capture" --data "$archive" --fps 2 --png "$work/frames" --log "$work/log.tsv" >/dev/null &
child=$!
wait "$child"
child=

# Composed frames only (the switching passes draw nothing new).
mapfile -t rows < <(awk -F'\t' '$5 == 1 { print $1 "\t" $3 "\t" $4 }' "$work/log.tsv")
count=${#rows[@]}
(( count >= 24 )) || { echo "contact-sheet: only $count composed frames" >&2; exit 1; }

inputs=()
filters=""
for i in $(seq 0 23); do
  IFS=$'\t' read -r index scene frame <<<"${rows[$(( i * (count - 1) / 23 ))]}"
  png=$(printf '%s/frames/frame-%06d.png' "$work" "$index")
  inputs+=(-i "$png")
  filters+="[$i:v]scale=320:240,drawtext=fontfile=$font:text='scene $scene  frame $frame':x=6:y=6:fontsize=14:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=3[t$i];"
done
for i in $(seq 0 23); do filters+="[t$i]"; done
filters+="xstack=inputs=24:layout="
layout=""
for i in $(seq 0 23); do
  col=$(( i % 6 )); row=$(( i / 6 ))
  x=$([ $col -eq 0 ] && echo 0 || printf 'w0'; for _ in $(seq 2 $col); do printf '+w0'; done)
  y=$([ $row -eq 0 ] && echo 0 || printf 'h0'; for _ in $(seq 2 $row); do printf '+h0'; done)
  layout+="${layout:+|}${x}_${y}"
done
filters+="$layout"
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex "$filters" -frames:v 1 "$out"
echo "contact sheet: $out"
