#!/usr/bin/env bash
# The real show binary, end to end: under a virtual X display it plays, takes
# Escape and exits with 0; with no archive it says so and exits with 1; with
# no display it says why and exits with 1.
set -u
demo=$1
writer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [[ "$2" != "$3" ]]; then echo "FAIL: $1: got '$2', want '$3'"; fail=1; else echo "ok: $1"; fi; }

# A copy of the binary without any archive appended (the trailer tells its size).
strip_archive() {
  local size tag total
  size=$(stat -c %s "$1")
  tag=$(tail -c 4 "$1")
  total=0
  [[ "$tag" == "2CFL" ]] && total=$(tail -c 8 "$1" | head -c 4 | od -An -tu4 | tr -d ' ')
  (( total > 0 && total <= size )) || total=0
  head -c $(( size - total )) "$1" >"$2"
  chmod +x "$2"
}
strip_archive "$demo" "$work/vortimance"
"$writer" "$work/zivi.dat" || { echo "FAIL: fixture"; exit 1; }
mkdir -p "$work/empty"

export SDL_AUDIODRIVER=dummy VORTIMANCE_DIALOGS=console

# 1. No archive at all.
out=$(cd "$work/empty" && env -u DISPLAY -u WAYLAND_DISPLAY "$work/vortimance" 2>&1 </dev/null)
check "no archive exit code" "$?" 1
grep -q "Demo Problem Report: Unable to mount data file storage!" <<<"$out" || { echo "FAIL: no-archive message: $out"; fail=1; }

# 2. No display.
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$work/vortimance" 2>&1 </dev/null)
check "no display exit code" "$?" 1
grep -qi "no display" <<<"$out" || { echo "FAIL: no-display message: $out"; fail=1; }
grep -q "make video" <<<"$out" || { echo "FAIL: no-display message names make video: $out"; fail=1; }

# 3. On an X server of its own: plays a few seconds, Escape ends it with 0. The real show
# (the archive the build appended) when there is one, else the fixture.
mkdir -p "$work/play"
if [[ "$(tail -c 4 "$demo")" == "2CFL" ]]; then
  cp "$demo" "$work/play/vortimance"
else
  cp "$work/vortimance" "$work/play/vortimance"
  cp "$work/zivi.dat" "$work/play/zivi.dat"
fi
cat >"$work/play.sh" <<'INNER'
#!/usr/bin/env bash
cd "$1"
./vortimance </dev/null >"$1/play.log" 2>&1 &
pid=$!
# The window, however long a loaded machine takes to open it.
win=
for _ in $(seq 1 600); do
  win=$(xdotool search --name 'VORTIMANCE - Qelm 2000' 2>/dev/null | head -n 1)
  [[ -n $win ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $win ]]; then
  kill "$pid" 2>/dev/null; wait "$pid"; echo "no window: $?"; exit 5
fi
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; echo "exited early: $?"; exit 3; fi
xdotool mousemove 50 50
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Escape
xdotool key Escape
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "did not exit on Escape"; exit 4; fi
wait "$pid"
INNER
chmod +x "$work/play.sh"
bash "$(dirname "$0")/../../scripts/with-xvfb.sh" 1024x768x24 "$work/play.sh" "$work/play"
code=$?
check "escape exit code" "$code" 0
[[ $code -eq 0 ]] || cat "$work/play/play.log"

if [[ $fail -eq 0 ]]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $fail
