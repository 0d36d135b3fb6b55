# The checks of the end-to-end tests, over the X session of
# scripts/x_session.sh (a private Xvfb, the program under test, keys,
# screenshots): the program's output and status, the screen's pixels, the
# cases' common steps. Source it; it cleans up on exit.
# shellcheck disable=SC2034  # what it sets is for the scripts that source it

. "$(dirname "${BASH_SOURCE[0]}")/../scripts/x_session.sh"

# Job control gives background programs the default SIGINT action (a
# non-interactive shell would start them with it ignored) and a process group
# of their own.
set -m

# The build that the test scripts run, when CTest has not said: the top-level
# one, so that a script can be started by hand.
BUILD_DIR=${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}
# Likewise the SDL 1.2 to load: the one the dynamic loader finds.
SDL_LIB_DIR=${SDL_LIB_DIR:-default}

# The programs' console lines are x_session.sh's (EXIT_KEY_LINE,
# START_FAILED_LINE, DISPLAY_LOST_LINE, FAREWELL_LINE); the tests name them
# rather than spell them out. These are their failure lines' beginnings, each
# followed by a reason.
SDL_FAILED=${SDL_FAILED_FORMAT%%%s*}
TTF_FAILED=${TTF_FAILED_FORMAT%%%s*}
# shellcheck disable=SC2059  # the format is the program's own
printf -v FONT_FAILED "${FONT_FAILED_FORMAT%%%s}" "$FONT_PATH"
# The key that a case presses to end a run as a user would.
EXIT_KEY=${EXIT_KEYS[0]}
# The launcher's lines as its screen is drawn: the screen's name, the panel's x.
LAUNCHER_DRAWN=("$SCREEN_NAME" "$PANEL_X")
# probe_size_lines WIDTH HEIGHT: the probe's lines once SDL has started.
probe_size_lines() { printf '%s\n' "screen width: $1" "screen height: $2" ""; }

# fail MESSAGE: the test's verdict, with what the program wrote.
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$PROG_OUT" ]; then
    echo "--- program stdout:" >&2
    cat -A "$PROG_OUT" >&2
  fi
  if [ -s "$PROG_ERR" ]; then
    echo "--- program stderr:" >&2
    cat "$PROG_ERR" >&2
  fi
  exit 1
}



# until_true TRIES PAUSE COMMAND...: COMMAND run until it succeeds, up to TRIES
# times with PAUSE seconds after each failure; false once all have failed.
until_true() {
  local tries=$1 pause=$2 i
  shift 2
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep "$pause"
  done
  return 1
}

# program_path NAME: the program under test: BUILD_DIR/NAME, or PROGRAM_DIR/NAME
# where it is started through something else of that name (the arm64 build's
# programs through qemu).
program_path() { printf '%s\n' "${PROGRAM_DIR:-$BUILD_DIR}/$1"; }




expect_status() {
  [ "$PROG_STATUS" = "$1" ] || fail "exit status $PROG_STATUS, expected $1"
}




