# End-to-end cases that every program here passes the same way, on its own
# screen and lines. Sourced by a program's script after tests/harness.sh, which
# first sets:
#   BIN            the program
#   WIDTH, HEIGHT  its display
#   PANEL          the colour class of its panel (PANEL_COLOUR unless set)
#   LABEL_FREE     the part of the panel right of its label (WxH+X+Y)
#   IGNORED_ARGS   arguments it must ignore (none where it takes a mode)
#   DRAWN          the lines written once its screen is drawn, before any key
#   STARTED        the lines written once SDL has started, before the font is used
#   FAREWELL       the lines written last on every run past the terminal clear
# A case's name is its function's without case_; a row "# @case GROUP NAME
# [ARG...]" beside the function lists it for CTest (tests/e2e/cases.cmake).
# The script ends with run_case "$@".

PANEL=${PANEL:-$PANEL_COLOUR}

# shown_in DIR [ARG...]: BIN started from DIR on a new display, until its
# panel is on the display. shown [ARG...]: the same from the build folder,
# where the font is.
shown_in() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$1" "$BIN" "${@:2}"
  wait_for_panel "$PANEL"
}
shown() { shown_in "$BUILD_DIR" "$@"; }

normal_run_output() { expect_output "${DRAWN[@]}" "$EXIT_KEY_LINE" "${FAREWELL[@]}"; }

# The whole screen, a full-screen window, and Esc ending the run.
# @case basic shows_screen
case_shows_screen() {
  shown "${IGNORED_ARGS[@]}"
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" "$PANEL" "$LABEL_FREE"
  expect_fullscreen_window
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# exit_key KEY: a key (with modifiers) that ends the run.
# @case basic exit_key Escape 0 shift+Escape ctrl+0 alt+0 ctrl+alt+Escape super+0
case_exit_key() {
  shown
  keys "$1"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# Input that must not end the run, then Esc that does.
# @case basic ignored_input
case_ignored_input() {
  shown
  expect_other_input_ignored
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# signal NAME: a stop signal (HUP, INT, QUIT, TERM) ends the run through the
# normal shutdown.
# @case basic signal HUP INT QUIT TERM
case_signal() {
  shown
  kill "-$1" "$PROG_PID"
  wait_exit 10
  expect_status "$(signal_status "$1")"
  expect_output "${DRAWN[@]}" "${FAREWELL[@]}"
}

# A SIGINT that the parent ignores (nohup, a background job) stays ignored.
# @case basic ignored_sigint
case_ignored_sigint() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program_sigint_ignored "$BUILD_DIR" "$BIN"
  wait_for_panel "$PANEL"
  expect_sigint_ignored
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# stray_alarm clearing|shown: a SIGALRM that no stop signal came before (a
# mistaken kill, a timer left by whatever started the program) is ignored,
# while the terminal clear runs or while the screen waits for a key: the run
# goes on and Esc ends it as usual.
# @case basic stray_alarm clearing shown
case_stray_alarm() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  if [ "$1" = clearing ]; then
    start_slow_clear 1
  else
    start_program "$BUILD_DIR" "$BIN"
    wait_for_panel "$PANEL"
  fi
  kill -ALRM "$PROG_PID"
  sleep 0.5
  kill -ALRM "$PROG_PID"
  [ "$1" = shown ] || wait_for_panel "$PANEL"
  sleep 0.5
  running || fail "the program ended on a SIGALRM with no stop signal before it"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  if [ "$1" = clearing ]; then
    # The tests' clear prints nothing.
    local want=$SESSION_TMP/expected
    printf '%s\n' "${DRAWN[@]}" "$EXIT_KEY_LINE" "${FAREWELL[@]}" >"$want"
    cmp -s "$want" "$PROG_OUT" || fail "stdout is not the lines of a run ended by Esc"
  else
    normal_run_output
  fi
}

# A storm of SIGIO (a mistaken kill, a signal meant for another process of
# the group) from the terminal clear, the program's first output, until its
# screen is shown, and while it is shown: the run goes on at every moment, on
# the paths with and without the own window's watch, and Esc ends it as usual.
# (Before the clear the program has not taken its signals yet: any program
# ends on a SIGIO that comes while it is being loaded.)
# @case basic stray_io
case_stray_io() {
  local storm
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" "$BIN"
  until_true 200 0.01 test -s "$PROG_OUT" || fail "the program wrote nothing"
  (while kill -IO "$PROG_PID" 2>/dev/null; do sleep 0.002; done) &
  storm=$!
  wait_for_panel "$PANEL"
  sleep 0.5
  kill "$storm"
  wait "$storm" 2>/dev/null
  running || fail "the program ended on a SIGIO"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# SDL told to use X11 with no server there: SDL_Init itself fails.
# @case basic sdl_cannot_start
case_sdl_cannot_start() {
  no_x_server
  start_program "$BUILD_DIR" "$BIN"
  wait_exit 15
  expect_status "$EXIT_START_FAILED"
  expect_line_with_reason 1 "$SDL_FAILED"
  expect_output "$LINE" "$START_FAILED_LINE"
}

# A font that cannot be used, as a table: KIND, how the font's name is made
# in a folder of its own, and when the program finds out. A font it has to
# open (no file, random bytes under its name, or a font that opens but renders
# nothing, instead of a bare panel) is found once SDL has started: the program
# says why, shuts SDL down without drawing and ends with status 2. A name that
# is no regular file (opening a FIFO would block for ever with the display
# taken) is refused before SDL starts, at once.
font_unusable_row() {
  local font=$2/${FONT_PATH#./}
  case $1 in
    missing) FOUND=started ;;
    corrupt) FOUND=started && head -c 4096 /dev/urandom >"$font" ;;
    blank) FOUND=started && damaged_glyphs_font "$BUILD_DIR/${FONT_PATH#./}" "$font" ;;
    fifo) FOUND=before && mkfifo "$font" ;;
    device) FOUND=before && ln -s /dev/zero "$font" ;;
    directory) FOUND=before && mkdir "$font" ;;
    *) fail "unknown font '$1'" ;;
  esac
}

