#!/bin/sh
# initramfs-once.sh hold|make ROOT: mmdebstrap's hooks that make a root's
# initramfs once, after every package is in. Held (after the essential
# packages, before the rest), update-initramfs does nothing: otherwise the
# kernel's install makes one and the triggers of the packages with an
# initramfs hook that come after it (udev, busybox, overlayroot) make it
# again, each time at the cost of the whole generator, which under
# qemu-user takes minutes. Made (once everything is in), it is the root's
# own update-initramfs, run in the root as the kernel's install would run
# it.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 hold|make ROOT" >&2; exit 2; }
root=$2
held=/usr/sbin/update-initramfs.held-back
case $1 in
  hold)
    dpkg-divert --root "$root" --local --rename --divert "$held" --add /usr/sbin/update-initramfs >/dev/null
    printf '#!/bin/sh\n# Held back while the image is made.\nexit 0\n' >"$root/usr/sbin/update-initramfs"
    chmod 755 "$root/usr/sbin/update-initramfs" ;;
  make)
    rm "$root/usr/sbin/update-initramfs"
    dpkg-divert --root "$root" --local --rename --remove /usr/sbin/update-initramfs >/dev/null
    chroot "$root" update-initramfs -c -k all ;;
  *) echo "usage: $0 hold|make ROOT" >&2; exit 2 ;;
esac
