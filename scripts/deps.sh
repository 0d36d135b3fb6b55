#!/usr/bin/env bash
# Installs the Debian packages that a task needs and this machine lacks.
# Usage: scripts/deps.sh build|run|test|package|bench
set -euo pipefail

# g++-multilib compiles the i386 object modules.
build_pkgs=(g++ g++-multilib make cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev fonts-dejavu-core)
# Showing the launcher where there is no X display needs a virtual one.
run_pkgs=(xvfb xdotool x11-utils imagemagick)
# CPack reads the libraries the programs link with dpkg-shlibdeps and file.
package_pkgs=(dpkg-dev file)
test_pkgs=(googletest libgtest-dev xvfb xdotool x11-utils imagemagick libsdl1.2-compat "${package_pkgs[@]}")
# The program that the tests link from the i386 modules runs on Debian's i386
# SDL 1.2 and SDL_ttf. Their -dev packages cannot be installed beside the amd64
# ones, so only the runtimes come; its 32-bit libstdc++ comes with g++-multilib.
test_pkgs+=(libsdl1.2debian:i386 libsdl-ttf2.0-0:i386)
# The package test's checks (lintian, man rendering, systemd-analyze verify of
# the unit) and the session tests, which start the session under xinit.
test_pkgs+=(lintian man-db groff-base systemd xinit procps)

case "${1:-}" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  package) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  bench) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" libsdl1.2-compat) ;;
  *) echo "usage: $0 build|run|test|package|bench" >&2; exit 2 ;;
esac

native_arch=$(dpkg --print-architecture)

# A name without an architecture means the native package, or an
# Architecture: all one. dpkg-query answers such a name with one line for each
# architecture installed (libsdl1.2-compat for amd64 and i386, say), so the
# native line is the one that counts.
installed() {
  local status
  case "$1" in
    *:*) status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
      [ "$status" = "install ok installed" ] ;;
    *) status=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null || true)
      grep -qx -e "$native_arch install ok installed" -e "all install ok installed" <<<"$status" ;;
  esac
}

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
# apt offers i386 packages only once dpkg takes the architecture; the update
# below then fetches its package lists.
foreign=" $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for pkg in "${missing[@]}"; do
  if [[ $pkg == *:i386 && $foreign != *" i386 "* ]]; then
    echo "Adding the i386 architecture to dpkg"
    "${sudo[@]}" dpkg --add-architecture i386
    foreign="$foreign i386 "
  fi
done
echo "Installing missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