# font_unusable KIND FOUND: a run with the font of KIND's row, which must be
# found FOUND (started or before), as the row says.
font_unusable() {
  local dir=$SESSION_TMP/fonts lines=() limit=5
  mkdir "$dir"
  font_unusable_row "$1" "$dir"
  [ "$FOUND" = "$2" ] || fail "the font '$1' is found $FOUND, not $2"
  if [ "$FOUND" = started ]; then lines=("${STARTED[@]}") limit=15; fi
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$dir" "$BIN"
  wait_exit "$limit"
  expect_status "$EXIT_FONT_UNUSABLE"
  expect_line_with_reason $((${#lines[@]} + 1)) "$FONT_FAILED"
  expect_output "${lines[@]}" "$LINE" "${FAREWELL[@]}"
}

# font_failure missing|corrupt|blank: a font the program has to open.
# @case basic font_failure missing corrupt blank
case_font_failure() { font_unusable "$1" started; }

# font_not_a_file fifo|device|directory: a font's name that is no regular file.
# @case basic font_not_a_file fifo device directory
case_font_not_a_file() { font_unusable "$1" before; }

# crash_signal NAME: a crash signal ends the program at once, killed by it,
# never deadlocked in SDL's own handler (which on classic SDL ran SDL_Quit
# inside the signal about every other time). A few runs, since the deadlock
# was a race.
# @case basic crash_signal SEGV BUS FPE
case_crash_signal() {
  local run
  shown
  for run in 1 2 3; do
    [ "$run" = 1 ] || { start_program "$BUILD_DIR" "$BIN"; wait_for_panel "$PANEL"; }
    kill "-$1" "$PROG_PID"
    wait_exit 5
    expect_status "$(signal_status "$1")"
    expect_output "${DRAWN[@]}"
  done
}

# closed_fd FD: started with descriptor FD (0, 1 or 2) closed, as a careless
# service may start it: the X connection must not take its place.
# @case basic closed_fd 0 1 2
case_closed_fd() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" bash -c "exec \"\$0\" $1>&-" "$BIN"
  wait_for_panel "$PANEL"
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_colour "$shot" "$PANEL" "$PANEL_X" "$PANEL_BOTTOM" "$PANEL_RIGHT" "$PANEL_Y"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  # With stdout closed its lines went nowhere, and that is all.
  [ "$1" = 1 ] || expect_output "${DRAWN[@]}" "$EXIT_KEY_LINE" "${FAREWELL[@]}"
}

# stdout is a FIFO whose reader goes away once the first byte is read, as a
# log process that restarts: the lines written meanwhile are lost, the run is not.
# @case basic reader_gone
case_reader_gone() {
  local fifo=$SESSION_TMP/log
  mkfifo "$fifo"
  start_xvfb "${WIDTH}x${HEIGHT}"
  (cd "$BUILD_DIR" && exec "$BIN") >"$fifo" 2>"$PROG_ERR" &
  PROG_PID=$!
  head -c 1 "$fifo" >/dev/null
  wait_for_panel "$PANEL"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# descendants PID: the processes under PID, its children's children included.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# stdout is a pipe that nobody reads and that is already full (a log process
# that hangs), with a lock on an inherited descriptor, as whatever started
# the program may hold one: the terminal clear blocks on the pipe. SIGTERM
# still ends the run within the 2 s bound, and nothing the program started
# outlives it holding what it inherited, which would keep the lock held.
# @case basic full_stdout
case_full_stdout() {
  local fifo=$SESSION_TMP/log lock=$SESSION_TMP/lock reader children pid started ended
  mkfifo "$fifo"
  exec {reader}<>"$fifo"
  timeout 1 cat /dev/zero >"$fifo"
  : >"$lock"
  start_xvfb "${WIDTH}x${HEIGHT}"
  (cd "$BUILD_DIR" && exec bash -c 'flock -n 9 && exec "$0"' "$BIN") >"$fifo" 2>"$PROG_ERR" 9>"$lock" &
  PROG_PID=$!
  until_true 100 0.05 pgrep -P "$PROG_PID" >/dev/null
  sleep 0.5
  children=$(descendants "$PROG_PID")
  [ -n "$children" ] || fail "the program started no terminal clear"
  running || fail "the program ended on its own with its output full"
  flock -n "$lock" true && fail "the inherited lock is not held while the program runs"
  started=$(date +%s%N)
  kill -TERM "$PROG_PID"
  wait_exit 10
  ended=$(date +%s%N)
  expect_status "$(signal_status TERM)"
  [ $(((ended - started) / 1000000)) -le 2500 ] ||
    fail "the program ended $(((ended - started) / 1000000)) ms after SIGTERM; the bound is 2 s"
  # The kernel ends what the program leaves behind as the program ends; give
  # it a moment to go. A zombie holds nothing.
  for _ in $(seq 20); do
    local left=
    for pid in $children; do
      if [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then left+=" $pid"; fi
    done
    [ -z "$left" ] && flock -n "$lock" true && break
    sleep 0.05
  done
  [ -z "$left" ] || fail "processes the program started outlived it:$left ($(ps -o pid=,args= -p "${left# }" | tr '\n' ';'))"
  flock -n "$lock" true || fail "the inherited lock is still held after the program ended"
  exec {reader}<&-
}

# SIGTERM while the X server is frozen: the normal shutdown blocks in Xlib, so
# the watchdog ends the run, with the same lines and status.
# @case basic frozen_server
case_frozen_server() {
  shown
  kill -STOP "$XVFB_PID"
  kill -TERM "$PROG_PID"
  wait_exit 8
  kill -CONT "$XVFB_PID"
  expect_status "$(signal_status TERM)"
  expect_output "${DRAWN[@]}" "${FAREWELL[@]}"
}

# The X server freezes while the exit key is being handled: the shutdown
# blocks in Xlib, so the watchdog ends the run, with the lines and status of
# Esc, within 2 s. The program's output is a pipe that the test has filled,
# so that the program is held writing its exit line until the server is
# frozen; the test's filler (NUL bytes) is taken out of what it then reads.
# @case basic exit_frozen_server
case_exit_frozen_server() {
  local fifo=$SESSION_TMP/log reader drain
  mkfifo "$fifo"
  exec {reader}<>"$fifo"
  start_xvfb "${WIDTH}x${HEIGHT}"
  (cd "$BUILD_DIR" && exec "$BIN") >"$fifo" 2>"$PROG_ERR" &
  PROG_PID=$!
  wait_for_panel "$PANEL"
  timeout 1 cat /dev/zero >"$fifo"
  keys "$EXIT_KEY"
  until_true 100 0.05 grep -q pipe "/proc/$PROG_PID/wchan" || fail "the program did not write its exit line"
  kill -STOP "$XVFB_PID"
  cat <&"$reader" >"$SESSION_TMP/drained" &
  drain=$!
  wait_exit 3
  kill -CONT "$XVFB_PID"
  sleep 0.2
  kill "$drain"
  exec {reader}<&-
  expect_status "$EXIT_DONE"
  tr -d '\000' <"$SESSION_TMP/drained" >"$PROG_OUT"
  normal_run_output
}

# start_slow_clear SECONDS: BIN started as start_program starts it, with a
# clear of the tests' own that takes SECONDS and prints nothing, and waited for
# until that clear runs.
start_slow_clear() {
  local fake=$SESSION_TMP/bin
  mkdir -p "$fake"
  printf '#!/bin/sh\n: >"%s/clearing"\nexec sleep %s\n' "$SESSION_TMP" "$1" >"$fake/clear"
  chmod +x "$fake/clear"
  PATH=$fake:$PATH start_program "$BUILD_DIR" "$BIN"
  until_true 100 0.05 test -e "$SESSION_TMP/clearing" || fail "the program never ran clear"
}

# Ctrl+C reaches the whole foreground group while the terminal clear runs, and
# the shell that runs it ignores SIGINT in the program meanwhile: the run must
# still end as a SIGINT ends it, before the display is taken.
# @case basic interrupted_clear
case_interrupted_clear() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_slow_clear 20
  # The program leads its own process group, as a foreground job does.
  kill -INT -- "-$PROG_PID"
  wait_exit 5
  expect_status "$(signal_status INT)"
  local want=$SESSION_TMP/expected
  if [ ${#FAREWELL[@]} -gt 0 ]; then printf '%s\n' "${FAREWELL[@]}" >"$want"; else : >"$want"; fi
  cmp -s "$want" "$PROG_OUT" || fail "stdout is not just the farewell"
}

# The display's memory filled with garbage before the video mode takes it
# (glibc's MALLOC_PERTURB_): everything outside the panel is still black.
# @case basic perturbed_memory
case_perturbed_memory() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  MALLOC_PERTURB_=85 start_program "$BUILD_DIR" "$BIN"
  wait_for_panel "$PANEL"
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_black_outside_panel "$shot"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# No X server and no video driver named: SDL would fall back to an off-screen
# display (sdl12-compat) or draw text on the terminal (classic SDL). The run
# fails at start-up instead, saying which display is missing.
# @case basic no_display
case_no_display() {
  unset DISPLAY SDL_VIDEODRIVER
  start_program "$BUILD_DIR" "$BIN"
  wait_exit 5
  expect_status "$EXIT_START_FAILED"
  expect_line_with_reason 1 "$SDL_FAILED"
  [[ $LINE == *DISPLAY* ]] || fail "the reason does not name the missing display: '$LINE'"
  expect_output "$LINE" "$START_FAILED_LINE"
}

# display_lost server|client: the X server dies, or the program is killed off
# it (xkill, a window manager's kill), while the screen waits for a key. The
# run ends with a line of its own and status 3, which a boot script can tell
# from a failed start.
# @case basic display_lost server client
case_display_lost() {
  shown
  if [ "$1" = server ]; then
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
  else
    local window
    window=$(xwininfo -root -children | awk -v size=" ${WIDTH}x${HEIGHT}+0+0 " 'index($0, size) {print $1; exit}')
    [ -n "$window" ] || fail "no full-screen window to kill the client of"
    xdotool windowkill "$window"
  fi
  wait_exit 5
  expect_status "$EXIT_DISPLAY_LOST"
  expect_output "${DRAWN[@]}" "$DISPLAY_LOST_LINE"
}

# display_lost_at_start connected|window|MS: the X server killed during
# start-up, the program held still (SIGSTOP) at that point and resumed once
# the server is gone: as soon as it has a connection, as soon as its window
# exists, or MS milliseconds after it has a connection. The run must end either
# as a start on a display that is not there ends (SDL's reason, then
# "$START_FAILED_LINE", status 1) or as a lost display ends, after
# whatever it had written (status 3), never with Xlib's own exit. Three runs
# a point, so that each lands in start-up more than once.
# @case basic display_lost_at_start connected window 10 30
case_display_lost_at_start() {
  local run fd found
  for run in 1 2 3; do
    start_xvfb "${WIDTH}x${HEIGHT}"
    start_program "$BUILD_DIR" "$BIN"
    found=
    while [ -z "$found" ] && running; do
      case $1 in
        window) xwininfo -root -children 2>/dev/null | grep -q " ${WIDTH}x${HEIGHT}+0+0 " && found=1 ;;
        *)
          for fd in "/proc/$PROG_PID/fd/"*; do
            [ -S "$fd" ] && found=1 && break
          done
          ;;
      esac
    done
    [ -n "$found" ] || fail "the program ended before the point where the server was to be killed"
    case $1 in
      connected | window) ;;
      *) sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))" ;;
    esac
    kill -STOP "$PROG_PID"
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
    kill -CONT "$PROG_PID"
    wait_exit 10
    expect_start_failed_or_display_lost
    echo "run $run: status $PROG_STATUS"
  done
}

