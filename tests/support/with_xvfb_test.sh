#!/usr/bin/env bash
# scripts/with-xvfb.sh: the command's status comes back, each run has a server
# of its own that only its cookie opens, parallel runs never share a display,
# the server survives its clients coming and going, and nothing is left
# running after a normal end, a signal or a server that does not start.
#
#   with_xvfb_test.sh WITH_XVFB X_REOPEN
set -u
wrapper=$1
reopen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [[ "$2" != "$3" ]]; then echo "FAIL: $1: got '$2', want '$3'"; fail=1; else echo "ok: $1"; fi; }
# Gone, or dead and waiting for its parent to collect it.
ended() {
  [[ ! -e /proc/$1/stat ]] && return 0
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ -z $state || $state == Z || $state == X ]]
}
run() { bash "$wrapper" "$@" </dev/null; }

# 1. The command's own status, whatever it is.
while IFS='|' read -r name cmd want; do
  run 320x200x24 sh -c "$cmd" 2>/dev/null
  check "status: $name" "$?" "$want"
done <<'CASES'
success|true|0
failure|false|1
any code|exit 7|7
CASES
run 320x200x24 /nonexistent/command 2>/dev/null
check "status: command not found" "$?" 127
run 320x200x24 2>/dev/null
check "status: no command is a usage error" "$?" 2

# 2. A server of the asked size, which refuses clients without the cookie.
got=$(run 320x200x24 sh -c 'xdotool getdisplaygeometry; XAUTHORITY=/dev/null xdotool getdisplaygeometry 2>/dev/null || echo refused')
check "screen size, and no cookie no entry" "$(tr '\n' ' ' <<<"$got")" "320 200 refused "

# 3. Clients closing and opening at once in one program: with the server's
# reset after its last client, some openings land in the reset and fail.
out=$(run 320x200x24 "$reopen" 300 2>/dev/null)
check "300 openings back to back: $out" "$?" 0

# 4. Eight at once: eight different displays, each still there while the
# others start and end.
for i in $(seq 8); do
  run 320x200x24 sh -c 'xdotool getdisplaygeometry >/dev/null || exit 9; sleep 1;
                        xdotool getdisplaygeometry >/dev/null || exit 8; echo "$DISPLAY"' \
    >"$work/par$i" 2>&1 &
done
codes=
for job in $(jobs -p); do wait "$job"; codes+="$? "; done
check "eight at once all pass" "$codes" "0 0 0 0 0 0 0 0 "
check "eight at once, eight displays" "$(cat "$work"/par* | sort -u | grep -c '^:[0-9]*$')" 8

# 5. A server that cannot start: a clear message and a failed run.
err=$(run notascreen true 2>&1)
check "bad screen fails" "$?" 1
grep -q "Xvfb did not start" <<<"$err" || { echo "FAIL: bad screen message: $err"; fail=1; }

# A server that never reports a display: given up after the time allowed,
# and stopped.
mkdir -p "$work/hang"
printf '#!/bin/sh\necho $$ >"%s"\nexec sleep 300\n' "$work/hung" >"$work/hang/Xvfb"
chmod +x "$work/hang/Xvfb"
err=$(PATH="$work/hang:$PATH" VORTIMANCE_XVFB_TIMEOUT=1 "$BASH" "$wrapper" 320x200x24 true 2>&1 </dev/null)
check "silent server fails" "$?" 1
grep -q "Xvfb did not report a display within 1 s" <<<"$err" ||
  { echo "FAIL: silent server message: $err"; fail=1; }
ended "$(cat "$work/hung")"
check "silent server stopped" "$?" 0

# 6. No Xvfb on the PATH.
err=$(PATH=/nonexistent "$BASH" "$wrapper" 320x200x24 true 2>&1 </dev/null)
check "no Xvfb fails" "$?" 1
grep -q "Xvfb is missing (scripts/install-deps.sh installs it)" <<<"$err" ||
  { echo "FAIL: no-Xvfb message: $err"; fail=1; }

# 7. Stopped by a signal: the command's status, and the server, its files and
# the command all gone. The command says where it runs through a pipe.
mkfifo "$work/ready"
bash "$wrapper" 320x200x24 sh -c 'echo "$XAUTHORITY $$" >"$1"; exec sleep 300' sh "$work/ready" \
  </dev/null >/dev/null 2>&1 &
wrapped=$!
read -r auth cmdpid <"$work/ready"
server=$(pgrep -P "$wrapped" -x Xvfb)
state=missing
[[ -n $server ]] && ! ended "$server" && state=running
check "server runs while the command does" "$state" running
kill -TERM "$wrapped"
wait "$wrapped"
check "TERM ends the run as the command ended" "$?" 143
ended "$server"
check "server stopped after TERM" "$?" 0
ended "$cmdpid"
check "command stopped after TERM" "$?" 0
[[ -e $auth ]]
check "cookie file removed" "$?" 1

# 8. What the command leaves running is stopped with the server.
# The signal is sent as the run ends; the process goes when it is next
# scheduled, which on a loaded machine may take a while.
run 320x200x24 sh -c 'sleep 300 & echo "$!" >"$1"' sh "$work/left" >/dev/null 2>&1
left=$(cat "$work/left")
for _ in $(seq 1 100); do ended "$left" && break; sleep 0.1; done
ended "$left"
check "leftover of the command stopped" "$?" 0

if [[ $fail -eq 0 ]]; then echo "all passed"; else echo "some failed"; fi
exit $fail
