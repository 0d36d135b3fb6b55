#!/usr/bin/env bash
# release-package.sh RELEASE OUTDIR: the package as Debian RELEASE builds it
# (its systemd's unit folder, what its lintian expects), made by make package
# in a fresh RELEASE root (in-debian-root.sh) from the checkout's tracked
# files as they are now, committed or not, and left in OUTDIR, which is
# emptied first. The boot test boots each release with its own build. Needs
# root.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 RELEASE OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# The working tree's changes to tracked files as a commit on no branch (none
# where there are none), which the fresh root checks out.
rev=$(git -C "$here/.." stash create 2>/dev/null || true)
rm -rf "$2"
mkdir -p "$2"
PINVOLTA_ROOT_REV=${rev:-HEAD} PINVOLTA_ROOT_OUT=$(cd "$2" && pwd) "$here/in-debian-root.sh" "$1" \
  sh -c 'make package && cp build-package/pinvolta_*.deb /root/out/'
