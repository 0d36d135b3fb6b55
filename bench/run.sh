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
. "$(dirname "$0")/../tests/harness.sh"
start_xvfb "$size"

# Each command carries its SDL 1.2 in its own environment, so that programs on
# the two implementations are measured alternately in the same run.
use_sdl compat
compat_env="LD_LIBRARY_PATH=$LD_LIBRARY_PATH|"
use_sdl classic
sdl_prefix() { if [ "$1" = compat ]; then printf '%s' "$compat_env"; fi; }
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
for impl in classic compat; do
  prefix=$(sdl_prefix "$impl")
  minimal="${prefix}${renderer_defaults}./bench_minimal"
  compare "SDL 1.2: $impl - launcher" pinvolta "${prefix}./pinvolta" minimal "$minimal|Choose Game"
  compare "SDL 1.2: $impl - probe" sdl_probe "${prefix}./sdl_probe" minimal "$minimal|Prova SDL"
done

echo
echo "Targets for the launcher on sdl12-compat against the minimal program on classic SDL:"
echo "first display update at most 3 times (stretch 1.5 times), peak resident memory at most 30 MiB."
compare "The launcher on sdl12-compat, as started, against minimal on classic SDL" \
  "pinvolta compat" "$(sdl_prefix compat)./pinvolta" "minimal classic" "./bench_minimal|Choose Game"
compare "The same with SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 set by the user" \
  "pinvolta opengl" "$(sdl_prefix compat)SDL_RENDER_DRIVER=opengl|SDL_FRAMEBUFFER_ACCELERATION=1|./pinvolta" \
  "minimal classic" "./bench_minimal|Choose Game"
