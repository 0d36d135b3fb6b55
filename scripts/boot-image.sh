#!/usr/bin/env bash
# boot-image.sh RELEASE DEB OUTDIR: a bootable disk of an arm64 cabinet for
# QEMU's virt machine: Debian RELEASE (bookworm, trixie) from debootstrap
# minbase with a kernel, systemd, udev, logind and X, then `apt-get
# install ./DEB` (with its Recommends), the user "arcade" and
# pinvolta@arcade.service enabled. Writes OUTDIR/disk.raw (ext4, no
# partition table, root=/dev/vda), OUTDIR/vmlinuz, OUTDIR/initrd.img and
# OUTDIR/arch (the architecture's Debian name). amd64's boot test boots the
# cabinet image of scripts/cabinet-image.sh instead, which needs no emulator
# to be made.
#
# For the boot test the disk also runs a root control shell on a console of
# its own (the virtio console hvc0: the machine has one serial port): one
# base64-encoded command a line, each answered by its output and "@@DONE ID
# STATUS". It is no disk for a real cabinet.
#
# The bare root is made once and kept as a tarball in $PINVOLTA_IMAGE_CACHE
# (default /var/cache/pinvolta/boot-roots), named by its release,
# architecture and package list; packages come from the mirror this
# machine's own apt sources name. A root of another architecture than this
# machine's is set up under qemu-user (qemu-user-static's emulator, fetched
# with apt-get download, never installed), registered in a user namespace of
# its own so that this machine's binfmt settings stay as they are. The
# initramfs is made once, after every package is in. Every mount and folder
# it makes is removed afterwards, whatever happens. Needs root.
#
# boot-image.sh --cached RELEASE ARCH: exit 0 when that bare root is kept.
set -euo pipefail

usage() { echo "usage: $0 RELEASE DEB OUTDIR, or $0 --cached RELEASE ARCH" >&2; exit 2; }
if [ "${1:-}" = --cached ]; then
  [ $# -eq 3 ] || usage
  release=$2 arch=$3 deb=
else
  [ $# -eq 3 ] || usage
  release=$1 deb=$(realpath "$2") out=$3
  [ -f "$deb" ] || { echo "$0: no package $deb" >&2; exit 2; }
  arch=$(dpkg-deb -f "$deb" Architecture)
fi
[[ $release =~ ^[a-z]+$ ]] || usage
here=$(cd "$(dirname "$0")" && pwd)
. "$here/debian-root-lib.sh"

# A row per architecture: the kernel's package, and the console the control
# shell answers on (QEMU's machine for arm64, virt, has one serial port,
# which the kernel takes).
case $arch in
  arm64) kernel=linux-image-arm64 control_tty=hvc0 ;;
  *) echo "$0: no boot image for $arch" >&2; exit 2 ;;
esac

# What the cabinet builder installs before the package, then the package's
# dependencies, so that installing it needs no download, x11-utils, with
# which the test asks the display who may use it, and x11-xserver-utils
# (xset), with which it reads the display's screen saver and DPMS.
packages=("$kernel" systemd-sysv udev dbus libpam-systemd xserver-xorg-core xserver-xorg-input-libinput
  xauth procps kmod libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core x11-utils x11-xserver-utils)
cache=${PINVOLTA_IMAGE_CACHE:-/var/cache/pinvolta/boot-roots}
# The last line names how the root is made: a root made otherwise is not
# taken for it.
key=$(printf '%s\n' "$release" "$arch" "${packages[@]}" initramfs-once | sha256sum | cut -c1-12)
tarball=$cache/$release-$arch-$key.tar
if [ -z "$deb" ]; then
  [ -s "$tarball" ]
  exit
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap, chroot and mkfs -d need root" >&2; exit 1; }

install_host_tools debootstrap:debootstrap mkfs.ext4:e2fsprogs