# expect_start_failed_or_display_lost: the run ended as a start without a
# display ends, or as a lost display ends, its status matching its lines.
expect_start_failed_or_display_lost() {
  local lost="$DISPLAY_LOST_LINE"
  case $PROG_STATUS in
    1)
      expect_line_with_reason 1 "$SDL_FAILED"
      expect_output "$LINE" "$START_FAILED_LINE"
      ;;
    3)
      # The loss of the window's own connection is noticed the moment it
      # comes (SIGIO), between any two lines of the drawing. A server killed
      # as SDL starts may have given it a size that is not the display's,
      # which the probe reports as SDL gave it: the sizes are not compared.
      local shown written=$PROG_OUT
      PROG_OUT=$SESSION_TMP/sizes_as_expected
      sed -e "s/screen width: [0-9]*$/screen width: $WIDTH/" \
        -e "s/^screen height: [0-9]*$/screen height: $HEIGHT/" "$written" >"$PROG_OUT"
      for shown in $(seq 0 ${#DRAWN[@]}); do
        if output_is "${DRAWN[@]:0:shown}" "$lost"; then
          PROG_OUT=$written
          return
        fi
      done
      PROG_OUT=$written
      fail "status 3, but stdout is not the lines of start-up so far, then '$lost'"
      ;;
    *) fail "exit status $PROG_STATUS: neither a failed start (1) nor a lost display (3)" ;;
  esac
}

