#!/usr/bin/env bash
# The real build/sdl_probe on a private X server, driven with xdotool: the
# cases of shared_cases.sh on the probe's screen and lines, and its own.
# Usage: probe.sh CASE [ARG...]; SDL_IMPL (classic|compat), SDL_LIB_DIR and
# BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

# Not the launcher tests' size, so that the size lines are seen to be the display's.
WIDTH=1152
HEIGHT=864
BIN=$(program_path sdl_probe)
use_sdl "$SDL_LIB_DIR"

LABEL_FREE=135x80+$((PANEL_X + 265))+$PANEL_Y
IGNORED_ARGS=(--help -x 123)
mapfile -t DRAWN < <(probe_size_lines "$WIDTH" "$HEIGHT")
STARTED=("${DRAWN[@]}")
FAREWELL=()
. "$(dirname "$0")/shared_cases.sh"

# SDL's dummy video driver. Debian's classic SDL reports a 0x0 desktop there
# and refuses the mode, so the size lines read 0 and are followed directly by
# the failure line, with no SDL error between them. sdl12-compat's SDL 2 dummy
# driver reports a 1024x768 desktop (the same as the preset) and accepts the
# mode: the probe runs there, unseen, until it is stopped.
# @case probe dummy_video
case_dummy_video() {
  local lines
  unset DISPLAY
  export SDL_VIDEODRIVER=dummy
  start_program "$BUILD_DIR" "$BIN"
  if [ "$SDL_IMPL" = classic ]; then
    wait_exit 15
    expect_status "$EXIT_START_FAILED"
    mapfile -t lines < <(probe_size_lines 0 0)
    expect_output "${lines[@]}" "$START_FAILED_LINE"
  else
    wait_for_line "screen height: 768" 15
    sleep 1
    running || fail "the program ended on sdl12-compat's dummy display"
    kill -TERM "$PROG_PID"
    wait_exit 10
    expect_status "$(signal_status TERM)"
    mapfile -t lines < <(probe_size_lines 1024 768)
    expect_output "${lines[@]}"
  fi
}

# The probe built with TTF_Init made to fail (TTF_INIT_FAILS, from CTest), with
# the sanitizers, so that a use of the display SDL_Quit has released shows
# (classic SDL frees it; sdl12-compat keeps the memory, so there only a crash
# would).
# @case probe ttf_init_fails
case_ttf_init_fails() {
  start_xvfb "${WIDTH}x${HEIGHT}"
  start_program "$BUILD_DIR" "$TTF_INIT_FAILS"
  wait_exit 15
  expect_status "$EXIT_START_FAILED"
  expect_output "${STARTED[@]}" "${TTF_FAILED}injected TTF_Init failure" "$START_FAILED_LINE"
}

run_case "$@"
