#!/usr/bin/env bash
# in-debian-root.sh RELEASE COMMAND [ARG...]: runs COMMAND as root in a fresh
# Debian RELEASE root (debootstrap minbase with git and make), in a chroot, from
# /root/pinvolta, a fresh clone of this checkout's committed HEAD.
#
# The bare root is made once and kept as a tarball in $PINVOLTA_ROOT_CACHE
# (default /var/cache/pinvolta/debian-roots); every run unpacks a copy of its
# own, which is unmounted and removed afterwards, whatever happens. Packages
# come from the mirror this machine's own apt sources name. Needs root.
set -euo pipefail

usage() { echo "usage: $0 RELEASE COMMAND [ARG...]   (RELEASE: bookworm, trixie, ...)" >&2; exit 2; }
[ $# -ge 2 ] || usage
release=$1
shift
[[ $release =~ ^[a-z]+$ ]] || usage
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap and chroot need root" >&2; exit 1; }

src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cache=${PINVOLTA_ROOT_CACHE:-/var/cache/pinvolta/debian-roots}
tarball=$cache/$release-minbase.tar

# The first URI of the machine's Debian archive (not its security archive),
# from deb822 sources or from sources.list.
apt_mirror() {
  local uri
  uri=$(awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v -- '-security' | head -n 1 || true)
  if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' \
      /etc/apt/sources.list | grep -v -- '-security' | head -n 1 || true)
  fi
  [ -n "$uri" ] || { echo "$0: no Debian mirror in this machine's apt sources" >&2; exit 1; }
  echo "$uri"
}

# apt's lock timeout does not cover the package lists that apt-get update
# writes, and other developers run apt on the same machine.
apt_update() {
  local i
  for i in $(seq 60); do
    apt-get update -qq 2>"$cache/.apt-update.err" && return 0
    grep -q 'Could not get lock' "$cache/.apt-update.err" || break
    sleep 10
  done
  cat "$cache/.apt-update.err" >&2
  echo "$0: apt-get update failed" >&2
  exit 1
}

install_debootstrap() {
  command -v debootstrap >/dev/null && return 0
  echo "Installing debootstrap"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 debootstrap
}

make_bare_root() {
  local mirror work
  mirror=$(apt_mirror)
  work=$(mktemp -d "$cache/.bootstrap-$release.XXXXXX")
  echo "Making a bare $release root with debootstrap (kept in $tarball)"
  if ! debootstrap --variant=minbase --include=git,make "$release" "$work/root" "$mirror" \
    >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    # debootstrap leaves its own mounts behind when it fails half-way.
    umount_under "$work"
    rm -rf --one-file-system "$work"
    echo "$0: debootstrap of $release failed" >&2
    exit 1
  fi
  umount_under "$work"
  tar --numeric-owner -C "$work/root" -cf "$work/root.tar" .
  mv "$work/root.tar" "$tarball"
  rm -rf --one-file-system "$work"
}

# mounts_under DIR: the mount points at or below DIR, deepest first.
mounts_under() {
  awk -v dir="$(realpath "$1")" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/self/mounts |
    sort -r
}

umount_under() {
  local mnt
  mounts_under "$1" | while IFS= read -r mnt; do
    umount "$mnt" 2>/dev/null || umount -l "$mnt"
  done
}

mounted_under() { [ -n "$(mounts_under "$1")" ]; }

mkdir -p "$cache"
exec 8>"$cache/.debootstrap.lock"
flock 8
install_debootstrap
flock -u 8
# Another run may be making the same root; one makes it, the other waits.
exec 9>"$cache/.$release.lock"
flock 9
[ -s "$tarball" ] || make_bare_root
flock -u 9

root=$(mktemp -d "${TMPDIR:-/var/tmp}/pinvolta-$release-root.XXXXXX")
cleanup() {
  local status=$? pid
  trap - EXIT INT TERM HUP
  # Every step is tried, whatever the one before it did.
  set +e
  # What is still running inside (an Xvfb the command left, or the command
  # itself when this script was interrupted) would hold the mounts.
  # Bash would report the killed command as if it had crashed.
  exec 3>&2 2>/dev/null
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root")" = "$root" ] && kill -KILL "$pid"
  done
  wait
  exec 2>&3 3>&-
  umount_under "$root"
  if mounted_under "$root"; then
    echo "$0: $root is still mounted; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

tar --numeric-owner -C "$root" -xf "$tarball"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed inside must not start services.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# HEAD itself is fetched too, since a detached HEAD is on no branch to clone.
commit=$(git -C "$src" rev-parse HEAD)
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
