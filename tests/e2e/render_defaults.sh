#!/usr/bin/env bash
# The renderer settings the programs default to for sdl12-compat's SDL 2
# (SDL_RENDER_DRIVER=software, SDL_FRAMEBUFFER_ACCELERATION=0, each only where
# the user has not set it), run for real on a private X server.
# Usage: render_defaults.sh CASE PROGRAM [ROW]; SDL_IMPL (classic|compat),
# SDL_LIB_DIR and BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

use_sdl "$SDL_LIB_DIR"
# What the programs choose by themselves is what is under test.
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION

# program PROGRAM: the program under test, and the part of its panel right of
# its label, which holds no text.
program() {
  PROGRAM=$1
  case $PROGRAM in
    pinvolta) FREE=70x80+340+10 ;;
    sdl_probe) FREE=135x80+280+10 ;;
    *) fail "unknown program '$PROGRAM'" ;;
  esac
}

# shot NAME [VAR=VALUE...]: a run of PROGRAM with those variables set, its
# screen saved to $SESSION_TMP/NAME.png and checked, then ended with Esc.
shot() {
  local file=$SESSION_TMP/$1.png
  shift
  start_program "$BUILD_DIR" env "$@" "$BUILD_DIR/$PROGRAM"
  wait_for_panel
  screenshot "$file"
  expect_panel_screen "$file" blue "$FREE"
  keys Escape
  wait_exit 10
  expect_status 0
}

# The picture with the defaults is, pixel for pixel, the one of SDL 2's OpenGL
# renderer, which sdl12-compat took before the defaults and still takes when
# the user selects it.
case_same_picture() {
  program "$1"
  start_xvfb 1024x768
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

# mesa PROGRAM ROW: the program runs with ROW's setting and maps Mesa as the
# row says.
case_mesa() {
  program "$1"
  mesa_row "$2"
  start_xvfb 1024x768
  start_program "$BUILD_DIR" env "${SETTING[@]}" "$BUILD_DIR/$PROGRAM"
  wait_for_panel
  local mapped=no
  if grep -q '/libGLX_mesa\.so' "/proc/$PROG_PID/maps"; then mapped=yes; fi
  [ "$mapped" = "$MESA" ] ||
    fail "with ${SETTING[*]:-nothing} set, Mesa mapped: $mapped, expected $MESA; OpenGL libraries mapped:" \
      "$(grep -oE '[^/ ]*(GL|dri|LLVM)[^/ ]*\.so[^ ]*' "/proc/$PROG_PID/maps" | sort -u | tr '\n' ' ')"
  keys Escape
  wait_exit 10
  expect_status 0
}

run_case "$@"