# A second instance on the same display, stopped with SIGTERM: classic SDL
# waits in the video mode for the first one's pointer grab, where no flag is
# read, so the watchdog ends it; sdl12-compat grabs nothing and shows its
# screen over the first, and stops normally.
# @case basic second_instance
case_second_instance() {
  shown
  local first=$PROG_PID first_out=$SESSION_TMP/first.out
  mv "$PROG_OUT" "$first_out"
  start_program "$BUILD_DIR" "$BIN"
  sleep 2
  running || fail "the second instance ended by itself"
  kill -TERM "$PROG_PID"
  wait_exit 5
  expect_status "$(signal_status TERM)"
  if [ "$SDL_IMPL" = classic ]; then
    expect_output "${STARTED[@]}" "${FAREWELL[@]}"
  else
    expect_output "${DRAWN[@]}" "${FAREWELL[@]}"
  fi
  # The first one still runs as before, and has the keys back once the second
  # one's window, which took them, has gone.
  PROG_PID=$first
  PROG_OUT=$first_out
  running || fail "the first instance ended with the second"
  wait_for_panel "$PANEL"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# The renderer settings the programs default to for sdl12-compat's SDL 2
# (SDL_RENDER_DRIVER=software, SDL_FRAMEBUFFER_ACCELERATION=0, each only where
# the user has not set it): what the programs choose by themselves is under
# test, so neither is set unless a case sets it.

# shot NAME [VAR=VALUE...]: a run of BIN with those variables set, its screen
# saved to $SESSION_TMP/NAME.png and checked, then ended with Esc.
shot() {
  local file=$SESSION_TMP/$1.png
  shift
  start_program "$BUILD_DIR" env "$@" "$BIN"
  wait_for_panel "$PANEL"
  screenshot "$file"
  expect_panel_screen "$file" "$PANEL" "$LABEL_FREE"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# The picture with the defaults is, pixel for pixel, the one of SDL 2's OpenGL
# renderer, which sdl12-compat took before the defaults and still takes when
# the user selects it.
# @case renderer same_picture
case_same_picture() {
  unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
  start_xvfb "${WIDTH}x${HEIGHT}"
  shot defaults
  shot opengl SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1
  local differ
  differ=$(compare -metric AE "$SESSION_TMP/defaults.png" "$SESSION_TMP/opengl.png" null: 2>&1)
  [ "$differ" = 0 ] || fail "the screens with the defaults and with the OpenGL renderer differ in $differ pixels"
}

# What the user set, and whether sdl12-compat's SDL 2 then maps Mesa's OpenGL
# (libGLX_mesa) into the running program. Each variable the user sets leads
# SDL 2 to OpenGL, so Mesa appears only where the setting was left as made.
# Classic SDL 1.2 reads neither variable and never loads OpenGL.
mesa_row() {
  case $1 in
    defaults) SETTING=() MESA=no ;;
    renderer) SETTING=(SDL_RENDER_DRIVER=opengl) MESA=yes ;;
    framebuffer) SETTING=(SDL_FRAMEBUFFER_ACCELERATION=1) MESA=yes ;;
    *) fail "unknown row '$1'" ;;
  esac
  if [ "$SDL_IMPL" = classic ]; then MESA=no; fi
}

