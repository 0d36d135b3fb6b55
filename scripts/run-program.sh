#!/usr/bin/env bash
# run-program.sh BUILD_DIR PROGRAM: starts a built program from the build
# folder, where its font is. With no reachable X display it runs on a virtual
# one instead, saves a screenshot to BUILD_DIR/PROGRAM.png and presses Esc.
set -u
build=$(cd "$1" && pwd)
program=$2

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd "$build" && exec "./$program"
fi

. "$(dirname "$0")/x_session.sh"
echo "No X display reachable: running $program on a virtual 1024x768 display."
start_xvfb 1024x768
start_program "$build" "./$program"
wait_for_panel
shot=$build/$program.png
screenshot "$shot"
keys "${EXIT_KEYS[0]}"
wait_exit 10
cat "$PROG_OUT"
echo "$program ended with status $PROG_STATUS. Its screen is in $shot"
exit "$PROG_STATUS"
