#!/usr/bin/env bash
# run.sh BUILD_DIR [RUNS]: the launcher and the probe, each beside the minimal
# program for the same picture, on each SDL 1.2 implementation, on a private
# X server. Prints one table per pair; asserts nothing.
set -u
build=$(cd "$1" && pwd)
runs=${2:-15}
. "$(dirname "$0")/../tests/harness.sh"
start_xvfb 1280x720

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Display: Xvfb 1280x720x24; $runs runs of each program, alternating."
# Each SDL 1.2 implementation the build found, as "KIND WHERE" lines.
mapfile -t impls <"$build/sdl-implementations"
for entry in "${impls[@]}"; do
  impl=${entry%% *}
  use_sdl "${entry#* }"
  echo
  echo "SDL 1.2: $impl - launcher"
  "$build/bench/bench_harness" "$runs" "$build" "$build/bench/bench_first_update.so" \
    pinvolta ./pinvolta minimal "./bench_minimal|Choose Game" || exit 1
  echo
  echo "SDL 1.2: $impl - probe"
  "$build/bench/bench_harness" "$runs" "$build" "$build/bench/bench_first_update.so" \
    sdl_probe ./sdl_probe minimal "./bench_minimal|Prova SDL" || exit 1
done
