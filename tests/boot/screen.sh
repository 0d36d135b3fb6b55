#!/usr/bin/env bash
# screen.sh CHECK FILE [FILE]: a booted machine's screendumps (PPM) judged
# with the end-to-end tests' own pixel checks. Exit 0 when CHECK holds:
#   panel    the panel is up (its probe point in the panel colour)
#   launcher the launcher's whole screen: panel, label, black around
#   console  a text console: no panel, and text at the top left
#   typed    FILE AFTER: AFTER has more text at the top left than FILE (what
#            was typed at a prompt there was echoed)
#   black    nothing lit anywhere on the screen
#   left-panel, left-launcher
#            panel and launcher on a screen that X turned left (Rotate
#            "left"), judged as the viewer of the turned monitor sees it
set -u
. "$(dirname "$0")/../harness.sh"
usage() { echo "usage: $0 panel|launcher|console|black|left-panel|left-launcher FILE, or $0 typed FILE AFTER" >&2; exit 2; }
[ $# -ge 2 ] || usage
shot=$2
check=$1
case $check in
  left-*)
    # Turned left, the screen's top edge is on the monitor's left: turned
    # right, the dump is the screen as X draws it.
    convert "$shot" -rotate 90 "$SESSION_TMP/turned.png" || fail "cannot turn $shot"
    shot=$SESSION_TMP/turned.png
    check=${check#left-}
    ;;
esac
case $check in
  panel) panel_shown "$shot" ;;
  launcher) expect_panel_screen "$shot" "$PANEL_COLOUR" "$CHOOSE_GAME_FREE" ;;
  console)
    if panel_shown "$shot"; then fail "the panel is still on the screen"; fi
    [ "$(lit_pixels "$shot" 400x100+0+0)" -gt 50 ] || fail "no text at the top left of the console"
    ;;
  black)
    read -r width height < <(identify -format '%w %h\n' "$shot")
    lit=$(lit_pixels "$shot" "${width}x$height+0+0")
    [ "$lit" -eq 0 ] || fail "$lit pixels lit on a screen that should be black"
    ;;
  typed)
    [ $# -eq 3 ] || usage
    before=$(lit_pixels "$shot" 640x120+0+0)
    after=$(lit_pixels "$3" 640x120+0+0)
    [ "$after" -gt $((before + 20)) ] || fail "no text appeared at the prompt ($before lit pixels, then $after)"
    ;;
  *) usage ;;
esac
