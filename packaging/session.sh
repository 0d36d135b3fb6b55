#!/bin/bash
# The cabinet's session: the launcher alone, started again after a failed
# start, on an X server that the session starts itself, as the unit runs it:
#   /usr/lib/pinvolta/session :0 /usr/lib/xorg/Xorg vt1 -keeptty ...
# and without those arguments on the display DISPLAY names, or, with no
# DISPLAY, on tty1's console itself (the console boot). What it does with
# each of the launcher's statuses is the session's table in README.md
# ("Starting the launcher when the cabinet boots"); the pauses are below.
#
# A hang-up, SIGINT, SIGQUIT or SIGTERM to the session is passed on to the
# launcher as SIGTERM, which it answers with its normal shutdown; the
# session waits for it (HOLD_SECONDS at most, under X), so that BYE is
# written while the display is still there, and only then ends its X server
# (HOLD_SECONDS, then SIGKILL: a frozen server goes too). The server ends with
# the session, however the session ends (its parent-death signal), and a
# server that ends, whatever the launcher does, ends the session.
set -u
# A log reader that goes away costs the lines it missed, never the session.
trap '' PIPE
FIRST_PAUSE=2
LAST_PAUSE=60
HOLD_SECONDS=5
# A slow board's first start (a keymap to compile, a driver to load) takes
# some seconds: a server that takes no connections within READY_SECONDS is
# taken for hung (PINVOLTA_X_READY_SECONDS, the unit's environment).
READY_SECONDS=120
case ${PINVOLTA_X_READY_SECONDS:-} in
  '' | *[!0-9]* | 0*) ;;
  *) READY_SECONDS=$PINVOLTA_X_READY_SECONDS ;;
esac