# mesa ROW: the program runs with ROW's setting and maps Mesa as the row says.
# @case renderer mesa defaults renderer framebuffer
case_mesa() {
  unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
  mesa_row "$1"
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" env "${SETTING[@]}" "$BIN"
  wait_for_panel "$PANEL"
  local mapped=no
  if grep -q '/libGLX_mesa\.so' "/proc/$PROG_PID/maps"; then mapped=yes; fi
  [ "$mapped" = "$MESA" ] ||
    fail "with ${SETTING[*]:-nothing} set, Mesa mapped: $mapped, expected $MESA; OpenGL libraries mapped:" \
      "$(grep -oE '[^/ ]*(GL|dri|LLVM)[^/ ]*\.so[^ ]*' "/proc/$PROG_PID/maps" | sort -u | tr '\n' ' ')"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
}

# The display as other X clients leave it, through the tests' own client
# (X_CLIENT, from CTest): on sdl12-compat with no window manager the programs
# hand SDL a full-screen window of their own, and with one they leave SDL its
# own full-screen path; either way the screen, the cursor and the keys are
# the same.

# screen_window: the id of the window that covers the screen, if any.
screen_window() {
  xwininfo -root -children 2>/dev/null | awk -v size=" ${WIDTH}x${HEIGHT}+0+0 " 'index($0, size) {print $1; exit}'
}
no_screen_window() { [ -z "$(screen_window)" ]; }

