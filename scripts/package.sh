#!/usr/bin/env bash
# package.sh BUILD_DIR [CMAKE_ARG...]: the Debian packages, built in BUILD_DIR
# (a folder of its own, apart from the ordinary build) the way Debian builds
# its packages (the package preset): the compile and link flags of
# dpkg-buildflags with every hardening feature on, CMake adding none of its
# own; the package itself and its pinvolta-dbgsym (.ddeb). The i386 object
# modules keep their own fixed flags and are not packaged.
# PINVOLTA_MAINTAINER in the environment sets the package's maintainer, and
# PINVOLTA_DEBIAN_REVISION its Debian revision; DEB_HOST_ARCH, when it is not
# this machine's architecture, makes it a cross build for that architecture
# (cmake/cross.cmake; dpkg-buildflags gives its flags), whose -dev folder a
# CMAKE_ARG names (-DPINVOLTA_CROSS_DEV_ROOT=...).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
command -v dwz >/dev/null || { echo "$0: dwz is missing (Debian package dwz; make package installs it)" >&2; exit 1; }

# What CPack makes of its own (the staging folders, the .ddeb's files)
# follows the umask; the modes of Debian's packages do not (dh_fixperms).
umask 022
# Two builds of one commit give the same bytes: every time stamp in them is
# the commit's (the changelog's newest date outside a git checkout), and no
# path of the build machine's is left in the programs (dpkg-buildflags maps
# the source folder, which it takes to be the working one; the build folder
# is mapped here).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null ||
    date -d "$(sed -n 's/^ -- .*  //p' "$src/packaging/changelog" | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH
cd "$src"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS (where _FORTIFY_SOURCE is); debhelper passes them on
# with the compile flags in the same way.
map="-ffile-prefix-map=$build=/build"
export CFLAGS="$CFLAGS $CPPFLAGS $map" CXXFLAGS="$CXXFLAGS $CPPFLAGS $map"
config=(--preset package)
host_arch=${DEB_HOST_ARCH:-$(dpkg --print-architecture)}
[ "$host_arch" = "$(dpkg --print-architecture)" ] ||
  config+=(--toolchain "$src/cmake/cross.cmake" "-DPINVOLTA_ARCH=$host_arch")
[ -n "${PINVOLTA_MAINTAINER:-}" ] && config+=("-DPINVOLTA_MAINTAINER=$PINVOLTA_MAINTAINER")
[ -n "${PINVOLTA_DEBIAN_REVISION:-}" ] && config+=("-DPINVOLTA_DEBIAN_REVISION=$PINVOLTA_DEBIAN_REVISION")
cmake -B "$build" "${config[@]}" "$@"
cmake --build "$build" -j "$(nproc)"
cd "$build"
rm -f ./*.deb ./*.ddeb
cpack -G DEB

# CPack's .ddeb names its files in md5sums by their staging paths and has no
# documentation folder, and executable debug files; debhelper's dbgsym lists them from the package's
# root and links its folder to the package's, as lintian asks. Rebuilt so.
for ddeb in ./*-dbgsym_*.ddeb; do
  tree=$(mktemp -d "$build/ddeb.XXXXXX")
  dpkg-deb -R "$ddeb" "$tree"
  chmod 755 "$tree"
  find "$tree/usr" -type f -exec chmod 644 {} +
  (cd "$tree" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs -r md5sum >DEBIAN/md5sums)
  package=$(dpkg-deb -f "$ddeb" Package)
  mkdir -p "$tree/usr/share/doc"
  ln -s "${package%-dbgsym}" "$tree/usr/share/doc/$package"
  dpkg-deb --root-owner-group -Zxz -b "$tree" "$ddeb" >/dev/null
  rm -rf "$tree"
done
