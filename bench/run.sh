#!/usr/bin/env bash
# run.sh BUILD_DIR [RUNS]: on a private X server, on each SDL 1.2
# implementation the build found, the launcher and the probe each beside the
# minimal program for the same picture, the launcher beside the minimal one
# that starts the same subsystems (video and audio), and the shipped session
# with its X server beside xinit with the minimal program; then the launcher on
# sdl12-compat beside the minimal program on classic SDL, as it starts and with
# the OpenGL renderer a user may select. Prints one table per pair, the
# processes the sessions start, and the targets with what was measured;
# asserts nothing.
set -u
build=$(cd "$1" && pwd)
runs=${2:-15}
size=1280x1024
. "$(dirname "$0")/../scripts/x_session.sh"
start_xvfb "$size"
results=$SESSION_TMP/results
: >"$results"

# Each command carries its SDL 1.2 in its own environment, so that programs on
# the two implementations are measured alternately in the same run: for each
# kind the build found ("KIND WHERE" lines), the words that select it.
declare -A sdl_env sdl_name=([classic]="classic SDL" [compat]=sdl12-compat)
kinds=()
while read -r kind where; do
  kinds+=("$kind")
  if [ "$where" = default ]; then sdl_env[$kind]=""; else sdl_env[$kind]="LD_LIBRARY_PATH=$where|"; fi
done <"$build/sdl-implementations"
# The renderer the programs choose for themselves on sdl12-compat, given to the
# minimal program there so that it draws the same way; classic SDL ignores it.
renderer_defaults="SDL_RENDER_DRIVER=software|SDL_FRAMEBUFFER_ACCELERATION=0|"

# compare TAG TITLE NAME_A CMD_A NAME_B CMD_B
compare() {
  echo
  echo "$2"
  echo
  BENCH_PANEL="${PANEL_PROBE[*]}" "$build/bench/bench_harness" "$runs" "$build" "$build/bench/bench_preload.so" \
    "$results" "$1" "${@:3}" || exit 1
}

# The session as the package installs it, with a private runtime folder as
# the unit gives it, on a display of its own; TERM as systemd sets it on a
# virtual console.
prefix=$SESSION_TMP/usr
cmake --install "$build" --prefix "$prefix" >"$SESSION_TMP/install.log" 2>&1 ||
  { cat "$SESSION_TMP/install.log" >&2; exit 1; }
unset RUNTIME_DIRECTORY
export XDG_RUNTIME_DIR=$SESSION_TMP/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
reserve_display
xinit=$(command -v xinit) || fail "no xinit"
xvfb=$(command -v Xvfb)
server_options="-noreset|-nolisten|tcp|-screen|0|${size}x24"
session_env="DISPLAY=:$DISPLAY_NUMBER|TERM=linux|"
shipped_session="$prefix/lib/pinvolta/session|:$DISPLAY_NUMBER|$xvfb|$server_options"
minimal_session="$xinit|$build/bench_minimal|$LAUNCHER_LABEL|--|$xvfb|:$DISPLAY_NUMBER|$server_options"

# count_processes COMMAND: "PROCESSES PROGRAMS", the processes that COMMAND
# (words separated by '|', NAME=VALUE ones first) starts, itself included, and
# the programs they run, as strace sees them over one run ended by Esc.
count_processes() {
  local trace=$SESSION_TMP/trace words i=0
  IFS='|' read -r -a words <<<"$1"
  while [[ ${words[i]} == ?*=* ]]; do i=$((i + 1)); done
  start_program "$build" env "${words[@]:0:i}" strace -f -qq -o "$trace" -e trace=process "${words[@]:i}"
  DISPLAY=:$DISPLAY_NUMBER wait_for_panel
  DISPLAY=:$DISPLAY_NUMBER keys "${EXIT_KEYS[0]}" 2>/dev/null
  wait_exit 30
  awk '/^[0-9]+ +(clone|clone3|fork|vfork)\(/ && !/CLONE_THREAD/ { processes++ }
       /execve/ && / = 0$/ { programs++ }
       END { print processes + 1, programs + 0 }' "$trace"
}

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Display: Xvfb ${size}x24; $runs runs of each program ended by Esc and $runs by SIGTERM, alternating."
for kind in "${kinds[@]}"; do
  sdl=${sdl_env[$kind]}
  minimal="$sdl${renderer_defaults}./bench_minimal"
  compare "$kind.launcher" "${sdl_name[$kind]}: the launcher" pinvolta "$sdl./pinvolta" minimal "$minimal|$LAUNCHER_LABEL"
  compare "$kind.audio" "${sdl_name[$kind]}: the launcher against the minimal program with video and audio" \
    pinvolta "$sdl./pinvolta" "minimal audio" "$minimal|$LAUNCHER_LABEL|audio"
  compare "$kind.probe" "${sdl_name[$kind]}: the probe" sdl_probe "$sdl./sdl_probe" minimal "$minimal|$PROBE_LABEL"
  compare "$kind.session" "${sdl_name[$kind]}: the shipped session with its Xvfb against xinit minimal -- Xvfb" \
    session "$sdl$session_env$shipped_session" "minimal session" "$sdl$renderer_defaults$session_env$minimal_session"
