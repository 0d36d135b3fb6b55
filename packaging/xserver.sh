#!/bin/bash
# xserver :N SERVER [ARG...]: runs SERVER :N ARG..., the X server of the
# cabinet's session, as xinit starts it:
#   xinit SESSION -- /usr/lib/pinvolta/xserver :0 /usr/lib/xorg/Xorg vt1 ...
# (xinit puts the display straight after the server's command, where it takes
# it from, and adds :0 there when it finds none).
#
# When xinit is stopped it hangs up its client and terminates its server at the
# same moment, so the launcher would lose its display in the middle of its own
# shutdown and end on Xlib's broken-connection exit instead of writing BYE.
# Here the server runs one step removed, in a process group of its own that
# xinit's signal does not reach; a stop is passed on to it once the session has
# let go of its lock, or after HOLD_SECONDS, well inside the 10 s that xinit
# grants its server before it sends SIGKILL. The server ends with this script,
# however it ends (its parent-death signal), and a server that ends before it
# takes connections fails the start at once, with the reason from its log
# (-logfile) where there is one. One that takes none within READY_SECONDS is
# taken for hung: a slow board's first start (a keymap to compile, a driver
# to load) takes some seconds, so the bound is xinit's own patience, 120 s,
# unless PINVOLTA_X_READY_SECONDS (the unit's environment) says otherwise.
set -u
trap '' PIPE
HOLD_SECONDS=5
READY_SECONDS=120
case ${PINVOLTA_X_READY_SECONDS:-} in
  '' | *[!0-9]* | 0*) ;;
  *) READY_SECONDS=$PINVOLTA_X_READY_SECONDS ;;
esac

case ${1:-}:${2:-} in
  :[0-9]*:?*) ;;
  *) echo "usage: $0 :N SERVER [ARG...]" >&2; exit 2 ;;
esac
display=$1
shift

say() { echo "pinvolta xserver: $*" >&2; }

# The server's log, where its arguments name one.
logfile=
previous=
for argument in "$@"; do
  [ "$previous" = -logfile ] && logfile=$argument
  previous=$argument
done
# fatal_reason: what the server's log gives as the reason it ended, if any.
fatal_reason() {
  [ -n "$logfile" ] && [ -r "$logfile" ] &&
    sed -n '/^Fatal server error:/{n;s/^(EE) *//;s/(EE) *$//;p;q}' "$logfile"
}

# In place before the server starts, so that no stop can end this script and
# leave the server behind in its own group. Until the lock is known no session
# can hold it: xinit starts its session only once the server is ready.
server=
stopping=
lock=
stop() {
  trapped=1
  trap '' HUP INT TERM
  stopping=1
  [ -n "$server" ] || return
  [ -n "$lock" ] && flock -w "$HOLD_SECONDS" "$lock" true 2>/dev/null
  kill -TERM "$server" 2>/dev/null
}
trap stop HUP INT TERM

# xinit waits for SIGUSR1 from its server to know that it takes connections. A
# server sends it to its parent, this script, which cannot pass it on (it
# inherits the signal ignored, and a shell cannot trap such a signal), so the
# server's -displayfd announcement stands in for it. It comes through a pipe
# that the shell makes itself (the process substitution's `:` ends at once):
# read on 4, written by the server through an end opened on the same pipe (5,
# then the server's 3).
# Once this script has let go of its own end, the pipe reads the number, or
# the end of the file when the server ends without taking connections.
exec 4< <(:) 5>/dev/fd/4

# The server first; what only the stop and the end need is prepared while it
# starts.
set -m
setpriv --pdeathsig TERM -- "$1" "$display" "${@:2}" -displayfd 3 3>&5 4<&- 5>&- &
server=$!
set +m
exec 5>&-
[ -n "$stopping" ] && kill -TERM "$server" 2>/dev/null

# This script's folder, as readlink -f finds it; where the path is absolute,
# free of . and .. and no link (as xinit is given it), the shell finds the
# same folder by itself, without starting two processes for it.
here=${0%/*}
case $0 in
  */./* | */../* | [!/]*) here= ;;
  *) [ -L "$0" ] && here= ;;
esac
[ -n "$here" ] || here=$(dirname "$(readlink -f "$0")")
. "$here/session-lib.sh"
session_lock "$display"

read -r -t "$READY_SECONDS" _ <&4
ready=$?
exec 4<&-
if [ "$ready" -eq 0 ]; then
  kill -USR1 "$PPID" 2>/dev/null
elif [ -z "$stopping" ]; then
  # Another server holding the display (one whose session died without it,
  # or a second one started by hand) is the usual reason. xinit, which
  # would wait its own 15 s for the signal, ends now, and the service's
  # restart tries again.
  if [ "$ready" -gt 128 ]; then
    say "the X server on $display took no connections within $READY_SECONDS s (PINVOLTA_X_READY_SECONDS); ending it"
    kill -KILL "$server" 2>/dev/null
  fi
  wait_child "$server"
  reason=$(fatal_reason)
  if [ -n "$reason" ]; then
    say "the X server on $display ended before it took connections (status $status): $reason"
  else
    say "the X server on $display ended before it took connections (status $status), with no reason in its log; is another server on $display?"
  fi
  kill -TERM "$PPID" 2>/dev/null
  exit "$status"
fi

# The server's own status comes from the wait that finds it gone.
wait_child "$server"
# A server that died (not one stopped here) takes xinit down with this
# script, and a service manager then kills what is left of the session: the
# launcher is given its moment to say that the display is gone.
if [ -z "$stopping" ] && [ -n "$lock" ]; then
  flock -w "$HOLD_SECONDS" "$lock" true 2>/dev/null
fi
exit "$status"
