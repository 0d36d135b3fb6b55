#!/usr/bin/env bash
# boot-image.sh RELEASE DEB OUTDIR: a bootable disk of a cabinet as its builder
# makes one, for QEMU: Debian RELEASE (bookworm, trixie) from debootstrap
# minbase with a kernel, systemd, udev, logind, X and xinit, then
# `apt-get install ./DEB` (with its Recommends), the user "arcade" and
# pinvolta@arcade.service enabled. Writes OUTDIR/disk.raw (ext4, no partition
# table, root=/dev/vda), OUTDIR/vmlinuz and OUTDIR/initrd.img.
#
# For the boot test the disk also runs a root control shell on the second
# serial port (ttyS1): one base64-encoded command a line, each answered by its
# output and "@@DONE ID STATUS". It is no disk for a real cabinet.
#
# The bare root is made once and kept as a tarball in $PINVOLTA_IMAGE_CACHE
# (default /var/cache/pinvolta/boot-roots), named by its release and package
# list; packages come from the mirror this machine's own apt sources name.
# Every mount and folder it makes is removed afterwards, whatever happens.
# Needs root.
set -euo pipefail

usage() { echo "usage: $0 RELEASE DEB OUTDIR" >&2; exit 2; }
[ $# -eq 3 ] || usage
release=$1 deb=$(realpath "$2") out=$3
[[ $release =~ ^[a-z]+$ ]] || usage
[ -f "$deb" ] || { echo "$0: no package $deb" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap, chroot and mkfs -d need root" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/debian-root-lib.sh"

arch=$(dpkg-deb -f "$deb" Architecture)
case $arch in
  amd64) kernel=linux-image-amd64 ;;
  *) echo "$0: no boot image for $arch" >&2; exit 2 ;;
esac

# What the cabinet builder installs before the package, then the package's
# dependencies, so that installing it needs no download, x11-utils, with
# which the test asks the display who may use it, and x11-xserver-utils
# (xset), with which it reads the display's screen saver and DPMS.
packages=("$kernel" systemd-sysv udev dbus libpam-systemd xserver-xorg-core xserver-xorg-input-libinput
  xinit xauth procps kmod libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core x11-utils x11-xserver-utils)
cache=${PINVOLTA_IMAGE_CACHE:-/var/cache/pinvolta/boot-roots}
key=$(printf '%s\n' "$release" "$arch" "${packages[@]}" | sha256sum | cut -c1-12)
tarball=$cache/$release-$arch-$key.tar

install_host_tools debootstrap:debootstrap mkfs.ext4:e2fsprogs

make_bare_root() {
  local work=$1 mirror
  mirror=$(apt_mirror)
  echo "Making a bare $release root for the boot test (kept in $tarball)"
  if ! debootstrap --variant=minbase --arch="$arch" --include="$(IFS=,; echo "${packages[*]}")" \
    "$release" "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    echo "$0: debootstrap of $release failed" >&2
    return 1
  fi
  umount_under "$work/root"
  # Timers that would run apt or disk checks in the middle of a test boot.
  chroot "$work/root" systemctl mask -q apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer
  tar --numeric-owner -C "$work/root" -cf "$work/root.tar" .
  mv "$work/root.tar" "$tarball"
}

work=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  [ -n "$work" ] && remove_root "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$cache" "$out"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/pinvolta-boot-$release.XXXXXX")
# Another run may be making the same root; one makes it, the other waits.
exec 9>"$cache/.$release-$arch.lock"
flock 9
[ -s "$tarball" ] || make_bare_root "$work"
flock -u 9

root=$work/root
rm -rf --one-file-system "$root"
mkdir "$root"
tar --numeric-owner -C "$root" -xf "$tarball"
mount_chroot_filesystems "$root"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

cp "$deb" "$root/root/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
echo "Installing $(basename "$deb") into the $release image"
in_root apt-get install -y -qq -o DPkg::Lock::Timeout=600 "/root/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "$0: apt-get install of the package failed" >&2; exit 1; }
rm "$root/usr/sbin/policy-rc.d"
mv "$root/root/$(basename "$deb")" "$root/root/pinvolta.deb"
next=$work/next
dpkg-deb -R "$deb" "$next"
sed -i 's/^Version: .*/&+next1/' "$next/DEBIAN/control"
next_unit=$(find "$next" -path "$next/DEBIAN" -prune -o -name 'pinvolta@.service' -print)
sed -i '/^\[Service\]$/a Environment=PINVOLTA_BOOT_TEST_NEXT=1' "$next_unit"
case $next_unit in
  "$next/usr/lib/"*) moved=$next/lib/systemd/system ;;
  *) moved=$next/usr/lib/systemd/system ;;
esac
mkdir -p "$moved"
mv "$next_unit" "$moved/"
find "$next" -depth -type d -empty -delete
(cd "$next" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$next" "$root/root/pinvolta-next.deb" >/dev/null
in_root useradd -m arcade
in_root systemctl enable -q pinvolta@arcade.service

install -m 755 "$here/../tests/boot/control-shell.sh" "$root/usr/local/sbin/boot-test-shell"
cat >"$root/etc/systemd/system/boot-test-shell.service" <<'UNIT'
[Unit]
Description=Boot test's control shell on ttyS1
[Service]
ExecStart=/usr/local/sbin/boot-test-shell
StandardInput=tty
StandardOutput=tty
TTYPath=/dev/ttyS1
Restart=always
[Install]
WantedBy=multi-user.target
UNIT
in_root systemctl enable -q boot-test-shell.service
in_root systemd-machine-id-setup >/dev/null
: >"$root/etc/fstab"
# The name of the machine that built it.
rm -f "$root/etc/hostname"

# The newest kernel installed, and its initramfs.
kernel_image=$(ls -v "$root"/boot/vmlinuz-* | tail -n 1)
cp "$kernel_image" "$out/vmlinuz"
cp "$root/boot/initrd.img-${kernel_image##*/vmlinuz-}" "$out/initrd.img"
umount_under "$root"
rm -f "$root/etc/resolv.conf"
rm -f "$out/disk.raw"
mkfs.ext4 -q -F -L cabinet -d "$root" "$out/disk.raw" 3G
echo "Boot image of $release with $(basename "$deb"): $out/disk.raw"