# This script's folder, as readlink -f finds it; where the path is absolute,
# free of . and .. and no link (as the unit gives it), the shell finds the
# same folder by itself, without starting two processes for it.
here=${0%/*}
case $0 in
  */./* | */../* | [!/]*) here= ;;
  *) [ -L "$0" ] && here= ;;
esac
[ -n "$here" ] || here=$(dirname "$(readlink -f "$0")")
prefix=${here%/*}
launcher=${prefix%/*}/bin/pinvolta

say() { echo "pinvolta session: $*" >&2; }

case $#:${1:-}:${2:-} in
  0::) ;;
  *::[0-9]*:?*) ;;
  *) echo "usage: $0 [:N SERVER [ARG...]]" >&2; exit 2 ;;
esac

# wait_gone PID: until PID has ended, HOLD_SECONDS at most; fails if it has not.
wait_gone() {
  timeout "$HOLD_SECONDS" tail -s 0.1 --pid="$1" -f /dev/null 2>/dev/null
}

stop_signal=
child=
server=
server_status=
stop() {
  trapped=1
  stop_signal=$1
  if [ -n "$child" ]; then
    stop_child
    # A launcher that does not end (stopped, or hung on its display) is
    # killed, so that the server's stop is never held off by it.
    [ -z "$on_console" ] && ! wait_gone "$child" && kill -KILL -- "-$child" 2>/dev/null
  elif [ -n "$server" ]; then
    # The server is still starting (or hung in its start).
    end_server
  fi
}
take_stop_signals() {
  local signal
  for signal in HUP INT QUIT TERM; do
    # shellcheck disable=SC2064  # each trap names its own signal
    trap "stop $signal" "$signal"
  done
}
on_console=
[ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && on_console=1
# In place before the server starts, so that no stop can end this script
# before it has ended the server.
take_stop_signals

# end_server: the session's server stopped, once the launcher is gone.
end_server() {
  [ -n "$server" ] || return 0
  kill -TERM "$server" 2>/dev/null
  wait_gone "$server" || kill -KILL "$server" 2>/dev/null
  server=
}

# wait_child PID: waits until PID has ended, whatever traps run meanwhile,
# and sets `status` to what bash knows of its exit status. Each trap of the
# script sets `trapped`: an interrupted wait returns 128 + the trap's signal,
# and a child reaped while the trap ran has its status kept for the next wait
# only most of the time (bash then returns 127 or -1), so a status that
# matters comes from the child itself (run_child). Where the session's server
# ends first, PID (the launcher, or the pause) has HOLD_SECONDS to end by
# itself, the launcher to say that its display is gone, and is then killed;
# server_status is the server's status. wait -n -p needs bash 5.1; Debian 12
# and 13 have 5.2.
wait_child() {
  local again ended
  while :; do
    trapped=
    ended=
    if [ -n "$server" ]; then
      wait -n -p ended "$1" "$server"
    else
      wait "$1"
    fi
    status=$?
    if [ -n "$server" ] && [ "${ended:-}" = "$server" ]; then
      server_status=$status
      server=
      wait_gone "$1" || kill -KILL -- "-$1" 2>/dev/null
      continue
    fi
    [ -z "$trapped" ] && return
    kill -0 "$1" 2>/dev/null && continue
    wait "$1"
    again=$?
    # 127 or -1: the first wait had the status after all, or bash lost it.
    [ "$again" -ge 0 ] && [ "$again" -ne 127 ] && status=$again
    return
  done
}

# start_server :N SERVER [ARG...]: SERVER started on :N, in a process group
# of its own (a Ctrl+C on the terminal is the session's to pass on), with a
# fresh cookie; sets DISPLAY once it takes connections, or ends the session.
start_server() {
  local display=$1 logfile='' auth='' configured='' previous='' argument ready reason
  shift
  for argument in "$@"; do
    case $previous in
      -logfile) logfile=$argument ;;
      -auth) auth=$argument ;;
      -config) configured=1 ;;
    esac
    previous=$argument
  done
  # A fresh cookie for each server, in the file that it is told to take its
  # clients' cookies from: only the holders of the file, the session and
  # root, may use the display. It goes to xauth through its standard input,
  # never a command line, which every local user can read.
  if [ -n "$auth" ]; then
    if ! (umask 077 && : >"$auth" && cookie=$(mcookie) && [ -n "$cookie" ] &&
      xauth -q -f "$auth" source - <<<"add $display . $cookie"); then
      say "cannot write a cookie for $display to $auth"
      exit 1
    fi
  fi
  # Xorg on a machine without a render node, where no GPU driver of Mesa's
  # can run: its glamor would load Mesa only to refuse the software renderer
  # ("Refusing to try glamor on llvmpipe"), and GLX would load Mesa again for
  # the launcher, which draws without it: together over a second of each
  # start on a slow board. There it starts with neither, the configuration
  # beside this script choosing KMS without acceleration, unless the machine
  # (/etc/X11/xorg.conf) or the arguments (-config) configure the server
  # themselves. Where the machine has no KMS output either, X's own choice
  # of driver (fbdev, vesa) is left to it.
  if [ "${1##*/}" = Xorg ] && [ -z "$configured" ] && [ ! -e /etc/X11/xorg.conf ] &&
    ! compgen -G '/dev/dri/renderD*' >/dev/null && compgen -G '/sys/class/drm/card[0-9]*-*' >/dev/null; then
    set -- "$@" -config "$here/xorg-software.conf" -extension GLX
  fi
  # The server says that it takes connections by writing its display number
  # to -displayfd, through a pipe that the shell makes itself (the process
  # substitution's `:` ends at once): read on 4, written by the server through
  # an end opened on the same pipe (5, then the server's 3). Once this script
  # has let go of its own end, the pipe reads the number, or the end of the
  # file when the server ends without taking connections.
  # The server sets up tty1 (vt1 -keeptty) from its own process group, the
  # terminal's background one, where that would stop it (SIGTTOU, SIGTTIN),
  # as xinit keeps it from doing: it ignores both, across its exec. It is
  # never reset (-noreset), as xinit's own connection to it kept it: SDL 1.2
  # opens and closes the display once before the launcher's own connection,
  # and a reset in between refuses that connection, or leaves a rotated
  # screen black.
  exec 4< <(:) 5>/dev/fd/4
  set -m
  {
    trap '' TTIN TTOU
    exec setpriv --pdeathsig TERM -- "$1" "$display" "${@:2}" -displayfd 3 -noreset
  } 3>&5 4<&- 5>&- &
  server=$!
  set +m
  exec 5>&-
  [ -n "$stop_signal" ] && kill -TERM "$server" 2>/dev/null
  read -r -t "$READY_SECONDS" _ <&4
  ready=$?
  exec 4<&-
  if [ "$ready" -eq 0 ]; then
    export DISPLAY=$display
    return
  fi
  [ -n "$stop_signal" ] && exit $((128 + $(kill -l "$stop_signal")))
  # Another server holding the display (one whose session died without it,
  # or a second one started by hand) is the usual reason.
  if [ "$ready" -gt 128 ]; then
    say "the X server on $display took no connections within $READY_SECONDS s (PINVOLTA_X_READY_SECONDS); ending it"
    kill -KILL "$server" 2>/dev/null
  fi
  argument=$server
  server=
  wait_child "$argument"
  reason=
  [ -n "$logfile" ] && [ -r "$logfile" ] &&
    reason=$(sed -n '/^Fatal server error:/{n;s/^(EE) *//;s/(EE) *$//;p;q}' "$logfile")
  if [ -n "$reason" ]; then
    say "the X server on $display ended before it took connections (status $status): $reason"
  else
    say "the X server on $display ended before it took connections (status $status), with no reason in its log; is another server on $display?"
  fi
  exit "$status"
}

