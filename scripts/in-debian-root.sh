#!/usr/bin/env bash
# in-debian-root.sh RELEASE COMMAND [ARG...]: runs COMMAND as root in a fresh
# Debian RELEASE root (mmdebstrap minbase with git and make), in a chroot, from
# /root/pinvolta, a fresh clone of this checkout's committed HEAD (or of the
# commit PINVOLTA_ROOT_REV names). With PINVOLTA_ROOT_OUT=DIR, a folder of
# this machine's, DIR is at /root/out, for what COMMAND leaves to keep.
#
# The bare root is made once and kept as a tarball in $PINVOLTA_ROOT_CACHE
# (default /var/cache/pinvolta/debian-roots), named by a key of what makes it
# (the release, the variant, the packages), so that a change of those makes
# it again and nothing else does; every run unpacks a copy of its own, which
# is unmounted and removed afterwards, whatever happens. Packages come from
# the mirror this machine's own apt sources name. Needs root.
set -euo pipefail

usage() { echo "usage: $0 RELEASE COMMAND [ARG...]   (RELEASE: bookworm, trixie, ...)" >&2; exit 2; }
[ $# -ge 2 ] || usage
release=$1
shift
[[ $release =~ ^[a-z]+$ ]] || usage
[ "$(id -u)" -eq 0 ] || { echo "$0: mmdebstrap and chroot need root" >&2; exit 1; }

src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cache=${PINVOLTA_ROOT_CACHE:-/var/cache/pinvolta/debian-roots}
# What the bare root holds beyond minbase: what a fresh clone and make need.
include=git,make
key=$(printf '%s\n' "$release" minbase "$include" mmdebstrap | sha256sum | cut -c1-12)
tarball=$cache/$release-minbase-$key.tar

. "$(dirname "$0")/debian-root-lib.sh"


# mmdebstrap installs the packages with apt in one go (debootstrap unpacks and
# configures them one by one, with a third more CPU), and writes the tarball
# itself. Tarballs of other keys for the release (an older package list) go.
make_bare_root() {
  local mirror work
  mirror=$(apt_mirror)
  work=$(mktemp -d "$cache/.bootstrap-$release.XXXXXX")
  echo "Making a bare $release root with mmdebstrap (kept in $tarball)"
  # mmdebstrap's own pipes must get descriptors below 10, which the sh it
  # hands them to can name: whatever this script inherited there (CTest's)
  # is closed for it.
  if ! mmdebstrap --mode=root --variant=minbase --include="$include" "$release" "$work/root.tar" "$mirror" \
    >"$work/mmdebstrap.log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
    tail -n 30 "$work/mmdebstrap.log" >&2
    umount_under "$work"
    rm -rf --one-file-system "$work"
    echo "$0: mmdebstrap of $release failed" >&2
    exit 1
  fi
  mv "$work/root.tar" "$tarball"
  rm -rf --one-file-system "$work"
  find "$cache" -maxdepth 1 -name "$release-minbase*.tar" ! -name "${tarball##*/}" -delete
}

mkdir -p "$cache"
exec {tools_lock}>"$cache/.bootstrap.lock"
flock "$tools_lock"
install_host_tools mmdebstrap:mmdebstrap
flock -u "$tools_lock"
# Another run may be making the same root; one makes it, the other waits.
exec {root_lock}>"$cache/.$release.lock"
flock "$root_lock"
[ -s "$tarball" ] || make_bare_root
flock -u "$root_lock"

root=$(mktemp -d "${TMPDIR:-/var/tmp}/pinvolta-$release-root.XXXXXX")
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # Every step is tried, whatever the one before it did.
  set +e
  # What is still running inside (an Xvfb the command left, or the command
  # itself when this script was interrupted) would hold the mounts.
  # Bash would report the killed command as if it had crashed.
  exec 3>&2 2>/dev/null
  kill_in_root "$root"
  wait
  exec 2>&3 3>&-
  remove_root "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

tar --numeric-owner -C "$root" -xf "$tarball"
# A mount of its own, as a machine's root is, and a private one: what runs
# inside can then take mounts of its own (unshare -m makes the mounts it is
# given private, which only a mount point can be), and none of the mounts
# below reaches this machine's other mounts.
mount --bind "$root" "$root"
mount --make-private "$root"
mount_chroot_filesystems "$root"
# The root's removal unmounts it before it deletes anything.
if [ -n "${PINVOLTA_ROOT_OUT:-}" ]; then
  mkdir -p "$PINVOLTA_ROOT_OUT" "$root/root/out"
  mount --bind "$PINVOLTA_ROOT_OUT" "$root/root/out"
fi
# Packages installed inside must not start services.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# HEAD itself is fetched too, since a detached HEAD is on no branch to clone;
# a local clone copies every object, one on no branch (git stash create's)
# included.
commit=$(git -C "$src" rev-parse "${PINVOLTA_ROOT_REV:-HEAD}^{commit}")
git clone -q --no-hardlinks --no-checkout "$src" "$root/root/pinvolta"
git -C "$root/root/pinvolta" fetch -q origin HEAD
git -C "$root/root/pinvolta" checkout -q --detach "$commit"
echo "In a fresh $release root: $* (at $(git -C "$src" log -1 --format='%h %s' "$commit"))"

# A clean environment: only what a fresh login as root would have, and CI.
# Started in the background and waited for, so that a signal to this script
# is handled at once rather than once the command is over; the explicit
# redirection keeps the terminal as its input.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  TERM="${TERM:-xterm}" LANG=C.UTF-8 ${CI:+CI="$CI"} \
  sh -c 'cd /root/pinvolta && exec "$@"' sh "$@" <&0 &
wait $!
