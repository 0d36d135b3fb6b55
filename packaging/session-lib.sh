# Sourced by the session and its X server wrapper: the lock on which they
# meet (the session holds it while its launcher may be using the display, and
# the server is not stopped before it is free), and the wait for a child that
# survives the scripts' own traps.
# shellcheck disable=SC2034  # what it sets is for the scripts that source it

# session_lock DISPLAY: sets `lock` to the lock's path for DISPLAY (":0" or
# ":0.0"), in the user's private runtime folder: systemd's RuntimeDirectory=
# for the service, else the login's XDG_RUNTIME_DIR. Sets it empty where there
# is neither, or where the folder is not this user's alone (a link, another
# owner, or open to others): then there is no lock, since another user could
# take or block it, or plant a link in its place. A variable rather than
# output, so that the callers start no subshell for it.
session_lock() {
  local dir=${RUNTIME_DIRECTORY:-${XDG_RUNTIME_DIR:-}} number=${1#:}
  lock=
  dir=${dir%%:*}
  number=${number%%.*}
  [ -n "$dir" ] && [ -n "$number" ] && [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] || return 0
  [ "$(stat -c %a "$dir")" = 700 ] || return 0
  lock=$dir/pinvolta-session-$number.lock
}

# wait_child PID: waits until PID has ended, whatever traps run meanwhile,
# and sets `status` to what bash knows of its exit status. Each trap of the
# script sets `trapped`: an interrupted wait returns 128 + the trap's signal,
# and a child reaped while the trap ran has its status kept for the next wait
# only most of the time (bash then returns 127 or -1), so a status that
# matters comes from the child itself (the session's run_child).
wait_child() {
  local again
  while :; do
    trapped=
    wait "$1"
    status=$?
    [ -z "$trapped" ] && return
    kill -0 "$1" 2>/dev/null && continue
    wait "$1"
    again=$?
    # 127 or -1: the first wait had the status after all, or bash lost it.
    [ "$again" -ge 0 ] && [ "$again" -ne 127 ] && status=$again
    return
  done
}