# The emulator, when this machine cannot run the root's programs itself:
# qemu-user-static's, registered as that package registers it, but from
# where it is unpacked. Installing the package would register it with this
# machine's own binfmt_misc.
binfmt=
emulator_for() {
  local cpu=$1 download=$work/qemu-user-static
  mkdir -p "$download"
  if id _apt >/dev/null 2>&1; then chown _apt "$download"; fi
  (cd "$download" && apt-get download -qq qemu-user-static 2>/dev/null) ||
    { apt_update "$work/apt-update.log" && (cd "$download" && apt-get download -qq qemu-user-static); }
  dpkg-deb -x "$download"/qemu-user-static_*.deb "$download/root"
  [ -f "$download/root/usr/lib/binfmt.d/qemu-$cpu.conf" ] ||
    { echo "$0: qemu-user-static has no emulator for $cpu" >&2; exit 1; }
  binfmt=$(sed "s|:/usr/|:$download/root/usr/|" "$download/root/usr/lib/binfmt.d/qemu-$cpu.conf")
}

# update-initramfs, held back while packages go in: the kernel's own install
# makes one, and every later package with an initramfs hook (udev, kmod and
# the like) makes it again, under emulation minutes each time.
held=/usr/sbin/update-initramfs.held-back
hold_initramfs() {
  dpkg-divert --root "$root" --local --rename --divert "$held" --add /usr/sbin/update-initramfs >/dev/null
  printf '#!/bin/sh\n# Held back while the image is made.\nexit 0\n' >"$root/usr/sbin/update-initramfs"
  chmod 755 "$root/usr/sbin/update-initramfs"
}
release_initramfs() {
  rm "$root/usr/sbin/update-initramfs"
  dpkg-divert --root "$root" --local --rename --remove /usr/sbin/update-initramfs >/dev/null
}

make_bare_root() {
  local mirror
  mirror=$(apt_mirror)
  echo "Making a bare $release $arch root for the boot test (kept in $tarball)"
  # debootstrap's first stage here, its second in the root.
  if ! debootstrap --foreign --variant=minbase --arch="$arch" --include="$(IFS=,; echo "${packages[*]}")" \
    "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    echo "$0: debootstrap of $release failed" >&2
    return 1
  fi
  hold_initramfs
  # In a user namespace no device node can be made: the first stage made
  # them, and debootstrap's container mode (container=lxc) takes them as
  # they are.
  if ! in_root container=lxc /debootstrap/debootstrap --second-stage >>"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$root/debootstrap/debootstrap.log" "$work/debootstrap.log" >&2 2>/dev/null
    echo "$0: debootstrap's second stage of $release failed" >&2
    return 1
  fi
  release_initramfs
  in_root update-initramfs -c -k all >"$work/initramfs.log" 2>&1 ||
    { cat "$work/initramfs.log" >&2; echo "$0: update-initramfs failed" >&2; return 1; }
  mask_unattended_timers
  rm -f "$root/etc/resolv.conf"
  tar --numeric-owner -C "$root" -cf "$work/root.tar" .
  mv "$work/root.tar" "$tarball"
}

mkdir -p "$cache" "$out"
make_work_folder "pinvolta-boot-$release-$arch"
root=$work/root
cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
[ "$arch" = "$(dpkg --print-architecture)" ] || emulator_for "$cpu"
# Another run may be making the same root; one makes it, the other waits.
exec 9>"$cache/.$release-$arch.lock"
flock 9
[ -s "$tarball" ] || make_bare_root
flock -u 9

rm -rf --one-file-system "$root"
mkdir "$root"
tar --numeric-owner -C "$root" -xf "$tarball"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

install_test_packages "$deb" "$work/next"
echo "Installing $(basename "$deb") into the $release image"
in_root apt-get install -y -qq -o DPkg::Lock::Timeout=600 /root/pinvolta.deb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "$0: apt-get install of the package failed" >&2; exit 1; }
rm "$root/usr/sbin/policy-rc.d"
in_root useradd -m arcade
in_root systemctl enable -q pinvolta@arcade.service

install_control_shell "$control_tty"
in_root systemd-machine-id-setup >/dev/null
: >"$root/etc/fstab"
# The name of the machine that built it.
rm -f "$root/etc/hostname"

copy_boot_files "$out" "$arch"
rm -f "$root/etc/resolv.conf"
rm -f "$out/disk.raw"
mkfs.ext4 -q -F -L cabinet -d "$root" "$out/disk.raw" 3G
echo "Boot image of $release with $(basename "$deb"): $out/disk.raw"
