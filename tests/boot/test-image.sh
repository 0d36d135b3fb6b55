#!/usr/bin/env bash
# test-image.sh ROOT OUTDIR DEB: what the boot test adds to a cabinet image
# (scripts/cabinet-image.sh --customize) for its machines: its root control
# shell on a console of its own, DEB and a later version of it in /root for
# the upgrade checks, and in OUTDIR what a boot with QEMU's -kernel takes:
# vmlinuz, initrd.img, the kernel's command line (the root by its UUID,
# writable, the read-only overlay off) and the architecture. Prints the
# kernel words for the image's own boot: the kernel's messages on the
# machine's first serial port.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ROOT OUTDIR DEB" >&2; exit 2; }
root=$1 out=$2 deb=$3
. "$(dirname "$0")/../../scripts/debian-root-lib.sh"

# The guest's serial console and the control shell's console of the test's
# machine for DEB's architecture, as tests/boot/machine.py gives them.
arch=$(dpkg-deb -f "$deb" Architecture)
read -r console control < <(python3 "$(dirname "$0")/machine.py" "$arch") || true
[ -n "${control:-}" ] || { echo "$0: no test machine for $arch" >&2; exit 2; }

install_control_shell "$control"
make_work_folder pinvolta-test-image
install_test_packages "$deb" "$work/next"

copy_boot_files "$out" "$arch"
uuid=$(awk '$2 == "/" { print $1 }' "$root/etc/fstab")
[ -n "$uuid" ] || { echo "$0: no / in the root's fstab" >&2; exit 1; }
echo "root=$uuid rw overlayroot=disabled" >"$out/cmdline"
echo "console=$console"
