#!/usr/bin/env bash
# release-package.sh RELEASE OUTDIR [ARCH]: the package for ARCH (by
# default this machine's, the fresh root's own; another cross-built as make
# package-ARCH builds it) as Debian RELEASE builds it (its systemd's unit folder, what
# its lintian expects), made in a fresh RELEASE root (in-debian-root.sh)
# from the checkout's tracked files as they are now, committed or not, and
# left in OUTDIR, which is emptied first. The boot test boots each release
# with its own build, and make repo publishes them. Needs root.
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 RELEASE OUTDIR [ARCH]" >&2; exit 2; }
arch=${3:-$(dpkg --print-architecture)}
# make's target and the folder it leaves the package in, by architecture:
# the root's own, or a cross build's row of cmake/cross-architectures.
case $arch in
  "$(dpkg --print-architecture)") build="make package && cp build-package/pinvolta_*.deb /root/out/" ;;
  *) grep -q "^$arch " "$(dirname "$0")/../cmake/cross-architectures" ||
       { echo "$0: no cross build for $arch" >&2; exit 2; }
     build="make package-$arch && cp build-$arch/package/pinvolta_*.deb /root/out/" ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
# The working tree's changes to tracked files as a commit on no branch (none
# where there are none), which the fresh root checks out. git writes the
# index as it makes it: a copy of its own keeps two runs at once (the boot
# test makes each release's package at the same time) from failing on the
# index's lock, and a failure ends the run rather than building HEAD.
index=$(mktemp)
trap 'rm -f "$index" "$index.lock"' EXIT
cp "$(git -C "$here/.." rev-parse --path-format=absolute --git-path index)" "$index"
rev=$(GIT_INDEX_FILE=$index git -C "$here/.." stash create)
rm -rf "$2"
mkdir -p "$2"
PINVOLTA_ROOT_REV=${rev:-HEAD} PINVOLTA_ROOT_OUT=$(cd "$2" && pwd) "$here/in-debian-root.sh" "$1" \
  sh -c "$build"
