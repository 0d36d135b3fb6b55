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
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/debian-root-lib.sh"

# install_control_shell TTY: the boot test's root control shell on TTY in
# the root folder $root, started at boot and again however often it ends. It
# waits for its console's device (arm64's comes with a module). The login
# prompt systemd would start on that console is masked.
install_control_shell() {
  local tty=$1
  install -m 755 "$here/control-shell.sh" "$root/usr/local/sbin/boot-test-shell"
  cat >"$root/etc/systemd/system/boot-test-shell.service" <<UNIT
[Unit]
Description=Boot test's control shell on $tty
BindsTo=dev-$tty.device
After=dev-$tty.device
StartLimitIntervalSec=0
[Service]
ExecStart=/usr/local/sbin/boot-test-shell
StandardInput=tty
StandardOutput=tty
TTYPath=/dev/$tty
Restart=always
[Install]
WantedBy=multi-user.target
UNIT
  systemctl --root="$root" enable -q boot-test-shell.service
  systemctl --root="$root" mask -q "serial-getty@$tty.service"
}

# install_test_packages DEB WORKDIR: the boot test's packages in the root
# folder $root: DEB as /root/pinvolta.deb, and /root/pinvolta-next.deb, DEB
# as a later version (+next1) whose X unit sets PINVOLTA_BOOT_TEST_NEXT=1
# and lies in the other of systemd's unit folders, so that an upgrade and a
# downgrade both move it. WORKDIR is made for it.
install_test_packages() {
  local deb=$1 next=$2 next_unit moved
  cp "$deb" "$root/root/pinvolta.deb"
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
}

# copy_boot_files OUTDIR ARCH: the newest kernel in the root folder $root
# and its initramfs, as OUTDIR/vmlinuz and OUTDIR/initrd.img, and ARCH in
# OUTDIR/arch: what QEMU's -kernel boot takes.
copy_boot_files() {
  local kernel
  # shellcheck disable=SC2012 # ls -v sorts kernel versions as versions
  kernel=$(ls -v "$root"/boot/vmlinuz-* | tail -n 1)
  cp "$kernel" "$1/vmlinuz"
  cp "$root/boot/initrd.img-${kernel##*/vmlinuz-}" "$1/initrd.img"
  echo "$2" >"$1/arch"
}


# The guest's serial console and the control shell's console of the test's
# machine for DEB's architecture, as tests/boot/machine.py gives them.
arch=$(dpkg-deb -f "$deb" Architecture)
read -r console control < <(python3 "$here/machine.py" "$arch") || true
[ -n "${control:-}" ] || { echo "$0: no test machine for $arch" >&2; exit 2; }

install_control_shell "$control"
make_work_folder pinvolta-test-image
install_test_packages "$deb" "$work/next"

copy_boot_files "$out" "$arch"
uuid=$(awk '$2 == "/" { print $1 }' "$root/etc/fstab")
[ -n "$uuid" ] || { echo "$0: no / in the root's fstab" >&2; exit 1; }
echo "root=$uuid rw overlayroot=disabled" >"$out/cmdline"
echo "console=$console"