done

kind=${kinds[0]}
read -r shipped_processes shipped_programs < <(count_processes "${sdl_env[$kind]}$session_env$shipped_session")
read -r minimal_processes minimal_programs < <(count_processes "${sdl_env[$kind]}$renderer_defaults$session_env$minimal_session")
echo
echo "What the sessions start, in one run to Esc on ${sdl_name[$kind]} (strace -f)"
echo
echo "| | session | minimal session |"
echo "|---|---|---|"
echo "| processes, the first included | $shipped_processes | $minimal_processes |"
echo "| programs run (execve) | $shipped_programs | $minimal_programs |"

if [ -n "${sdl_env[classic]+set}" ] && [ -n "${sdl_env[compat]+set}" ]; then
  compare cross "The launcher on sdl12-compat, as started, against minimal on classic SDL" \
    "pinvolta compat" "${sdl_env[compat]}./pinvolta" "minimal classic" "${sdl_env[classic]}./bench_minimal|$LAUNCHER_LABEL"
  compare opengl "The same with SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 set by the user" \
    "pinvolta opengl" "${sdl_env[compat]}SDL_RENDER_DRIVER=opengl|SDL_FRAMEBUFFER_ACCELERATION=1|./pinvolta" \
    "minimal classic" "${sdl_env[classic]}./bench_minimal|$LAUNCHER_LABEL"
fi

# target TEXT TAG METRIC UNIT LIMIT [STRETCH]: a row of the targets, met when
# the ratio is at most LIMIT.
target() {
  local a b
  read -r a b < <(awk -F'\t' -v tag="$2" -v metric="$3" '$1 == tag && $2 == metric { print $3, $4 }' "$results")
  if [ -z "${a:-}" ]; then
    echo "| $1 | not measured: not both SDL 1.2 here | | at most $5${6:+ (stretch $6)} | |"
    return
  fi
  awk -v text="$1" -v a="$a" -v b="$b" -v unit="$4" -v limit="$5" -v stretch="${6:-}" 'BEGIN {
    ratio = a / b
    met = ratio <= limit ? "yes" : "no"
    if (stretch != "" && ratio <= stretch) met = "yes, and the stretch"
    printf "| %s | %s / %s %s | %.2f | at most %s%s | %s |\n", text, a, b, unit, ratio, limit,
      stretch != "" ? " (stretch " stretch ")" : "", met }'
}

echo
echo "Targets, side by side in this run (ratio first / second)"
echo
echo "| | measured | ratio | target | met |"
echo "|---|---|---|---|---|"
target "launcher exec to panel: pinvolta on sdl12-compat / minimal on classic SDL" cross panel ms 1.00 0.80
if [ -n "${sdl_env[compat]+set}" ]; then
  target "exit after Esc on sdl12-compat: pinvolta / minimal with video and audio" compat.audio key_exit ms 1.10
  read -r a b < <(awk -F'\t' '$1 == "compat.audio" && $2 == "sdl_quit" { print $3, $4 }' "$results")
  echo "| time in SDL_Quit on sdl12-compat: pinvolta / minimal with video and audio | $a / $b ms | | no window-manager wait left (SDL 2 waits up to 100 ms for one) | |"
fi
for kind in "${kinds[@]}"; do
  target "first frame on ${sdl_name[$kind]}: pinvolta / minimal" "$kind.launcher" panel ms 1.05
  target "peak memory on ${sdl_name[$kind]}: pinvolta / minimal" "$kind.launcher" rss MiB 1.10
  target "start to panel on ${sdl_name[$kind]}: shipped session / minimal session" "$kind.session" panel ms 1.05
done
