#!/usr/bin/env bash
# The real build/sdl_probe on a private X server, driven with xdotool.
# Usage: probe.sh CASE [ARG...]; SDL_IMPL (classic|compat), SDL_LIB_DIR and
# BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

# Not the launcher tests' size, so that the size lines are seen to be the display's.
WIDTH=1152
HEIGHT=864
BIN=$BUILD_DIR/sdl_probe
use_sdl "$SDL_LIB_DIR"

size_lines() { printf '%s\n' "screen width: $1" "screen height: $2" ""; }

# The panel is 400x200 at (15, 10); the label sits at its top left.
shown() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" "$BIN" "$@"
  wait_for_colour blue 215 150 20
}

normal_run_output() {
  local lines
  mapfile -t lines < <(size_lines "$WIDTH" "$HEIGHT")
  expect_output "${lines[@]}" "$@"
}

case_shows_screen() {
  # Arguments are ignored.
  shown --help -x 123
  local shot=$HARNESS_TMP/screen.png
  screenshot "$shot"
  expect_panel_screen "$shot" blue 135x80+280+10
  expect_fullscreen_window
  keys Escape
  wait_exit 10
  expect_status 0
  normal_run_output "HE PITJAT LA TECLA 0"
}

# exit_key KEY: a key (with modifiers) that ends the run.
case_exit_key() {
  shown
  keys "$1"
  wait_exit 10
  expect_status 0
  normal_run_output "HE PITJAT LA TECLA 0"
}

# Input that must not end the run, then Esc that does.
case_ignored_input() {
  shown
  expect_other_input_ignored
  keys Escape
  wait_exit 10
  expect_status 0
  normal_run_output "HE PITJAT LA TECLA 0"
}

# signal TERM|INT: ends the run through the normal shutdown, writing nothing.
case_signal() {
  shown
  kill "-$1" "$PROG_PID"
  wait_exit 10
  expect_status "$(signal_status "$1")"
  normal_run_output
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
  normal_run_output "HE PITJAT LA TECLA 0"
}

# font_failure missing|corrupt: the probe says why the font did not open and
# stops after shutting SDL down, without drawing.
case_font_failure() {
  local dir=$HARNESS_TMP/fontless
  mkdir "$dir"
  if [ "$1" = corrupt ]; then
    head -c 4096 /dev/urandom >"$dir/Bungee-Regular.ttf"
  fi
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$dir" "$BIN"
  wait_exit 15
  expect_status 2
  expect_line_with_reason 4 "No s'ha pogut obrir la font ./Bungee-Regular.ttf: "
  normal_run_output "$LINE"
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

# SDL's dummy video driver. Debian's classic SDL reports a 0x0 desktop there
# and refuses the mode, so the size lines read 0 and are followed directly by
# the failure line, with no SDL error between them. sdl12-compat's SDL 2 dummy
# driver reports a 1024x768 desktop (the same as the preset) and accepts the
# mode: the probe runs there, unseen, until it is stopped.
case_dummy_video() {
  local lines
  unset DISPLAY
  export SDL_VIDEODRIVER=dummy
  start_program "$BUILD_DIR" "$BIN"
  if [ "$SDL_IMPL" = classic ]; then
    wait_exit 15
    expect_status 1
    mapfile -t lines < <(size_lines 0 0)
    expect_output "${lines[@]}" "Problema en inicialitzar SDL"
  else
    wait_for_line "screen height: 768" 15
    sleep 1
    running || fail "the program ended on sdl12-compat's dummy display"
    kill -TERM "$PROG_PID"
    wait_exit 10
    expect_status 143
    mapfile -t lines < <(size_lines 1024 768)
    expect_output "${lines[@]}"
  fi
}

# ttf_init_fails BIN: the probe built with TTF_Init made to fail, with the
# sanitizers, so that a use of the display SDL_Quit has released shows (classic
# SDL frees it; sdl12-compat keeps the memory, so there only a crash would).
case_ttf_init_fails() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" "$1"
  wait_exit 15
  expect_status 1
  normal_run_output "No s'ha pogut inicialitzar SDL_ttf: injected TTF_Init failure" \
    "Problema en inicialitzar SDL"
}

"case_$1" "${@:2}"
