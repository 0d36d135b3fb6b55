#!/usr/bin/env bash
# package.sh BUILD_DIR [CMAKE_ARG...]: the Debian package, built in BUILD_DIR
# (a folder of its own, apart from the ordinary build) the way Debian builds
# its packages: the compile and link flags of dpkg-buildflags with every
# hardening feature on, CMake adding none of its own (build type None). The
# i386 object modules keep their own fixed flags and are not packaged.
# PINVOLTA_MAINTAINER in the environment sets the package's maintainer; for a
# cross build, DEB_HOST_ARCH names the architecture (dpkg-buildflags gives
# its flags) and the CMake arguments its toolchain.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS (where _FORTIFY_SOURCE is); debhelper passes them on
# with the compile flags in the same way.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
config=(-DCMAKE_BUILD_TYPE=None -DPINVOLTA_TESTS=OFF)
[ -n "${PINVOLTA_MAINTAINER:-}" ] && config+=("-DPINVOLTA_MAINTAINER=$PINVOLTA_MAINTAINER")
cmake -S "$src" -B "$build" "${config[@]}" "$@"
cmake --build "$build" -j "$(nproc)"
cd "$build" && cpack -G DEB
