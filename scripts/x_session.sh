# The X session that the project's tools and tests share: a private Xvfb, one
# program run in the background with its output kept, key presses and
# screenshots. Source it; on exit, or on a stop signal, it ends the program
# and the server it started and removes its files. tests/harness.sh adds the
# checks of the tests.
# shellcheck disable=SC2034  # what it sets is for the scripts that source it

SESSION_TMP=$(mktemp -d "${TMPDIR:-/tmp}/pinvolta-x.XXXXXX")
XVFB_PID=
PROG_PID=
PROG_OUT=$SESSION_TMP/stdout
PROG_ERR=$SESSION_TMP/stderr

x_session_cleanup() {
  if [ -n "$PROG_PID" ] && kill -0 "$PROG_PID" 2>/dev/null; then
    kill -KILL "$PROG_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -rf "$SESSION_TMP"
}
trap x_session_cleanup EXIT
# A stop signal leaves through the EXIT trap, so that no server is left behind.
for signal in HUP INT QUIT TERM; do
  # shellcheck disable=SC2064  # each trap names its own signal
  trap "exit \$((128 + $(kill -l $signal)))" "$signal"
done
unset signal

# fail MESSAGE: says what went wrong and exits 1 (tests/harness.sh says more).
fail() {
  echo "error: $*" >&2
  exit 1
}

# The programs' console lines, exit keys and screen as their headers give them
# (cmake/cabinet_facts.cmake names them): EXIT_KEY_LINE, SCREEN_NAME and the
# rest; the panel as PANEL_X and the like, and PANEL_COLOUR, below.
cabinet_facts=$(cmake -P "$(dirname "${BASH_SOURCE[0]}")/../cmake/cabinet_facts.cmake") ||
  fail "the programs' facts could not be read from their headers"
while IFS='=' read -r name value; do
  printf -v "$name" '%s' "$value"
done <<<"$cabinet_facts"
unset cabinet_facts name value

# x_keysym SDLK_NAME: the X keysym name of SDL 1.2's key, which is SDL's
# without its prefix but for the keys named here.
x_keysym() {
  case $1 in
    SDLK_ESCAPE) echo Escape ;;
    SDLK_RETURN) echo Return ;;
    SDLK_SPACE) echo space ;;
    *) echo "${1#SDLK_}" ;;
  esac
}
# The exit keys by their X keysym names, the first the one the tools press.
read -r -a sdl_exit_keys <<<"$EXIT_KEYS"
EXIT_KEYS=()
for key in "${sdl_exit_keys[@]}"; do
  EXIT_KEYS+=("$(x_keysym "$key")")
done
unset sdl_exit_keys key

# start_xvfb [WIDTHxHEIGHT]: a server of our own on a display number it picks
# itself, kept up between clients (-noreset); exports DISPLAY.
start_xvfb() {
  local size=${1:-1024x768}
  local numfile=$SESSION_TMP/display
  : >"$numfile"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${size}x24" \
    3>"$numfile" >"$SESSION_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  await_display "$numfile" "$XVFB_PID" "$SESSION_TMP/xvfb.log" || fail "Xvfb did not start"
}

# await_display FILE PID LOG: exports DISPLAY as the number that the server
# PID writes to FILE (its -displayfd), within 30 s; fails, with the server's
# LOG shown, should it end first or take longer.
await_display() {
  local _
  for _ in $(seq 600); do
    if [ -s "$1" ]; then
      DISPLAY=":$(tr -d '[:space:]' <"$1")"
      export DISPLAY
      return 0
    fi
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  cat "$3" >&2
  return 1
}

# reserve_display: sets DISPLAY_NUMBER to a display number for a server that
# must be told it before it starts (the session's), so that -displayfd is no use. A
# number well above those that -displayfd servers take, free of an X lock and
# socket, and held against other users of this function by a lock of our own
# for as long as this shell runs.
reserve_display() {
  local n
  for n in $(shuf -i 61000-61999 -n 200); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    exec {DISPLAY_LOCK_FD}>"${TMPDIR:-/tmp}/pinvolta-session-test-$n.lock"
    if flock -n "$DISPLAY_LOCK_FD"; then
      DISPLAY_NUMBER=$n
      return 0
    fi
    exec {DISPLAY_LOCK_FD}>&-
  done
  fail "no free display number"
}

