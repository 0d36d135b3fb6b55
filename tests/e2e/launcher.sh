#!/usr/bin/env bash
# The real build/pinvolta on a private X server, driven with xdotool.
# Usage: launcher.sh CASE [ARG]; SDL_IMPL (classic|compat), SDL_LIB_DIR and
# BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

WIDTH=1280
HEIGHT=720
BIN=$BUILD_DIR/pinvolta
use_sdl "$SDL_LIB_DIR"

# The panel is 400x200 at (15, 10); the label sits at its top left.
shown() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" "$BIN" "$@"
  wait_for_colour blue 215 150 20
}

normal_run_output() { expect_output new_game 15 "HE PITJAT LA TECLA 0" BYE; }

case_shows_screen() {
  # Arguments are ignored.
  shown --help -x 123
  local shot=$HARNESS_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" blue 70x80+340+10
  expect_fullscreen_window
  keys Escape
  wait_exit 10
  expect_status 0
  normal_run_output
}

# exit_key KEY: a key (with modifiers) that ends the run.
case_exit_key() {
  shown
  keys "$1"
  wait_exit 10
  expect_status 0
  normal_run_output
}

# Input that must not end the run, then Esc that does.
case_ignored_input() {
  shown
  expect_other_input_ignored
  keys Escape
  wait_exit 10
  expect_status 0
  normal_run_output
}

# signal TERM|INT: ends the run through the normal shutdown.
case_signal() {
  shown
  kill "-$1" "$PROG_PID"
  wait_exit 10
  expect_status "$(signal_status "$1")"
  expect_output new_game 15 BYE
}

# A SIGINT that the parent ignores (nohup, a background job) stays ignored.
case_ignored_sigint() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program_sigint_ignored "$BUILD_DIR" "$BIN"
  wait_for_colour blue 215 150 20
  expect_sigint_ignored
  keys Escape
  wait_exit 10
  expect_status 0
  normal_run_output
}

font_failure() {
  local dir=$1
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$dir" "$BIN"
  wait_exit 15
  expect_status 2
  expect_line_with_reason 1 "No s'ha pogut obrir la font ./Bungee-Regular.ttf: "
  expect_output "$LINE" BYE
}

case_no_font() {
  mkdir "$HARNESS_TMP/empty"
  font_failure "$HARNESS_TMP/empty"
}

case_corrupt_font() {
  mkdir "$HARNESS_TMP/corrupt"
  head -c 4096 /dev/urandom >"$HARNESS_TMP/corrupt/Bungee-Regular.ttf"
  font_failure "$HARNESS_TMP/corrupt"
}

# No X server at all. Debian's classic SDL falls back to a text-mode driver that
# reports a 0x0 desktop, so the video mode is refused; sdl12-compat's SDL 2
# falls back to an off-screen display and the launcher runs there.
case_no_display() {
  unset DISPLAY
  start_program "$BUILD_DIR" "$BIN"
  if [ "$SDL_IMPL" = classic ]; then
    wait_exit 15
    expect_status 1
    # The text-mode driver writes its own escapes before the line.
    [[ $(<"$PROG_OUT") == *"Problema en inicialitzar SDL" ]] || fail "stdout does not end with the start-up failure line"
    if grep -q new_game "$PROG_OUT"; then fail "the screen was drawn after a failed start"; fi
  else
    local i
    for i in $(seq 100); do
      grep -q '^15$' "$PROG_OUT" && break
      sleep 0.1
    done
    kill -TERM "$PROG_PID"
    wait_exit 10
    expect_status 143
    expect_output new_game 15 BYE
  fi
}

# SDL told to use X11 with no server there: SDL_Init itself fails.
case_sdl_cannot_start() {
  no_x_server
  start_program "$BUILD_DIR" "$BIN"
  wait_exit 15
  expect_status 1
  expect_line_with_reason 1 "No s'ha pogut inicialitzar SDL: "
  expect_output "$LINE" "Problema en inicialitzar SDL"
}

"case_$1" "${@:2}"
