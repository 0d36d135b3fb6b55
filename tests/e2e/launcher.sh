#!/usr/bin/env bash
# The real build/pinvolta on a private X server, driven with xdotool: the
# cases of shared_cases.sh on the launcher's screen and lines.
# Usage: launcher.sh CASE [ARG]; SDL_IMPL (classic|compat), SDL_LIB_DIR and
# BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

WIDTH=1280
HEIGHT=720
BIN=$(program_path pinvolta)
LABEL_FREE=$CHOOSE_GAME_FREE
IGNORED_ARGS=(--help -x 123)
DRAWN=("${LAUNCHER_DRAWN[@]}")
STARTED=()
FAREWELL=("$FAREWELL_LINE")
use_sdl "$SDL_LIB_DIR"
. "$(dirname "$0")/shared_cases.sh"

run_case "$@"
