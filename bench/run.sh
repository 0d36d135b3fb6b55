#!/usr/bin/env bash
# run.sh BUILD_DIR [RUNS]: on a private X server, the launcher and the probe,
# each beside the minimal program for the same picture, on each SDL 1.2
# implementation; then the launcher on sdl12-compat beside the minimal program
# on classic SDL, as it starts and with the OpenGL renderer a user may select.
# Prints one table per pair; asserts nothing.
set -u
build=$(cd "$1" && pwd)
runs=${2:-15}
size=1280x1024
. "$(dirname "$0")/../scripts/x_session.sh"
start_xvfb "$size"

# Each command carries its SDL 1.2 in its own environment, so that programs on
# the two implementations are measured alternately in the same run: for each
# kind the build found ("KIND WHERE" lines), the words that select it.
declare -A sdl_env
kinds=()
while read -r kind where; do
  kinds+=("$kind")
  if [ "$where" = default ]; then sdl_env[$kind]=""; else sdl_env[$kind]="LD_LIBRARY_PATH=$where|"; fi
done <"$build/sdl-implementations"
# The renderer the programs choose for themselves on sdl12-compat, given to the
# minimal program there so that it draws the same way; classic SDL ignores it.
renderer_defaults="SDL_RENDER_DRIVER=software|SDL_FRAMEBUFFER_ACCELERATION=0|"

# compare TITLE NAME_A CMD_A NAME_B CMD_B
compare() {
  echo
  echo "$1"
  "$build/bench/bench_harness" "$runs" "$build" "$build/bench/bench_first_update.so" "${@:2}" || exit 1
}

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Display: Xvfb ${size}x24; $runs runs of each program, alternating."
for kind in "${kinds[@]}"; do
  minimal="${sdl_env[$kind]}${renderer_defaults}./bench_minimal"
  compare "SDL 1.2: $kind - launcher" pinvolta "${sdl_env[$kind]}./pinvolta" minimal "$minimal|Choose Game"
  compare "SDL 1.2: $kind - probe" sdl_probe "${sdl_env[$kind]}./sdl_probe" minimal "$minimal|Prova SDL"
done

if [ -z "${sdl_env[classic]+set}" ] || [ -z "${sdl_env[compat]+set}" ]; then
  echo
  echo "Only one SDL 1.2 here: no comparison of sdl12-compat against classic SDL."
  exit 0
fi
echo
echo "Targets for the launcher on sdl12-compat against the minimal program on classic SDL:"
echo "first display update at most 3 times (stretch 1.5 times), peak resident memory at most 30 MiB."
compare "The launcher on sdl12-compat, as started, against minimal on classic SDL" \
  "pinvolta compat" "${sdl_env[compat]}./pinvolta" "minimal classic" "${sdl_env[classic]}./bench_minimal|Choose Game"
compare "The same with SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 set by the user" \
  "pinvolta opengl" "${sdl_env[compat]}SDL_RENDER_DRIVER=opengl|SDL_FRAMEBUFFER_ACCELERATION=1|./pinvolta" \
  "minimal classic" "${sdl_env[classic]}./bench_minimal|Choose Game"
