#!/usr/bin/env bash
# The cabinet's X session as the package ships it, installed from BUILD_DIR
# into a scratch prefix and started with Xvfb as its X server, as the systemd
# unit starts it with Xorg. PROG_PID is the session's.
# Usage: session.sh CASE [ARG]; SDL_IMPL (classic|compat) and BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

DISPLAY_NUMBER=
prefix=$SESSION_TMP/usr
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$SESSION_TMP/install.log" 2>&1 ||
  { cat "$SESSION_TMP/install.log" >&2; fail "cmake --install into $prefix failed"; }
font=$prefix/share/pinvolta/Bungee-Regular.ttf
# A private runtime folder, as a login has.
export XDG_RUNTIME_DIR=$SESSION_TMP/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
use_sdl "$SDL_LIB_DIR"

# server_pid: the X server that this session started, if any (a server
# started with -displayfd leaves no lock file that would name it).
server_pid() { pgrep -P "$PROG_PID" -x Xvfb | head -n 1; }

# alive PID: PID runs (a zombie, killed and not yet reaped, does not).
alive() { ps -o stat= -p "$1" | grep -qv '^Z'; }

# A case may leave the session, or its server, running.
session_cleanup() {
  local server=
  if [ -n "$PROG_PID" ] && running; then
    server=$(server_pid)
    kill -TERM "$PROG_PID"
    sleep 2
  fi
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null
  x_session_cleanup
}
trap session_cleanup EXIT

# The session's command line, on the reserved display.
session_command() {
  SESSION_COMMAND=("$prefix/lib/pinvolta/session" ":$DISPLAY_NUMBER"
    /usr/bin/Xvfb -noreset -nolisten tcp -screen 0 1280x720x24)
}

# slow_server SECONDS: session_command's server, slowed down: it starts only
# after SECONDS, as a slow board's first start may.
slow_server() {
  printf '#!/bin/sh\nsleep %s\nexec /usr/bin/Xvfb "$@"\n' "$1" >"$SESSION_TMP/slow-x"
  chmod +x "$SESSION_TMP/slow-x"
  SESSION_COMMAND[2]=$SESSION_TMP/slow-x
}

# launch_session: the session, on the display reserved already.
launch_session() {
  session_command
  start_program "$SESSION_TMP" "${SESSION_COMMAND[@]}"
  export DISPLAY=:$DISPLAY_NUMBER
}

start_session() {
  reserve_display
  launch_session
}

# The server on the display is the one that this session started: a server of
# another test or user would make every check meaningless.
expect_own_server() {
  local server
  server=$(server_pid)
  [ -n "$server" ] && tr '\0' ' ' <"/proc/$server/cmdline" | grep -q "^/usr/bin/Xvfb :$DISPLAY_NUMBER " ||
    fail "the X server on $DISPLAY is not this session's"
}

shown() {
  wait_for_panel
  expect_own_server
}

# The session's output is a file here, as the journal is under the units,
# where each start's clear writes nothing (dumb_terminal has it on a terminal).
clear_sequence() { :; }
session_lines() { cat "$PROG_OUT"; }

# expect_session_lines LINE...: the launcher's lines over every start, exactly.
expect_session_lines() {
  local want
  want=$(printf '%s\n' "$@")
  [ "$(session_lines)" = "$want" ] ||
    fail "the launcher's lines are"$'\n'"$(session_lines)"$'\n'"expected"$'\n'"$want"
}

session_said() { grep -qF -- "pinvolta session: $1" "$PROG_ERR"; }

# wait_for_session_line TEXT SECONDS: until the session writes TEXT to stderr.
wait_for_session_line() {
  local i
  for i in $(seq $(($2 * 10))); do
    session_said "$1" && return 0
    running || break
    sleep 0.1
  done
  fail "the session did not say '$1'"
}

font_line=$FONT_FAILED

