#!/usr/bin/env bash
# The 32-bit program linked from app_i386 and screenelement_i386 (driver.cpp,
# TestScreen.cpp), on Debian's i386 SDL 1.2 on a private X server, driven with
# xdotool. Usage: program.sh CASE [ARG]; I386_SDL_IMPL (classic|compat: what
# Debian's i386 SDL 1.2 is here), BUILD_DIR, PROGRAM and FAILING_PROGRAM from
# CTest, or the top-level build's.
set -u
. "$(dirname "$0")/../harness.sh"

WIDTH=1280
HEIGHT=720
PROGRAM=${PROGRAM:-$BUILD_DIR/tests/i386/app_i386_program}
FAILING_PROGRAM=${FAILING_PROGRAM:-$BUILD_DIR/tests/i386/app_i386_failing}
for bin in "$PROGRAM" "$FAILING_PROGRAM"; do
  [ -x "$bin" ] || fail "$bin was not built: Debian's i386 SDL runtimes are missing (make test installs them)"
done
case "${I386_SDL_IMPL:-}" in
  classic | compat) ;;
  *) fail "the build did not identify Debian's i386 SDL 1.2 (I386_SDL_IMPL '${I386_SDL_IMPL:-}')" ;;
esac

# The test Screen unit's line: what it found when the App had it build.
BUILT_BEFORE_SDL="createScreenElements($SCREEN_NAME): screen null, font1 null, 0x0"
LEFT="sortir 1, control_bucle_global 1"
NEVER_LEFT="sortir 0, control_bucle_global 0"
BIN=$PROGRAM
PANEL=magenta
LABEL_FREE=$CHOOSE_GAME_FREE
IGNORED_ARGS=()  # the driver takes a mode
DRAWN=("$BUILT_BEFORE_SDL" "${LAUNCHER_DRAWN[@]}")
FAREWELL=("$LEFT" "$FAREWELL_LINE")
# Shared with the launcher and the probe: shows_screen (here the panel in the
# colour mapped from 255, 100, 255, and the label rendered from the element's
# name, though the element has no surface), exit_key, and ignored_input (keys
# that are not Esc or 0 write nothing and set neither flag).
. "$(dirname "$0")/../e2e/shared_cases.sh"
# @case i386 shows_screen
# @case i386 exit_key Escape 0
# @case i386 ignored_input

# bare_panel_run DIR [MODE]: the program from DIR draws the whole panel in the
# background colour with no label on it, and still ends on Esc.
bare_panel_run() {
  shown_in "$@"
  local shot=$SESSION_TMP/screen.png
  screenshot "$shot"
  expect_colour "$shot" "$PANEL" "$PANEL_X" "$PANEL_Y" $((PANEL_X + 5)) $((PANEL_Y + 5)) 100 40 "${PANEL_PROBE[@]}" \
    "$PANEL_RIGHT" "$PANEL_BOTTOM"
  [ "$(bright_pixels "$shot" "$PANEL_AREA")" -eq 0 ] || fail "white on the panel, where no label can be rendered"
  keys "$EXIT_KEY"
  wait_exit 10
  expect_status 0
  normal_run_output
}

# The driver sets `sortir` before the loop: the loop goes on, with events
# flowing through it, until a key sets `control_bucle_global`.
# @case i386 sortir_alone
case_sortir_alone() {
  shown sortir-first
  sleep 1
  keys a
  sleep 1
  running || fail "the loop ended on sortir alone"
  keys "${EXIT_KEYS[1]}"
  wait_exit 10
  expect_status 0
  normal_run_output
}

# No font in the working folder: the panel is drawn bare, the loop still runs.
# @case i386 no_font
case_no_font() {
  mkdir "$SESSION_TMP/empty"
  bare_panel_run "$SESSION_TMP/empty"
}

# An element named "" renders to no surface: the panel is drawn bare.
# @case i386 empty_label
case_empty_label() {
  bare_panel_run "$BUILD_DIR" empty-label
}

# failed_start STEP: start-up fails at SDL_Init (SDL told to use an X server
# that is not there), at the video mode or at TTF_Init (both made to fail by
# fail_start.cpp). The screen has been built; nothing is drawn, polled or
# released after the failure, and the driver carries on to "BYE".
# @case i386 failed_start sdl_init video_mode ttf_init
case_failed_start() {
  local error=()
  case "$1" in
    sdl_init)
      no_x_server
      start_program "$BUILD_DIR" "$PROGRAM"
      ;;
    video_mode)
      start_xvfb "${WIDTH}x${HEIGHT}"
      I386_FAIL=video_mode start_program "$BUILD_DIR" "$FAILING_PROGRAM"
      ;;
    ttf_init)
      start_xvfb "${WIDTH}x${HEIGHT}"
      error=("${TTF_FAILED}FreeType refused to start")
      I386_FAIL=ttf_init start_program "$BUILD_DIR" "$FAILING_PROGRAM"
      ;;
  esac
  wait_exit 15
  expect_status 0
  if [ "$1" = sdl_init ]; then
    expect_line_with_reason 2 "$SDL_FAILED"
    error=("$LINE")
  fi
  expect_output "$BUILT_BEFORE_SDL" "${error[@]}" "$START_FAILED_LINE" "$NEVER_LEFT" "$FAREWELL_LINE"
}

# No X server at all. Debian's classic SDL falls back to a text-mode driver that
# reports a 0x0 desktop and refuses the video mode. sdl12-compat's SDL 2 falls
# back to an off-screen display where the App draws and waits, unseen (this
# program has none of the launcher's own display check). No key reaches it
# there, and SDL turns SIGTERM into a quit request, which the App ignores as it
# does a window close, so only SIGKILL ends it.
# @case i386 no_display
case_no_display() {
  unset DISPLAY
  start_program "$BUILD_DIR" "$PROGRAM"
  if [ "$I386_SDL_IMPL" = compat ]; then
    wait_for_line "$PANEL_X" 15
    kill -TERM "$PROG_PID"
    sleep 1
    running || fail "the program ended on sdl12-compat's off-screen display"
    kill -KILL "$PROG_PID"
    wait_exit 10
    expect_status "$(signal_status KILL)"
    expect_output "$BUILT_BEFORE_SDL" "${LAUNCHER_DRAWN[@]}"
    return
  fi
  wait_exit 15
  expect_status 0
  local out
  out=$(<"$PROG_OUT")
  # The text-mode driver writes its own escapes among the lines.
  [[ $out == "$(clear_sequence)$BUILT_BEFORE_SDL"$'\n'* ]] || fail "stdout does not start with the screen being built"
  [[ $out == *"$START_FAILED_LINE"$'\n'"$NEVER_LEFT"$'\n'"$FAREWELL_LINE" ]] ||
    fail "stdout does not end with the start-up failure line, the flags untouched and BYE"
  if grep -qxF "${LAUNCHER_DRAWN[0]}" "$PROG_OUT"; then fail "the screen was drawn after a failed start"; fi
}

run_case "$@"