# expect_screen_and_keys: the screen at its pixels, the cursor hidden over it,
# a storm of keys that do not end the run, then Esc that does.
expect_screen_and_keys() {
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" "$PANEL" "$LABEL_FREE"
  [ "$("$X_CLIENT" cursor)" = hidden ] || fail "the cursor is shown over the screen"
  # shellcheck disable=SC2046  # a word a key press
  xdotool key --delay 0 $(printf 'a %.0s' $(seq 60)) $(printf 'shift+1 %.0s' $(seq 30)) KP_0 KP_0
  sleep 0.5
  running || fail "the program ended on a storm of keys that are not exit keys"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status "$EXIT_DONE"
  normal_run_output
}

# A mode change on the display, to 800x600 and back, as xrandr makes it.
change_mode_and_back() {
  local output
  output=$(xrandr | awk '/ connected/ {print $1; exit}')
  xrandr --newmode 800x600 40 800 840 968 1056 600 601 605 628 &&
    xrandr --addmode "$output" 800x600 &&
    xrandr --output "$output" --mode 800x600 &&
    sleep 0.3 &&
    xrandr --output "$output" --mode "${WIDTH}x${HEIGHT}" || fail "xrandr could not change the mode and back"
}

# disturbed WHAT: what another client or the server does to the screen while
# it waits for a key, with no window manager: a window over all of it or over
# part of the panel for 300 ms, a mode change and back, the focus set to None
# or taken by another window for 300 ms, the program's windows unmapped (all
# of them, or the lowest only: classic SDL has two). The whole screen is back,
# and Esc ends the run as usual, within the 2 s the shutdown is bounded by.
# @case window disturbed cover part mode unfocus take_focus unmap unmap_lowest
case_disturbed() {
  shown
  case $1 in
    cover) "$X_CLIENT" cover 0 0 "$WIDTH" "$HEIGHT" 300 ;;
    part) "$X_CLIENT" cover 100 50 200 150 300 ;;
    mode) change_mode_and_back ;;
    unfocus) "$X_CLIENT" unfocus ;;
    take_focus) "$X_CLIENT" take-focus 300 ;;
    unmap) "$X_CLIENT" unmap ;;
    unmap_lowest) "$X_CLIENT" unmap-lowest ;;
    *) fail "unknown disturbance '$1'" ;;
  esac
  wait_for_colour "$PANEL" "${PANEL_PROBE[@]}" 5
  sleep 0.3
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" "$PANEL" "$LABEL_FREE"
  keys "$EXIT_KEY"
  wait_exit 3
  expect_status "$EXIT_DONE"
  normal_run_output
}