# Esc ends the launcher with 0, and then the session, which takes its server
# down.
# @case session exit_key
case_exit_key() {
  start_session
  shown
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" "$PANEL_COLOUR" "$CHOOSE_GAME_FREE"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  expect_output "${LAUNCHER_DRAWN[@]}" "$EXIT_KEY_LINE" "$FAREWELL_LINE"
  if grep -q "starting it again" "$PROG_ERR"; then fail "the session restarted the launcher after Esc"; fi
  sleep 1
  [ ! -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || fail "the X server outlived the session"
}

# stop SIGNAL: the session stopped as a service stop does; it stops the
# launcher, and the launcher shuts down on a display that is still there. The
# session ends with the launcher's 143 after any stop signal.
# @case session stop TERM HUP
case_stop() {
  start_session
  shown
  kill "-$1" "$PROG_PID"
  wait_exit 15
  expect_status "$(signal_status TERM)"
  expect_output "${LAUNCHER_DRAWN[@]}" "$FAREWELL_LINE"
  session_said "pinvolta was stopped (status $(signal_status TERM))" || fail "the session did not report the launcher's SIGTERM status"
  if grep -q "X connection to .* broken" "$PROG_ERR"; then fail "the launcher lost its display"; fi
}

# A failed start (the font missing) is retried after the pause; with the font
# back, the next start shows the screen.
# @case session retry
case_retry() {
  mv "$font" "$font.away"
  start_session
  wait_for_session_line "pinvolta ended with status $EXIT_FONT_UNUSABLE; starting it again in 2 s" 15
  mv "$font.away" "$font"
  shown
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  local first
  first=$(session_lines | head -n 1)
  [[ $first == "$font_line"?* ]] || fail "the first start did not fail on the font: '$first'"
  expect_session_lines "$first" "$FAREWELL_LINE" "${LAUNCHER_DRAWN[@]}" "$EXIT_KEY_LINE" "$FAREWELL_LINE"
}

# Failures in a row wait longer each time, and a stop during the pause ends the
# session without another start.
# @case session backoff
case_backoff() {
  mv "$font" "$font.away"
  start_session
  wait_for_session_line "pinvolta ended with status $EXIT_FONT_UNUSABLE; starting it again in 4 s" 20
  session_said "pinvolta ended with status $EXIT_FONT_UNUSABLE; starting it again in 2 s" || fail "no pause of 2 s before the one of 4 s"
  kill -TERM "$PROG_PID"
  wait_exit 15
  expect_status "$(signal_status TERM)"
  session_said "stopped by SIGTERM" || fail "the session did not stop on the service's SIGTERM"
  [ "$(grep -c "^$font_line" <(session_lines))" -eq 2 ] ||
    fail "the launcher was not started exactly twice:"$'\n'"$(session_lines)"
}

# On a terminal (a start from ~/.bash_profile on tty1, docs/set-up-by-hand.md),
# a type that cannot clear is replaced by one that can, so that the launcher's clear
# works; where the output is no terminal (the journal), nothing of a clear is
# written at all, whatever the type.
# @case session dumb_terminal
case_dumb_terminal() {
  export TERM=dumb
  reserve_display
  session_command
  start_program "$SESSION_TMP" script -qefc "$(printf '%q ' "${SESSION_COMMAND[@]}")" /dev/null
  export DISPLAY=:$DISPLAY_NUMBER
  wait_for_panel
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  [ "$(head -c "$(TERM=linux clear | wc -c)" "$PROG_OUT")" = "$(TERM=linux clear)" ] ||
    fail "the terminal does not start with the linux terminal's clear: $(head -c 20 "$PROG_OUT" | od -c | head -n 2)"
  export TERM=xterm
  start_session
  shown
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  if grep -q $'\e' "$PROG_OUT"; then
    fail "a terminal's codes in the output that is no terminal: $(head -c 20 "$PROG_OUT" | od -c | head -n 2)"
  fi
}

# A session killed outright (SIGKILL, the OOM killer) leaves nothing in its
# TMPDIR: the file it reads the launcher's statuses from has no name once it
# is open. The unit's private /tmp would hide a leftover; a start from
# ~/.bash_profile has none.
# @case session killed_leaves_nothing
case_killed_leaves_nothing() {
  reserve_display
  export TMPDIR=$SESSION_TMP/tmp
  mkdir "$TMPDIR"
  launch_session
  shown
  kill -KILL "$PROG_PID"
  wait_exit 10
  local left
  left=$(ls -A "$TMPDIR")
  [ -z "$left" ] || fail "the killed session left in TMPDIR: $left"
}

# The X server dies, and what is left of the session is killed as soon as
# the session has ended, as a service manager kills what is left of its
# service: the launcher has said that its display is gone by then, also when
# it is slow to notice (here it is stopped while the server dies).
# @case session server_died
case_server_died() {
  reserve_display
  session_command
  start_program "$SESSION_TMP" setsid --wait "${SESSION_COMMAND[@]}"
  export DISPLAY=:$DISPLAY_NUMBER
  wait_for_panel
  local session server launcher i
  session=$(pgrep -P "$PROG_PID" -x session)
  server=$(pgrep -s "$session" -x Xvfb)
  launcher=$(pgrep -s "$session" -x pinvolta)
  [ -n "$server" ] && [ -n "$launcher" ] || fail "no X server or launcher in the session's process session"
  kill -STOP "$launcher"
  kill -KILL "$server"
  sleep 1
  kill -CONT "$launcher"
  for i in $(seq 150); do
    kill -0 "$session" 2>/dev/null || break
    sleep 0.1
  done
  pkill -KILL -s "$session"
  wait_exit 10
  has_line "$DISPLAY_LOST_LINE" || fail "no lost-display line before the session's process session was killed"
}

# An X server that takes 40 s to take connections (a slow board, a first
# start): the session's bound is not reached, and the panel comes.
# @case session slow_server
case_slow_server() {
  reserve_display
  session_command
  slow_server 40
  start_program "$SESSION_TMP" "${SESSION_COMMAND[@]}"
  export DISPLAY=:$DISPLAY_NUMBER
  wait_for_colour "$PANEL_COLOUR" "${PANEL_PROBE[@]}" 90
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  expect_output "${LAUNCHER_DRAWN[@]}" "$EXIT_KEY_LINE" "$FAREWELL_LINE"
}

# A server that sets up its terminal, as Xorg sets up tty1 (vt1 -keeptty),
# from its own process group, which is the terminal's background one: it is
# not stopped there (SIGTTOU), and the panel comes. The session runs on a
# terminal of its own, as the unit runs it on tty1.
# @case session server_on_terminal
case_server_on_terminal() {
  reserve_display
  session_command
  printf '#!/bin/sh\nstty sane </dev/tty || exit 1\nexec /usr/bin/Xvfb "$@"\n' >"$SESSION_TMP/terminal-x"
  chmod +x "$SESSION_TMP/terminal-x"
  SESSION_COMMAND[2]=$SESSION_TMP/terminal-x
  start_program "$SESSION_TMP" script -qec "$(printf '%q ' "${SESSION_COMMAND[@]}")" /dev/null
  export DISPLAY=:$DISPLAY_NUMBER
  wait_for_colour "$PANEL_COLOUR" "${PANEL_PROBE[@]}" 30
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# The session's X server is not reset when its last client goes, as SDL 1.2
# leaves it once before the launcher's own connection: a reset would refuse
# that connection, or lose what the display holds (a rotated screen's
# picture; here a property of the root window). The server is started
# without the tests' -noreset, and the launcher is a stand-in that connects
# twice.
# @case session no_reset
case_no_reset() {
  cat >"$prefix/bin/pinvolta" <<'LAUNCHER'
#!/bin/sh
xprop -root -f _PINVOLTA_MARK 8s -set _PINVOLTA_MARK kept || exit 1
sleep 1
xprop -root _PINVOLTA_MARK
LAUNCHER
  reserve_display
  start_program "$SESSION_TMP" "$prefix/lib/pinvolta/session" ":$DISPLAY_NUMBER" /usr/bin/Xvfb -nolisten tcp \
    -screen 0 1280x720x24
  wait_exit 20
  expect_status "$EXIT_DONE"
  grep -qF '_PINVOLTA_MARK(STRING) = "kept"' "$PROG_OUT" ||
    fail "the display was reset between two clients:"$'\n'"$(cat "$PROG_OUT")"
}

# The session's bound, shortened with PINVOLTA_X_READY_SECONDS, reached by a
# server slower still: the session says so, ends the server and ends, for the
# service to start it all again.
# @case session ready_bound
case_ready_bound() {
  reserve_display
  session_command
  slow_server 30
  PINVOLTA_X_READY_SECONDS=2 start_program "$SESSION_TMP" "${SESSION_COMMAND[@]}"
  wait_exit 20
  grep -qF "pinvolta session: the X server on :$DISPLAY_NUMBER took no connections within 2 s (PINVOLTA_X_READY_SECONDS); ending it" \
    "$PROG_ERR" || fail "no line from the session on the bound it reached"
  if pgrep -f "$SESSION_TMP/slow-x" >/dev/null; then fail "the slow server outlived the bound"; fi
}

# An X server that fails as Xorg fails (no screen, a full disk), with the
# reason in the log its -logfile names: the session's line gives it.
# @case session server_fails
case_server_fails() {
  reserve_display
  session_command
  cat >"$SESSION_TMP/failing-x" <<'SERVER'
#!/bin/sh
while [ $# -gt 0 ]; do
  [ "$1" = -logfile ] && printf '(EE) \nFatal server error:\n(EE) no screens found(EE) \n(EE) \n' >"$2"
  shift
done
exit 1
SERVER
  chmod +x "$SESSION_TMP/failing-x"
  SESSION_COMMAND[2]=$SESSION_TMP/failing-x
  start_program "$SESSION_TMP" "${SESSION_COMMAND[@]}" -logfile "$SESSION_TMP/Xorg.log"
  wait_exit 20
  grep -qxF "pinvolta session: the X server on :$DISPLAY_NUMBER ended before it took connections (status 1): no screens found" \
    "$PROG_ERR" || fail "the session's line does not give the reason from the server's log"
}

# The X server killed: the launcher says that its display is lost, and the
# session ends with it, one status line and no new start on a display that
# is gone, before the session ends.
# @case session x_killed
case_x_killed() {
  start_session
  shown
  local server
  server=$(server_pid)
  kill -KILL "$server"
  wait_exit 15
  expect_output "${LAUNCHER_DRAWN[@]}" "$DISPLAY_LOST_LINE"
  local statuses
  statuses=$(grep -F "pinvolta session: pinvolta ended with status" "$PROG_ERR")
  [ "$statuses" = "pinvolta session: pinvolta ended with status $EXIT_DISPLAY_LOST: the display is lost; ending the session" ] ||
    fail "the session's status lines are not the one of the lost display:"$'\n'"$statuses"
}

# The X server dies under a launcher that does not notice (here a stand-in
# that ignores SIGTERM and never ends): the session still ends, with its line
# and status 3, for the service to start it all again, and the launcher goes
# with it.
# @case session x_killed_launcher_hung
case_x_killed_launcher_hung() {
  cat >"$prefix/bin/pinvolta" <<'LAUNCHER'
#!/bin/sh
trap '' TERM
echo started
echo $$ >"$SESSION_TMP/launcher.pid"
while :; do sleep 0.1; done
LAUNCHER
  export SESSION_TMP
  start_session
  wait_for_line started 10
  local launcher i
  launcher=$(cat "$SESSION_TMP/launcher.pid")
  kill -KILL "$(server_pid)"
  wait_exit 15
  expect_status "$EXIT_DISPLAY_LOST"
  session_said "the X server on :$DISPLAY_NUMBER ended (status 137); ending the session" ||
    fail "the session did not say that its X server ended"
  for i in $(seq 20); do
    alive "$launcher" || break
    sleep 0.1
  done
  if alive "$launcher"; then
    kill -KILL "$launcher"
    fail "the launcher outlived the session"
  fi
}

# The reader of the session's error output goes away (a log process
# restarting): the session's next line finds no reader, and the session goes
# on; a new reader gets the lines that follow.
# @case session log_reader_gone
case_log_reader_gone() {
  mv "$font" "$font.away"
  reserve_display
  session_command
  local log=$SESSION_TMP/log reader
  mkfifo "$log"
  cat "$log" >>"$PROG_ERR" &
  reader=$!
  (cd "$SESSION_TMP" && exec "${SESSION_COMMAND[@]}") >"$PROG_OUT" 2>"$log" &
  PROG_PID=$!
  export DISPLAY=:$DISPLAY_NUMBER
  wait_for_session_line "pinvolta ended with status $EXIT_FONT_UNUSABLE; starting it again in 2 s" 15
  kill "$reader"
  wait "$reader" 2>/dev/null
  # The next failed start says so with nobody reading.
  sleep 5
  running || fail "the session ended once its log reader was gone"
  cat "$log" >>"$PROG_ERR" &
  mv "$font.away" "$font"
  shown
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# The session killed outright (kill -9, the OOM killer): its server, in a
# process group of its own, ends with it.
# @case session session_killed
case_session_killed() {
  start_session
  shown
  local server i
  server=$(server_pid)
  kill -KILL "$PROG_PID"
  for i in $(seq 50); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$server" 2>/dev/null; then
    kill -KILL "$server"
    fail "the X server outlived its killed session"
  fi
  wait_exit 15
}

# Another server already on the display (an orphan of a session that died
# without it): the start fails at once with the session's line, and the next
# start, once that server is gone, shows the screen.
# @case session display_taken
case_display_taken() {
  reserve_display
  local squatter
  # A cookie of its own, which the session's clients do not hold.
  xauth -q -f "$SESSION_TMP/other.auth" add ":$DISPLAY_NUMBER" . "$(mcookie)"
  Xvfb ":$DISPLAY_NUMBER" -nolisten tcp -auth "$SESSION_TMP/other.auth" >/dev/null 2>&1 &
  squatter=$!
  local i
  for i in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && break
    sleep 0.1
  done
  launch_session
  wait_exit 10
  grep -qF "pinvolta session: the X server on :$DISPLAY_NUMBER ended before it took connections" "$PROG_ERR" ||
    fail "no line from the session on the display held by another server"
  kill "$squatter"
  wait "$squatter"
  launch_session
  shown
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# The launcher's own status is the one the session logs and acts on, also
# when a hang-up reaches the session as the launcher ends (here the launcher
# is a stand-in that hangs up the session and ends with 3 at once, whatever
# the session sends it).
# @case session status_race
case_status_race() {
  cat >"$prefix/bin/pinvolta" <<'LAUNCHER'
#!/bin/sh
trap '' TERM
kill -HUP "$SESSION_PID"
exit 3
LAUNCHER
  local i status
  for i in $(seq 20); do
    DISPLAY=:1 bash -c 'SESSION_PID=$$ exec bash "$0"' "$prefix/lib/pinvolta/session" >/dev/null 2>"$PROG_ERR"
    status=$?
    session_said "pinvolta ended with status $EXIT_DISPLAY_LOST" || fail "run $i: the session did not log the launcher's status $EXIT_DISPLAY_LOST"
    session_said "stopped by SIGHUP" || fail "run $i: the session did not log the hang-up"
    [ "$status" -eq 129 ] || fail "run $i: the session ended with $status, not 129"
  done
}

# On the console (no DISPLAY) the launcher shares the session's process
# group; a stop still reaches it once, as SIGTERM, and the session ends with
# its status (here the launcher is a stand-in that ends on SIGTERM).
# @case session console_stop
case_console_stop() {
  cat >"$prefix/bin/pinvolta" <<'LAUNCHER'
#!/bin/bash
trap 'echo stopped; exit 143' TERM
echo started
while :; do sleep 0.1; done
LAUNCHER
  unset DISPLAY
  start_program "$SESSION_TMP" bash "$prefix/lib/pinvolta/session"
  wait_for_line started 10
  kill -TERM "$PROG_PID"
  wait_exit 5
  expect_status "$(signal_status TERM)"
  [ "$(grep -c '^stopped$' "$PROG_OUT")" -eq 1 ] || fail "the launcher was not stopped exactly once"
  session_said "pinvolta was stopped (status $(signal_status TERM))" || fail "the session did not report the launcher's status"
}

run_case "$@"
