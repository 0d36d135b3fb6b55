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
#
# Before the server starts, the wrapper writes a fresh cookie into the file
# its -auth argument names, and starts Xorg without acceleration where the
# machine has no GPU for it (below).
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
# start_failed STATUS: ends this script and xinit, which would wait its own
# 15 s for a server that is not coming; the service's restart tries again.
start_failed() {
  kill -TERM "$PPID" 2>/dev/null
  exit "$1"
}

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

# The server's log and its cookie file, where its arguments name them, and
# whether they give it a configuration of their own.
logfile=
auth=
configured=
previous=
for argument in "$@"; do
  case $previous in
    -logfile) logfile=$argument ;;
    -auth) auth=$argument ;;
    -config) configured=1 ;;
  esac
  previous=$argument
done
# fatal_reason: what the server's log gives as the reason it ended, if any.
fatal_reason() {
  [ -n "$logfile" ] && [ -r "$logfile" ] &&
    sed -n '/^Fatal server error:/{n;s/^(EE) *//;s/(EE) *$//;p;q}' "$logfile"
}

# A fresh cookie for each server, in the file that it is told to take its
# clients' cookies from: only the holders of the file, the session and
# root, may use the display. It goes to xauth through its standard input,
# never a command line, which every local user can read.
if [ -n "$auth" ]; then
  if ! (umask 077 && : >"$auth" && cookie=$(mcookie) && [ -n "$cookie" ] &&
    xauth -q -f "$auth" source - <<<"add $display . $cookie"); then
    say "cannot write a cookie for $display to $auth"
    start_failed 1
  fi
fi

# Xorg on a machine without a render node, where no GPU driver of Mesa's
# can run: its glamor would load Mesa only to refuse the software renderer
# ("Refusing to try glamor on llvmpipe"), and GLX would load Mesa again for
# the launcher, which draws without it: together over a second of each
# start on a slow board. There it starts with neither, the configuration
# beside this script choosing KMS without acceleration, unless the machine
# (/etc/X11/xorg.conf) or the arguments (-config) configure the server
# themselves. Where the machine has no KMS output either, X's own choice of
# driver (fbdev, vesa) is left to it.
if [ "${1##*/}" = Xorg ] && [ -z "$configured" ] && [ ! -e /etc/X11/xorg.conf ] &&
  ! compgen -G '/dev/dri/renderD*' >/dev/null && compgen -G '/sys/class/drm/card[0-9]*-*' >/dev/null; then
  set -- "$@" -config "$here/xorg-software.conf" -extension GLX
fi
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

session_lock "$display"

read -r -t "$READY_SECONDS" _ <&4
ready=$?
exec 4<&-
if [ "$ready" -eq 0 ]; then
  kill -USR1 "$PPID" 2>/dev/null
elif [ -z "$stopping" ]; then
  # Another server holding the display (one whose session died without it,
  # or a second one started by hand) is the usual reason.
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
  start_failed "$status"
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
