#!/usr/bin/env bash
# Installs the Debian packages that a task needs and this machine lacks.
# Usage: scripts/deps.sh build|run|test|package|bench|repo|boot|boot-arm64
#        scripts/deps.sh cross ARCH   (a cross build for ARCH and its tests)
set -euo pipefail

native_arch=$(dpkg --print-architecture)

# Xlib's headers for the calls the programs make on SDL's X display.
build_pkgs=(g++ make cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev libx11-dev fonts-dejavu-core)
# Showing the launcher where there is no X display needs a virtual one.
run_pkgs=(xvfb xdotool x11-utils imagemagick)
# CPack reads the libraries the programs link with dpkg-shlibdeps and file;
# dwz compresses the debug information of pinvolta-dbgsym, and systemd.pc
# names the folder of the unit (in systemd-dev from Debian 13 on).
systemd_pc=systemd-dev
[ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ] && systemd_pc=systemd
package_pkgs=(dpkg-dev file dwz "$systemd_pc")
# Mesa's OpenGL, which sdl12-compat's SDL 2 takes when a user selects the OpenGL
# renderer: the tests check that such a choice stands, the benchmark measures it.
mesa_pkgs=(libgl1 libglx-mesa0)
# Debian 12's libSDL-1.2.so.0 is classic SDL, with sdl12-compat beside it in a
# package of its own, which the tests and the benchmark run on as well. From
# Debian 13 on sdl12-compat is the only SDL 1.2 (libsdl1.2debian itself), and
# libsdl1.2-compat only a transitional name for it.
second_sdl=()
[ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ] && second_sdl=(libsdl1.2-compat)
# libxfixes-dev: the tests' own X client reads the cursor shown; xrandr
# (x11-xserver-utils) changes the display's mode under the programs.
test_pkgs=(googletest libgtest-dev xvfb xdotool x11-utils x11-xserver-utils imagemagick libxfixes-dev "${second_sdl[@]}" "${package_pkgs[@]}" "${mesa_pkgs[@]}")
# On amd64, g++-multilib compiles the i386 object modules, and the program that
# the tests link from them runs on Debian's i386 SDL 1.2 and SDL_ttf. Their
# -dev packages cannot be installed beside the amd64 ones, so only the runtimes
# come; its 32-bit libstdc++ comes with g++-multilib. Elsewhere the build
# leaves the modules out.
if [ "$native_arch" = amd64 ]; then
  build_pkgs+=(g++-multilib)
  test_pkgs+=(libsdl1.2debian:i386 libsdl-ttf2.0-0:i386)
fi
# The package test's checks (lintian, man rendering, systemd-analyze verify of
# the unit) and the session tests, whose cases write X cookies with xauth.
test_pkgs+=(lintian man-db groff-base systemd xauth procps)
# The package's repository is published with reprepro and signed with gpg,
# whose keys only its agent makes (a recommendation of gpg's, which
# --no-install-recommends leaves out).
repo_pkgs=(reprepro gpg gpg-agent gpgv)
# The shell files of the tree are checked with shellcheck.
test_pkgs+=(shellcheck "${repo_pkgs[@]}")

case "${1:-}" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  package) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  repo) wanted=("${repo_pkgs[@]}") ;;
  # The boot test boots its disks under QEMU, the cabinet images through
  # SeaBIOS and OVMF's UEFI, drives them from Python and reads their screens
  # with the end-to-end tests' ImageMagick checks; the disks' own tools
  # (debootstrap, mmdebstrap, mkfs, GRUB's images) the scripts that make
  # them install. Its cabinets' network reaches only the test's own servers
  # on this machine: QEMU hands their connections to socat, which passes
  # them on to the repository's static web server (the repository made with
  # reprepro and gpg) and to systemd-journal-remote.
  boot) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}" qemu-system-x86 ovmf python3 imagemagick "${repo_pkgs[@]}"
    socat systemd-journal-remote) ;;
  # The arm64 package's boot test: the arm64 machine and its UEFI firmware,
  # and dpkg-architecture, which names its processor for qemu-user; the
  # package itself is built in fresh roots, and the image's tools the
  # script that makes it installs.
  boot-arm64) wanted=(qemu-system-arm qemu-efi-aarch64 python3 imagemagick dpkg-dev) ;;
  # The benchmark's harness presses keys through XTest; its session rows run
  # xinit, and count the session's processes with strace.
  bench) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${second_sdl[@]}" "${mesa_pkgs[@]}" libxtst-dev xinit strace) ;;
  cross) [ $# -eq 2 ] || { echo "usage: $0 cross ARCH" >&2; exit 2; }
    arch=$2
    # Clang and lld cross-compile against the C++ library of the cross
    # toolchain packages, and llvm strips the packaged programs: Debian's
    # g++-TRIPLET would take g++-multilib away. The C++ library's
    # version is the release's own libstdc++'s, as is that of the ARCH
    # libstdc++6 the programs run with. They run under qemu-user on Debian's
    # ARCH SDL 1.2 and SDL_ttf, installed beside the native ones; the package
    # check reads those with dpkg-shlibdeps, and lints the package. The -dev
    # packages scripts/cross-dev.sh unpacks.
    gcc_major=$(dpkg-query -W -f='${Version}' "libstdc++6:$native_arch" | sed -E 's/^([0-9]+:)?([0-9]+).*/\2/')
    wanted=(make cmake pkg-config libx11-dev fonts-dejavu-core clang lld llvm qemu-user
      "libstdc++-$gcc_major-dev-$arch-cross" "libstdc++6:$arch" "libsdl1.2debian:$arch" "libsdl-ttf2.0-0:$arch"
      "${run_pkgs[@]}" "${package_pkgs[@]}" lintian) ;;
  *) echo "usage: $0 build|run|test|package|bench|repo|boot|boot-arm64|cross ARCH" >&2; exit 2 ;;
esac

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

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  # apt offers a foreign architecture's packages only once dpkg takes the
  # architecture; the update below then fetches its package lists.
  foreign=" $(dpkg --print-foreign-architectures | tr '\n' ' ') "
  for pkg in "${missing[@]}"; do
    arch=${pkg##*:}
    if [[ $pkg == *:* && $arch != "$native_arch" && $foreign != *" $arch "* ]]; then
      echo "Adding the $arch architecture to dpkg"
      "${sudo[@]}" dpkg --add-architecture "$arch"
      foreign="$foreign $arch "
    fi
  done
  echo "Installing missing packages: ${missing[*]}"
  # Other developers' apt runs on the same machine hold the lock for a while.
  "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