# expect_colour FILE CLASS X Y [X Y...]
expect_colour() {
  local file=$1 want=$2
  shift 2
  while [ $# -ge 2 ]; do
    local rgb
    rgb=$(pixel "$file" "$1" "$2")
    [ "$(colour_class "$rgb")" = "$want" ] || fail "pixel ($1,$2) is $rgb, expected $want"
    shift 2
  done
}

# bright_pixels FILE WxH+X+Y: how many pixels of the area are near white.
bright_pixels() {
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 80% \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# The part of the panel right of the launcher's label, which holds no text.
CHOOSE_GAME_FREE=70x80+$((PANEL_X + 325))+$PANEL_Y

# The areas around the panel, on a display WIDTH by HEIGHT: above it, left of
# it, right of it and below it (each from the display's edge).
around_panel() {
  local below=$((PANEL_BOTTOM + 1)) right=$((PANEL_RIGHT + 1))
  printf '%s\n' "${PANEL_W}x$PANEL_Y+$PANEL_X+0" "${PANEL_X}x$below+0+0" "$(($1 - right))x$below+$right+0" \
    "${1}x$(($2 - below))+0+$below"
}

# expect_panel_screen FILE COLOUR FREE: the screen every program here draws:
# the panel in COLOUR to its edges with black around it, white label text from
# the panel's top left, and white nowhere else. FREE (WxH+X+Y) is the part of
# the panel right of the label that holds no text.
expect_panel_screen() {
  local shot=$1 colour=$2 free=$3 width height label area
  local x=$PANEL_X y=$PANEL_Y right=$PANEL_RIGHT bottom=$PANEL_BOTTOM
  read -r width height < <(identify -format '%w %h\n' "$shot")
  expect_colour "$shot" "$colour" "$x" "$bottom" "$right" "$bottom" "$right" "$y" "${PANEL_PROBE[@]}" $((x + 15)) $((bottom - 19))
  expect_colour "$shot" black $((x - 1)) "$y" "$x" $((y - 1)) $((right + 1)) 100 200 $((bottom + 1)) \
    $((x - 1)) "$bottom" $((right + 2)) $((bottom + 2)) \
    $((width - 1)) $((height - 1)) $((width / 2)) $((height / 2)) 0 0
  label=$(bright_pixels "$shot" "150x60+$x+$y")
  [ "$label" -ge 300 ] || fail "only $label white pixels where the label starts"
  [ "$(bright_pixels "$shot" "$free")" -eq 0 ] || fail "white in the panel right of the label ($free)"
  [ "$(bright_pixels "$shot" "${PANEL_W}x120+$x+$((y + 80))")" -eq 0 ] || fail "white in the panel below the label"
  while read -r area; do
    [ "$(bright_pixels "$shot" "$area")" -eq 0 ] || fail "white around the panel, in $area"
  done < <(around_panel "$width" "$height")
  expect_black_outside_panel "$shot"
}

# lit_pixels FILE WxH+X+Y: how many pixels of the area have any channel above
# what a 16-bit display makes of black.
lit_pixels() {
  convert "$1" -crop "$2" +repage -separate -evaluate-sequence Max -threshold 7% \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# expect_black_outside_panel FILE: every pixel around the panel is black,
# whatever the display's memory held before.
expect_black_outside_panel() {
  local shot=$1 width height area
  read -r width height < <(identify -format '%w %h\n' "$shot")
  while read -r area; do
    [ "$(lit_pixels "$shot" "$area")" -eq 0 ] || fail "pixels that are not black outside the panel, in $area"
  done < <(around_panel "$width" "$height")
}

# expect_fullscreen_window: a window covers the whole X screen.
expect_fullscreen_window() {
  local size
  size=$(xdpyinfo | awk '/dimensions:/ {print $2; exit}')
  xwininfo -root -children | grep -q " ${size}+0+0 " ||
    fail "no window of the screen's size $size: $(xwininfo -root -children | grep -E '[0-9]+x[0-9]+\+')"
}



# The first bytes a run writes: what "clear" prints for this terminal type.
clear_sequence() { clear 2>/dev/null; }

# output_line N: line N of stdout, without the clear that starts the first.
output_line() {
  local line
  line=$(sed -n "${1}p" "$PROG_OUT")
  printf '%s\n' "${line#"$(clear_sequence)"}"
}

# has_line TEXT: stdout has a line that is exactly TEXT, the clear left aside.
has_line() {
  local clear first
  clear=$(clear_sequence)
  { IFS= read -r first && printf '%s\n' "${first#"$clear"}" && cat; } <"$PROG_OUT" | grep -qxF -- "$1"
}

# wait_for_line TEXT SECONDS: until stdout has a line that is exactly TEXT.
wait_for_line() {
  local text=$1 limit=$2 i
  for i in $(seq $((limit * 10))); do
    has_line "$text" && return 0
    if [ -n "$PROG_PID" ] && ! running; then
      has_line "$text" && return 0
      fail "the program ended before writing '$text'"
    fi
    sleep 0.1
  done
  fail "no line '$text' after ${limit}s"
}

# expect_line_with_reason N PREFIX: line N of stdout (the clear left aside) is
# PREFIX followed by a reason; sets LINE to the whole line.
expect_line_with_reason() {
  LINE=$(output_line "$1")
  [[ $LINE == "$2"?* ]] || fail "line $1, '$LINE', is not '$2' followed by a reason"
}

# no_x_server: SDL held to X11 on a display where no server is, so that
# SDL_Init itself fails. The private servers take the lowest free numbers, so
# no other test has this one.
no_x_server() {
  export DISPLAY=:64999
  if xdpyinfo >/dev/null 2>&1; then fail "an X server answers on $DISPLAY"; fi
  export SDL_VIDEODRIVER=x11
}

# output_is LINE...: whether stdout is exactly the clear, then these lines
# (kept in $SESSION_TMP/expected).
output_is() {
  local want=$SESSION_TMP/expected
  clear_sequence >"$want"
  [ $# -gt 0 ] && printf '%s\n' "$@" >>"$want"
  cmp -s "$want" "$PROG_OUT"
}

# expect_output LINE...: stdout is exactly the clear, then these lines.
expect_output() {
  output_is "$@" || {
    echo "--- expected stdout:" >&2
    cat -A "$SESSION_TMP/expected" >&2
    fail "stdout differs"
  }
}


# expect_other_input_ignored: keys that are not exit keys (the keypad's 0
# among them), and the mouse, leave the program running with no exit line.
expect_other_input_ignored() {
  keys KP_0 KP_Insert a space Return F1 BackSpace 1 9 ctrl+c
  xdotool mousemove 200 100 click 1 click 3 mousemove 900 600
  sleep 1
  running || fail "the program ended on keys or mouse that are not exit keys"
  if grep -qF "$EXIT_KEY_LINE" "$PROG_OUT"; then fail "an exit line for a key that is not one of ${EXIT_KEYS[*]}"; fi
}

# start_program_sigint_ignored DIR PROGRAM: as start_program, from a parent
# that ignores SIGINT, as nohup or a script's background job does.
start_program_sigint_ignored() {
  # shellcheck disable=SC2016  # $0 is the inner shell's
  start_program "$1" bash -c 'trap "" INT; exec "$0"' "$2"
}

# expect_sigint_ignored: a SIGINT leaves the program running.
expect_sigint_ignored() {
  kill -INT "$PROG_PID"
  sleep 1
  running || fail "the program ended on a SIGINT that its parent ignores"
}

# damaged_glyphs_font SOURCE DEST: a copy of the TrueType font SOURCE whose
# glyph outlines are overwritten: it opens as a font but renders no text.
damaged_glyphs_font() {
  local src=$1 dest=$2 tables i entry off len
  cp "$src" "$dest"
  tables=$(od -An -j4 -N2 -tu1 "$src" | awk '{print $1 * 256 + $2}')
  for ((i = 0; i < tables; i++)); do
    entry=$((12 + 16 * i))
    [ "$(dd if="$src" bs=1 skip="$entry" count=4 2>/dev/null)" = glyf ] || continue
    read -r off len < <(od -An -j$((entry + 8)) -N8 -tu1 "$src" |
      awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}')
    head -c "$len" /dev/zero | tr '\0' '\377' |
      dd of="$dest" bs=65536 seek="$off" oflag=seek_bytes conv=notrunc 2>/dev/null
    return 0
  done
  fail "$src has no glyf table"
}

# expect_installed_programs ROOT [RUNNER...]: pinvolta and sdl_probe as a
# package installed them under ROOT (empty for this machine's own), each
# started on a new 1024x768 display and ended with Esc, with its lines and
# status 0. The commands are started from an unrelated folder; with a RUNNER
# (qemu, for an architecture this machine cannot exec), the programs
# themselves through it, from the font's folder where the commands start them.
expect_installed_programs() {
  local root=$1 program elsewhere=$SESSION_TMP/elsewhere sizes
  shift
  mkdir -p "$elsewhere"
  start_xvfb 1024x768
  for program in pinvolta sdl_probe; do
    if [ $# -eq 0 ]; then
      [ -x "$root/usr/bin/$program" ] || fail "the package installed no /usr/bin/$program"
      start_program "$elsewhere" "$root/usr/bin/$program"
    else
      start_program "$root/usr/share/pinvolta" "$@" "$root/usr/lib/pinvolta/$program"
    fi
    wait_for_panel
    keys "$EXIT_KEY"
    wait_exit 10
    expect_status 0
    case $program in
      pinvolta) expect_output "${LAUNCHER_DRAWN[@]}" "$EXIT_KEY_LINE" "$FAREWELL_LINE" ;;
      sdl_probe)
        mapfile -t sizes < <(probe_size_lines 1024 768)
        expect_output "${sizes[@]}" "$EXIT_KEY_LINE"
        ;;
    esac
    echo "installed $program: lines and status 0 as expected"
  done
}

# signal_status NAME: the status a program reports after the signal NAME.
signal_status() { echo $((EXIT_STOPPED_BASE + $(kill -l "$1"))); }

# run_case CASE [ARG...]: the script's function case_CASE, or a usage line
# that lists the cases when there is none.
run_case() {
  if [ $# -eq 0 ] || ! declare -F "case_$1" >/dev/null; then
    echo "usage: ${0##*/} CASE [ARG...]; CASE is one of: $(declare -F | sed -n 's/^declare -f case_//p' | paste -sd ' ')" >&2
    exit 2
  fi
  "case_$1" "${@:2}"
}
