#!/usr/bin/env bash
# Runs a command on an X server of its own and ends with the command's status.
#
#   scripts/with-xvfb.sh WxHxD COMMAND [ARG...]
#
# Xvfb picks a free display number itself (-displayfd takes the number under
# the server's own lock), so any number of these can start at once; the
# lock-file guess of xvfb-run -a lets two runs take the same number. The
# server is stopped on any exit, and so is anything the command left behind.
set -u

if (( $# < 2 )); then
  echo "usage: with-xvfb.sh WxHxD COMMAND [ARG...]" >&2
  exit 2
fi
screen=$1
shift
for tool in Xvfb xauth; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-xvfb.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# How long the server may take to come up on a loaded machine before the
# run is given up as failed.
start_timeout=${VORTIMANCE_XVFB_TIMEOUT:-60}

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
server=
child=

cleanup() {
  # Leftovers of the command first (its own session), then the server.
  if [[ -n $child ]]; then kill -TERM -- "-$child" 2>/dev/null; fi
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A signal goes on to the command, and the script ends when the command has,
# with its status: the server stays up for the command's own clean-up.
forward() {
  if [[ -n $child ]]; then kill "-$1" "$child" 2>/dev/null; else exit $((128 + $(kill -l "$1"))); fi
}
trap 'forward INT' INT
trap 'forward TERM' TERM
trap 'forward HUP' HUP

# Only clients holding this cookie may connect, as with xvfb-run. The server
# reads every cookie in its file whatever display it is filed under.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY="$work/auth"
if ! xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>"$work/xauth.log"; then
  echo "with-xvfb.sh: xauth could not write the server's cookie:" >&2
  cat "$work/xauth.log" >&2
  exit 1
fi

# The server writes its display number into the pipe once it takes
# connections; it closes the pipe at once if it fails to start. -noreset:
# by default the server resets when its last client leaves, and a window
# opened in that moment (the next test in the same program) finds no display.
mkfifo "$work/displayfd" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$work/displayfd" </dev/null >"$work/server.log" 2>&1 &
server=$!
number=
read -r -t "$start_timeout" number <"$work/displayfd"
got=$?
if [[ ! $number =~ ^[0-9]+$ ]]; then
  # read tells a timeout (over 128) from the server closing the pipe.
  if (( got > 128 )); then
    echo "with-xvfb.sh: Xvfb did not report a display within ${start_timeout} s" >&2
  else
    wait "$server"
    echo "with-xvfb.sh: Xvfb did not start (status $?)" >&2
  fi
  cat "$work/server.log" >&2
  exit 1
fi
export DISPLAY=":$number"
# Wayland would take precedence over the X server here.
unset WAYLAND_DISPLAY
if ! xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" 2>"$work/xauth.log"; then
  echo "with-xvfb.sh: xauth could not write the client's cookie:" >&2
  cat "$work/xauth.log" >&2
  exit 1
fi

# A session of its own, so whatever the command starts and leaves running
# can be stopped with it. Standard input stays the caller's.
setsid "$@" <&0 &
child=$!
status=0
while :; do
  wait "$child"
  status=$?
  # A status over 128 may be a trapped signal interrupting wait rather than
  # the command's end: wait again while the command still runs.
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