# window_destroyed: another client destroys the program's windows: the screen
# cannot be taken back, and the run ends as on a lost display.
# @case window window_destroyed
case_window_destroyed() {
  shown
  "$X_CLIENT" destroy
  wait_exit 5
  expect_status "$EXIT_DISPLAY_LOST"
  output_is "${DRAWN[@]}" "$DISPLAY_LOST_LINE" || fail "stdout is not the drawn lines, then the lost-display line"
}

# no_manager unfocused|stale: no window manager, and the input focus left on
# None by an earlier client (no key reaches a window that does not take it
# back), or the check window of a manager that died named on the root.
# @case window no_manager unfocused stale
case_no_manager() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  case $1 in
    unfocused) "$X_CLIENT" unfocus ;;
    stale) "$X_CLIENT" stale-wm ;;
    *) fail "unknown state '$1'" ;;
  esac
  start_program "$BUILD_DIR" "$BIN"
  wait_for_panel "$PANEL"
  expect_screen_and_keys
}

# window_manager plain|covered: a window manager runs (a desktop): the
# programs' windows are its to manage, as they are without the programs' own
# window; covered, another window over the whole screen for 300 ms first,
# after which SDL's own window is drawn again.
# @case window window_manager plain covered
case_window_manager() {
  local wm_out=$SESSION_TMP/wm.out
  start_xvfb "${WIDTH}x${HEIGHT}"
  "$X_CLIENT" wm >"$wm_out" &
  local wm=$!
  until_true 100 0.05 grep -q '^ready$' "$wm_out" || fail "the window manager's stand-in did not start"
  start_program "$BUILD_DIR" "$BIN"
  wait_for_panel "$PANEL"
  grep -q '^managed ' "$wm_out" || fail "the window manager was asked to map no window of the program's"
  if [ "$1" = covered ]; then
    "$X_CLIENT" cover 0 0 "$WIDTH" "$HEIGHT" 300
    wait_for_colour "$PANEL" "${PANEL_PROBE[@]}" 5
    sleep 0.3
  fi
  expect_screen_and_keys
  kill "$wm"
}

# window_gone esc|kill: no window of the program's is left on the display once
# it has ended, by Esc or killed with SIGKILL (nothing of its own runs then).
# @case window window_gone esc kill
case_window_gone() {
  shown
  [ -n "$(screen_window)" ] || fail "no window covers the screen while the program runs"
  case $1 in
    esc) keys "$EXIT_KEY" ;;
    kill) kill -KILL "$PROG_PID" ;;
    *) fail "unknown end '$1'" ;;
  esac
  wait_exit 10
  until_true 40 0.05 no_screen_window || fail "a window of the screen's size outlived the program: $(screen_window)"
}

# SIGTERM as soon as a window covers the screen, while SDL is still starting:
# the run ends through the normal shutdown, with status 143, whatever it had
# shown by then. Three runs, to land at different points.
# @case window term_at_start
case_term_at_start() {
  local run
  start_xvfb "${WIDTH}x${HEIGHT}"
  for run in 1 2 3; do
    # The server takes the last run's window away a moment after that run.
    until_true 40 0.05 no_screen_window || fail "the window of run $((run - 1)) outlived it"
    start_program "$BUILD_DIR" "$BIN"
    while [ -z "$(screen_window)" ] && running; do :; done
    kill -TERM "$PROG_PID"
    wait_exit 5
    expect_status "$(signal_status TERM)"
    output_is "${FAREWELL[@]}" || output_is "${STARTED[@]}" "${FAREWELL[@]}" || output_is "${DRAWN[@]}" "${FAREWELL[@]}" ||
      fail "stdout is not the lines of start-up so far, then the farewell"
    echo "run $run: $(wc -l <"$PROG_OUT") lines"
  done
}