# use_sdl default|FOLDER: which SDL 1.2 the programs load: the one the dynamic
# loader finds, or the libSDL-1.2.so.0 in FOLDER (Debian keeps a second SDL 1.2
# in a folder of its own). CTest gives each case its SDL_LIB_DIR.
use_sdl() {
  case "$1" in
    default) unset LD_LIBRARY_PATH ;;
    /*)
      [ -e "$1/libSDL-1.2.so.0" ] || fail "no libSDL-1.2.so.0 in $1"
      export LD_LIBRARY_PATH=$1
      ;;
    *) fail "use_sdl: '$1' is neither default nor a folder" ;;
  esac
}

# start_program DIR PROGRAM [ARG...]: runs PROGRAM with DIR as working folder.
start_program() {
  local dir=$1
  shift
  (cd "$dir" && exec "$@") >"$PROG_OUT" 2>"$PROG_ERR" &
  PROG_PID=$!
}

running() { kill -0 "$PROG_PID" 2>/dev/null; }

# wait_exit SECONDS: sets PROG_STATUS; fails if the program is still running.
wait_exit() {
  local limit=$1 i
  for i in $(seq $((limit * 20))); do
    running || break
    sleep 0.05
  done
  if running; then
    kill -KILL "$PROG_PID" 2>/dev/null
    wait "$PROG_PID" 2>/dev/null
    PROG_PID=
    fail "the program was still running after ${limit}s"
  fi
  wait "$PROG_PID"
  PROG_STATUS=$?
  PROG_PID=
}

screenshot() { import -window root "$1" 2>/dev/null || fail "no screenshot of $DISPLAY"; }

# pixel FILE X Y: prints "r,g,b", 0 to 255 each.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# colour_class R,G,B: blue, white, black, magenta or other, with room for the
# precision a 16-bit display loses.
colour_class() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  if [ "$r" -le 16 ] && [ "$g" -le 16 ] && [ "$b" -ge 230 ]; then echo blue
  elif [ "$r" -ge 230 ] && [ "$g" -ge 230 ] && [ "$b" -ge 230 ]; then echo white
  elif [ "$r" -le 16 ] && [ "$g" -le 16 ] && [ "$b" -le 16 ]; then echo black
  elif [ "$r" -ge 230 ] && [ "$g" -ge 90 ] && [ "$g" -le 110 ] && [ "$b" -ge 230 ]; then echo magenta
  else echo other
  fi
}

# wait_for_colour CLASS X Y SECONDS: until the display shows CLASS there.
wait_for_colour() {
  local want=$1 x=$2 y=$3 limit=$4 i shot=$SESSION_TMP/wait.png
  for i in $(seq $((limit * 5))); do
    if import -window root "$shot" 2>/dev/null &&
      [ "$(colour_class "$(pixel "$shot" "$x" "$y")")" = "$want" ]; then
      return 0
    fi
    if [ -n "$PROG_PID" ] && ! running; then
      fail "the program ended before showing its screen"
    fi
    sleep 0.2
  done
  fail "no $want at ($x,$y) after ${limit}s"
}

# The panel every program here draws, its last column and row, and the area
# as ImageMagick's crops name it.
read -r PANEL_X PANEL_Y PANEL_W PANEL_H <<<"$PANEL"
unset PANEL  # a case script's name for the colour class it expects
PANEL_RIGHT=$((PANEL_X + PANEL_W - 1)) PANEL_BOTTOM=$((PANEL_Y + PANEL_H - 1))
PANEL_AREA=${PANEL_W}x${PANEL_H}+$PANEL_X+$PANEL_Y
# A point of the panel that the label never covers.
PANEL_PROBE=($((PANEL_X + PANEL_W / 2)) $((PANEL_Y + 140)))

# The colour class of the launcher's and the probe's panel.
PANEL_COLOUR=$(colour_class "$PANEL_COLOUR_RGB")

# panel_shown FILE [CLASS]: the screenshot FILE shows the panel (in
# PANEL_COLOUR unless CLASS says otherwise).
panel_shown() { [ "$(colour_class "$(pixel "$1" "${PANEL_PROBE[@]}")")" = "${2:-$PANEL_COLOUR}" ]; }

# wait_for_panel [CLASS]: until the panel is on the display.
wait_for_panel() { wait_for_colour "${1:-$PANEL_COLOUR}" "${PANEL_PROBE[@]}" 20; }

keys() { xdotool key --delay 80 "$@"; }
