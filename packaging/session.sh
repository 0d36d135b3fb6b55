#!/bin/bash
# The cabinet's X session: the launcher alone, started again after a failed
# start, as xinit runs it (xinit /usr/lib/pinvolta/session -- ...). What it
# does with each of the launcher's statuses is the session's table in
# README.md ("Starting the launcher when the cabinet boots"); the pauses are
# below.
#
# A hang-up, SIGINT, SIGQUIT or SIGTERM to the session (xinit hangs up its
# client when it is stopped) is passed on to the launcher as SIGTERM, which it
# answers with its normal shutdown; the session waits for it, so that BYE is
# written while the display is still there.
set -u
# A log reader that goes away costs the lines it missed, never the session.
trap '' PIPE
FIRST_PAUSE=2
LAST_PAUSE=60

# This script's folder, as readlink -f finds it; where the path is absolute,
# free of . and .. and no link (as xinit is given it), the shell finds the
# same folder by itself, without starting two processes for it.
here=${0%/*}
case $0 in
  */./* | */../* | [!/]*) here= ;;
  *) [ -L "$0" ] && here= ;;
esac
[ -n "$here" ] || here=$(dirname "$(readlink -f "$0")")
prefix=${here%/*}
launcher=${prefix%/*}/bin/pinvolta
. "$here/session-lib.sh"

say() { echo "pinvolta session: $*" >&2; }

# Under X (xinit's session) or on tty1's console itself (the console boot).
on_console=
[ -z "${DISPLAY:-}" ] && on_console=1

# SDL 1.2 falls back to an off-screen display when X cannot be reached, where
# the launcher would run unseen; held to X11, it fails the start instead.
# On the console the launcher picks the console's display.
if [ -z "$on_console" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
fi
# The launcher clears the terminal first; a service or a display manager may
# leave TERM unset or at a type without that capability. linux, the type
# systemd gives a service on a virtual console, is the one put in its place:
# there the look-up could only set it again.
if [ "${TERM:-}" != linux ] && ! tput clear >/dev/null 2>&1; then
  export TERM=linux
fi

# The lock is what the X server wrapper waits on; on the console there is
# no server to hold. Inherited by the launcher, so that it is held for as
# long as the launcher runs; opened for appending, so that a link planted in
# its place truncates nothing.
if [ -z "$on_console" ]; then
  session_lock "$DISPLAY"
  if [ -z "$lock" ]; then
    say "no session lock: no private runtime folder (RUNTIME_DIRECTORY, XDG_RUNTIME_DIR)"
  elif [ -L "$lock" ] || ! { exec 9>>"$lock" && flock -n 9; }; then
    say "cannot take the session lock $lock"
  fi
fi

stop_signal=
child=
stop() {
  trapped=1
  stop_signal=$1
  stop_child
}
take_stop_signals() {
  local signal
  for signal in HUP INT QUIT TERM; do
    # shellcheck disable=SC2064  # each trap names its own signal
    trap "stop $signal" "$signal"
  done
}
take_stop_signals

# Under X the launcher runs in a process group of its own: xinit's hang-up
# goes to the session's group, and the launcher is to see SIGTERM only. On
# the console it stays in the session's group, the terminal's foreground
# one, since a launcher in the background is stopped (SIGTTOU) as soon as SDL
# sets up the console's keyboard.

# stop_child: SIGTERM to the launcher (or the pause), wherever it runs.
stop_child() {
  [ -n "$child" ] || return 0
  if [ -z "$on_console" ]; then
    kill -TERM -- "-$child" 2>/dev/null
    return 0
  fi
  # The whole group, but for this script: a signal ignored when it is sent
  # is never delivered.
  trap '' TERM
  kill -TERM 0 2>/dev/null
  take_stop_signals
}

# run_child COMMAND...: runs COMMAND and sets status to its exit status. The
# status is written by a small shell around COMMAND, which holds its own
# traps until COMMAND has ended: bash loses a child's status now and then
# when a trap interrupts its wait.
status_file=$(mktemp "${TMPDIR:-/tmp}/pinvolta-session.XXXXXX") || exit 1
trap 'rm -f "$status_file"' EXIT
run_child() {
  : >"$status_file"
  [ -z "$on_console" ] && set -m
  sh -c 'trap : HUP INT QUIT TERM; "$@" 3>&-; echo $? >&3' sh "$@" 3>"$status_file" &
  child=$!
  set +m
  # A stop that came before the child was known to the trap.
  [ -n "$stop_signal" ] && stop_child
  wait_child "$child"
  read -r status <"$status_file"
  child=
}

pause=$FIRST_PAUSE
while [ -z "$stop_signal" ]; do
  started=$SECONDS
  run_child "$launcher"
  case $status in
    0) exit 0 ;;
    129 | 130 | 131 | 143) say "pinvolta was stopped (status $status)"; exit "$status" ;;
  esac
  if [ -n "$stop_signal" ]; then
    say "pinvolta ended with status $status"
    break
  fi
  # Under X a lost display (3) is X gone, or the launcher's window taken: the
  # session ends with it, so that xinit takes X down and the service starts
  # both again, rather than a launcher on a display that is not there.
  if [ "$status" = 3 ] && [ -z "$on_console" ]; then
    say "pinvolta ended with status 3: the display is lost; ending the session"
    exit 3
  fi
  # A launcher that ran for a while before it failed gets the short pause again.
  [ $((SECONDS - started)) -ge $LAST_PAUSE ] && pause=$FIRST_PAUSE
  say "pinvolta ended with status $status; starting it again in $pause s"
  run_child sleep "$pause"
  pause=$((pause * 2 > LAST_PAUSE ? LAST_PAUSE : pause * 2))
done
say "stopped by SIG$stop_signal"
exit $((128 + $(kill -l "$stop_signal")))
