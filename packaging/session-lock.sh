# Sourced by the session and its X server wrapper, which meet on this lock: the
# session holds it while its launcher may be using the display, and the server
# is not stopped before it is free.

# session_lock DISPLAY: prints the lock's path for DISPLAY (":0" or ":0.0"),
# in the user's private runtime folder: systemd's RuntimeDirectory= for the
# service, else the login's XDG_RUNTIME_DIR. Prints nothing where there is
# neither, and then there is no lock: a shared folder such as /tmp would let
# another user take or block it.
session_lock() {
  local dir=${RUNTIME_DIRECTORY:-${XDG_RUNTIME_DIR:-}} number=${1#:}
  dir=${dir%%:*}
  number=${number%%.*}
  [ -n "$dir" ] && [ -d "$dir" ] && [ -n "$number" ] || return 0
  printf '%s/pinvolta-session-%s.lock\n' "$dir" "$number"
}
