#!/usr/bin/env bash
# screen.sh CHECK FILE: a booted machine's screendump (PPM) judged with the
# end-to-end tests' own pixel checks. Exit 0 when CHECK holds:
#   panel    the panel is up (its probe point is blue)
#   launcher the launcher's whole screen: panel, label, black around
#   console  a text console: no panel, and text at the top left
set -u
. "$(dirname "$0")/../harness.sh"
[ $# -eq 2 ] || { echo "usage: $0 panel|launcher|console FILE" >&2; exit 2; }
shot=$2
case $1 in
  panel) panel_shown "$shot" ;;
  launcher) expect_panel_screen "$shot" blue "$CHOOSE_GAME_FREE" ;;
  console)
    if panel_shown "$shot"; then fail "the panel is still on the screen"; fi
    [ "$(lit_pixels "$shot" 400x100+0+0)" -gt 50 ] || fail "no text at the top left of the console"
    ;;
  *) echo "usage: $0 panel|launcher|console FILE" >&2; exit 2 ;;
esac
