#!/usr/bin/env bash
# Installs the Debian packages that a task needs and this machine lacks.
# Usage: scripts/deps.sh build|run|test
set -euo pipefail

build_pkgs=(g++ make cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev fonts-dejavu-core)
# Showing the launcher where there is no X display needs a virtual one.
run_pkgs=(xvfb xdotool x11-utils imagemagick)
test_pkgs=(googletest libgtest-dev xvfb xdotool x11-utils imagemagick libsdl1.2-compat)

case "${1:-}" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 build|run|test" >&2; exit 2 ;;
esac

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