# The server: whatever ends the session ends it.
trap end_server EXIT
[ $# -gt 0 ] && start_server "$@"

# SDL 1.2 falls back to an off-screen display when X cannot be reached, where
# the launcher would run unseen; held to X11, it fails the start instead.
# On the console the launcher picks the console's display.
if [ -z "$on_console" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
fi
# The launcher clears its terminal first. Where the session's output is no
# terminal (the journal, under the units), clear's codes would only be kept
# there, as binary data: the type is then one without a clear, for which
# clear writes nothing. On a terminal, a service or a display manager may
# leave TERM unset or at a type without that capability: linux, the type
# systemd gives a service on a virtual console, is put in its place, where
# the look-up could only set it again.
if [ ! -t 1 ]; then
  export TERM=dumb
elif [ "${TERM:-}" != linux ] && ! tput clear >/dev/null 2>&1; then
  export TERM=linux
fi

# Under X the launcher runs in a process group of its own, so that a stop
# reaches it once, as SIGTERM, and a Ctrl+C on the terminal is the
# session's to pass on. On the console it stays in the session's group, the
# terminal's foreground one, since a launcher in the background is stopped
# (SIGTTOU) as soon as SDL sets up the console's keyboard.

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
# when a trap interrupts its wait. It goes through a file that has no name
# once it is open (descriptor 6, opened afresh through /dev/fd each time), so
# that nothing is left of it however the session ends, SIGKILL included.
status_file=$(mktemp "${TMPDIR:-/tmp}/pinvolta-session.XXXXXX") || exit 1
exec 6<>"$status_file"
rm -f "$status_file"
status_file=/dev/fd/6
run_child() {
  : >"$status_file"
  [ -z "$on_console" ] && set -m
  sh -c 'trap : HUP INT QUIT TERM; "$@" 3>&-; echo $? >&3' sh "$@" 3>"$status_file" 6>&- &
  child=$!
  set +m
  # A stop that came before the child was known to the trap.
  [ -n "$stop_signal" ] && stop_child
  wait_child "$child"
  read -r status <"$status_file"
  child=
}

pause=$FIRST_PAUSE
while [ -z "$stop_signal" ] && [ -z "$server_status" ]; do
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
  # session ends with it, so that its X goes too and the service starts
  # both again, rather than a launcher on a display that is not there.
  if [ "$status" = 3 ] && [ -z "$on_console" ]; then
    say "pinvolta ended with status 3: the display is lost; ending the session"
    exit 3
  fi
  [ -n "$server_status" ] && break
  # A launcher that ran for a while before it failed gets the short pause again.
  [ $((SECONDS - started)) -ge $LAST_PAUSE ] && pause=$FIRST_PAUSE
  say "pinvolta ended with status $status; starting it again in $pause s"
  run_child sleep "$pause"
  pause=$((pause * 2 > LAST_PAUSE ? LAST_PAUSE : pause * 2))
done
if [ -z "$stop_signal" ]; then
  say "the X server on $DISPLAY ended (status $server_status); ending the session"
  exit 3
fi
say "stopped by SIG$stop_signal"
exit $((128 + $(kill -l "$stop_signal")))
