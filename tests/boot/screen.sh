#!/usr/bin/env bash
# screen.sh CHECK FILE [FILE]: a booted machine's screendumps (PPM) judged
# with the end-to-end tests' own pixel checks. Exit 0 when CHECK holds:
#   panel    the panel is up (its probe point is blue)
#   launcher the launcher's whole screen: panel, label, black around
#   console  a text console: no panel, and text at the top left
#   typed    FILE AFTER: AFTER has more text at the top left than FILE (what
#            was typed at a prompt there was echoed)
set -u
. "$(dirname "$0")/../harness.sh"
usage() { echo "usage: $0 panel|launcher|console FILE, or $0 typed FILE AFTER" >&2; exit 2; }
[ $# -ge 2 ] || usage
shot=$2
case $1 in
  panel) panel_shown "$shot" ;;
  launcher) expect_panel_screen "$shot" blue "$CHOOSE_GAME_FREE" ;;
  console)
    if panel_shown "$shot"; then fail "the panel is still on the screen"; fi
    [ "$(lit_pixels "$shot" 400x100+0+0)" -gt 50 ] || fail "no text at the top left of the console"
    ;;
  typed)
    [ $# -eq 3 ] || usage
    before=$(lit_pixels "$shot" 640x120+0+0)
    after=$(lit_pixels "$3" 640x120+0+0)
    [ "$after" -gt $((before + 20)) ] || fail "no text appeared at the prompt ($before lit pixels, then $after)"
    ;;
  *) usage ;;
esac
