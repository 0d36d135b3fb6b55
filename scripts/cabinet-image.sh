#!/usr/bin/env bash
# cabinet-image.sh [OPTION]... RELEASE DEB OUTDIR: a disk image of a whole
# cabinet, for a builder to write to its disk: Debian RELEASE (bookworm,
# trixie) for DEB's architecture (amd64, arm64) from the mirror this
# machine's apt sources name, with DEB (that release's own build of the
# package) and its Recommends, the user "arcade" and pinvolta@arcade.service
# enabled. A GPT disk that boots on UEFI firmware, and on amd64 on BIOS
# firmware too (GRUB on each, no menu, a quiet kernel), whose root partition
# and file system grow to the disk it is written on at first boot
# (systemd-repart, systemd-growfs). Another architecture's root is set up
# with its programs run under qemu-user.
#
# Writes, in OUTDIR:
#   cabinet-RELEASE-ARCH.img.xz    the image, compressed
#   cabinet-RELEASE-ARCH.img.bmap  its block map, for bmaptool copy
#   SHA256SUMS                     the checksums of both
#
# Options:
#   --console        the console unit, pinvolta-console@arcade.service,
#                    enabled in place of the X one
#   --read-only      the root never written: every change goes to memory and
#                    is gone at the next boot (overlayroot in RAM); the
#                    root then grows only at a boot without it
#   --root-hash FILE root's password, as the crypt(3) hash in FILE (from
#                    `mkpasswd -m yescrypt` or `openssl passwd -6`), for
#                    logging in on another console; without it root's
#                    account stays locked, as it is made
#   --add PACKAGE    PACKAGE installed as well, from the same mirror (again
#                    for more)
#   --customize SCRIPT
#                    `SCRIPT ROOT OUTDIR DEB` run once everything is in the
#                    root folder ROOT, before its file system is made; the
#                    words it prints go on the kernel's command line
#   --raw            OUTDIR/disk.raw, the image uncompressed (sparse), in
#                    place of the three files above
#   --not-installed  DEB not installed but left in /root, as a builder who
#                    installs it by hand has it: its dependencies and
#                    Recommends are in (apt-get install ./DEB then needs no
#                    network), and no unit is enabled
#
# What keeps the cabinet current (scripts/cabinet-upkeep.sh): wired DHCP,
# systemd-timesyncd, apt sources of the release, its updates and its
# security suite, and unattended-upgrades from the security suite and the
# package's repository, with:
#   --mirror URI, --security-mirror URI
#                    the archives the cabinet's sources name (default: this
#                    machine's)
#   --repository URI --repository-key FILE
#                    the package's own repository (scripts/repo.sh), URI
#                    holding a folder a release, trusted with FILE's public
#                    key alone
#   --reboot-time HH:MM|never
#                    when a reboot that an upgrade asks for happens (04:00)
#   --journal-url URL
#                    the systemd-journal-remote the journal is sent to
#
# Made without loop devices or mounts of the image: each file system is made
# from a folder into a file of its own (mkfs.ext4 -d, mkfs.vfat and mtools),
# then copied into the partitions that sfdisk lays out. Needs root (mmdebstrap
# and chroot).
set -euo pipefail

usage() {
  echo "usage: $0 [--console] [--read-only] [--root-hash FILE] [--add PACKAGE]... [--customize SCRIPT] [--raw]" \
    "[--not-installed] [--mirror URI] [--security-mirror URI] [--repository URI --repository-key FILE]" \
    "[--reboot-time HH:MM|never] [--journal-url URL]" \
    "RELEASE DEB OUTDIR" >&2
  exit 2
}
unit=pinvolta@arcade.service read_only='' raw='' not_installed='' root_hash='' customize='' added=()
. "$(dirname "$0")/cabinet-upkeep.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --mirror | --security-mirror | --repository | --repository-key | --reboot-time | --journal-url)
      [ $# -ge 2 ] || usage; setting=${1#--}; upkeep_setting "${setting//-/_}" "$2"; shift ;;
    --add) [ $# -ge 2 ] || usage; added+=("$2"); shift ;;
    --customize) [ $# -ge 2 ] && [ -x "$2" ] || { echo "$0: --customize needs a program" >&2; exit 2; }
      customize=$(realpath "$2"); shift ;;
    --root-hash) [ $# -ge 2 ] && [ -r "$2" ] || { echo "$0: --root-hash needs a readable file" >&2; exit 2; }
      root_hash=$(head -n 1 "$2")
      [[ $root_hash =~ ^\$[^:[:space:]]+$ ]] || { echo "$0: $2 holds no crypt(3) hash" >&2; exit 2; }
      shift ;;
    --console) unit=pinvolta-console@arcade.service ;;
    --read-only) read_only=1 ;;
    --raw) raw=1 ;;
    --not-installed) not_installed=1 ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 3 ] || usage
release=$1 deb=$(realpath "$2") out=$3
[[ $release =~ ^[a-z]+$ ]] || usage
[ -f "$deb" ] || { echo "$0: no package $deb" >&2; exit 2; }
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(id -u)" -eq 0 ] || { echo "$0: mmdebstrap and chroot need root" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/debian-root-lib.sh"
upkeep_check

# A row per architecture: the kernel's package; the GPT type of its root
# partition (systemd's discoverable root type for the architecture, which
# systemd-repart's Type=root names on the machine itself); GRUB's UEFI
# platform and the file that UEFI firmware boots from a disk's EFI system
# partition (the removable-media path, which needs no boot entry in the
# firmware); GRUB's BIOS platform, where PCs' BIOS firmware boots it; and
# where GRUB's modules come from: this machine's own GRUB packages, or, for
# arm64, whose GRUB Debian builds for arm64 alone, the root's, installed in
# it and made into an image by its own grub-mkimage.
case $arch in
  amd64) kernel=linux-image-amd64 root_type=4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709 efi_platform=x86_64-efi efi_file=BOOTX64.EFI bios_platform=i386-pc
    grub_tools=(/usr/lib/grub/i386-pc/boot.img:grub-pc-bin /usr/lib/grub/x86_64-efi/linux.mod:grub-efi-amd64-bin)
    grub_in_root=() ;;
  arm64) kernel=linux-image-arm64 root_type=B921B045-1DF0-41C3-AF44-4C6F280D3FAE efi_platform=arm64-efi efi_file=BOOTAA64.EFI bios_platform=
    grub_tools=() grub_in_root=(grub-efi-arm64-bin) ;;
  *) echo "$0: no cabinet image for $arch" >&2; exit 2 ;;
esac

install_host_tools mmdebstrap:mmdebstrap mkfs.ext4:e2fsprogs mkfs.vfat:dosfstools mcopy:mtools sfdisk:fdisk \
  grub-mkimage:grub-common "${grub_tools[@]}" xz:xz-utils bmaptool:bmap-tools dpkg-architecture:dpkg-dev

# What a cabinet runs beside the package: a kernel, systemd with udev and
# logind, the file system tools its first boot grows the root with (Debian
# 13 packs systemd-repart on its own), and Debian's overlayroot, which keeps
# the root unwritten when its setting asks for it. overlayroot's initramfs
# script is written for busybox's shell and tools, which initramfs-tools
# copies in only where busybox is installed (without it Debian 12's
# initramfs skips the overlay without a word), and its hook copies mke2fs
# (without it Debian 13's initramfs fails). sfdisk (fdisk) writes the
# partition table anew where a power cut left it half written (below).
packages=("$kernel" "${grub_in_root[@]}" systemd-sysv udev dbus libpam-systemd kmod procps e2fsprogs overlayroot busybox
  fdisk)
case $release in
  bookworm) ;;
  *) packages+=(systemd-repart) ;;
esac
read -ra upkeep <<<"$(upkeep_packages)"
packages+=("${upkeep[@]}" "${added[@]}")
name=cabinet-$release-$arch

# --- The X unit's keymap cache, filled at build time ---------------------
# The X unit's xkbcomp, keymap-cache, keeps X's compiled keymaps in the
# unit's cache folder, where the unit's first start would put the cabinet's:
# made here, it spares the first boot the compile, and a read-only cabinet,
# which keeps nothing it writes, every boot. An X server of the release's
# own build, Xvfb, which compiles the keymap from the same source as the
# cabinet's Xorg, is started once in the root, as the unit's user, with the
# unit's binds and cache folder (read from the package's unit), and goes
# again with nothing else.
keymap_server=(xvfb)
fill_keymap_cache() {
  local user=$1 unit_file='' cache binds dir
  for dir in usr/lib lib; do
    [ -f "$root/$dir/systemd/system/pinvolta@.service" ] && { unit_file=$root/$dir/systemd/system/pinvolta@.service; break; }
  done
  [ -n "$unit_file" ] || { echo "$0: the package has no pinvolta@.service" >&2; exit 1; }
  cache=$(sed -n 's/^CacheDirectory=//p' "$unit_file")
  binds=$(sed -n 's/^BindReadOnlyPaths=//p' "$unit_file")
  [ -n "$cache" ] && [ -n "$binds" ] || { echo "$0: pinvolta@.service keeps no keymaps" >&2; exit 1; }
  cache=/var/cache/${cache//%i/$user}
  # The binds in the order systemd makes them, by where they go: xkbcomp
  # itself is bound aside before keymap-cache takes its place. The server
  # has a network of its own, where nobody else reaches it.
  # shellcheck disable=SC2016,SC2086 # the inner shell's variables; the binds are words
  in_root /bin/sh -euc '
    user=$1 cache=$2
    shift 2
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    for bind in $(printf "%s\n" "$@" | sort -t : -k 2); do
      [ -e "${bind#*:}" ] || : >"${bind#*:}"
      mount --bind "${bind%%:*}" "${bind#*:}"
    done
    mkdir -p "$cache"
    chown "$user:$user" "$cache"
    chmod 755 "$cache"
    unshare --net setpriv --reuid="$user" --regid="$user" --init-groups env CACHE_DIRECTORY="$cache" \
      Xvfb -displayfd 3 -nolisten tcp -extension GLX 3>/tmp/display 2>/tmp/server.log &
    server=$!
    for _ in $(seq 1200); do
      [ -s /tmp/display ] || ! kill -0 "$server" 2>/dev/null && break
      sleep 0.1
    done
    kill "$server" 2>/dev/null || true
    wait "$server" || true
    grep "^pinvolta: " /tmp/server.log || { tail -n 20 /tmp/server.log >&2; exit 1; }
  ' sh "$user" "$cache" $binds
  compgen -G "$root$cache/*.xkm" >/dev/null || { echo "$0: X compiled no keymap into $cache" >&2; exit 1; }
  in_root dpkg --purge "${keymap_server[@]}" >/dev/null
}
[ -n "$not_installed" ] || packages+=("${keymap_server[@]}")
# ---------------------------------------------------------------------------

mkdir -p "$out"
make_work_folder "pinvolta-image-$release"
root=$work/root
# Where the root's programs are another architecture's, every one run in it
# (mmdebstrap's maintainer scripts, in_root) runs under qemu-user.
use_emulator_for "$arch" "$work"

# The hook leaves the package at its path inside the root: a folder of the
# work's own, which goes afterwards.
mkdir "$work/package"
cp "$deb" "$work/package/"
deb=$work/package/$(basename "$deb")
# Without the package, what apt-get install ./DEB would fetch for it: the
# first of each of its dependencies' alternatives.
wanted=$deb
[ -z "$not_installed" ] ||
  wanted=$(dpkg-deb -f "$deb" Depends | sed -E 's/ *\([^)]*\)//g; s/ *\|[^,]*//g' | tr -d ' ')
echo "Making the $release cabinet's root with $(basename "$deb")"
# The package goes in with the rest in one apt run, which has it see its
# dependencies as a builder's apt-get install ./DEB does; the hook makes the
# file visible inside the root while apt runs. mmdebstrap's own pipes must
# get descriptors below 10, which the sh it hands them to can name. The
# initramfs is made once, when everything is in, by mmdebstrap's hooks,
# which sh runs.
once=$(printf %q "$here/initramfs-once.sh")
if ! emulated mmdebstrap --mode=root --variant=minbase --architectures="$arch" --skip=check/qemu \
  --include="$(IFS=,; echo "${packages[*]}")" \
  --include="$wanted" --include="$(dpkg-deb -f "$deb" Recommends | tr -d ' ')" \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --essential-hook="$once hold \"\$1\"" --customize-hook="$once make \"\$1\"" \
  "$release" "$root" "$(apt_mirror)" >"$work/mmdebstrap.log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
  tail -n 30 "$work/mmdebstrap.log" >&2
  echo "$0: mmdebstrap of the $release cabinet failed" >&2
  exit 1
fi

rm -rf "${root:?}$work"
# systemd-resolved's link, made again at the end (upkeep_resolver): until
# then the chroots take this machine's name servers in its place.
rm -f "$root/etc/resolv.conf"
in_root useradd -m arcade
# Through stdin, so that not even the hash is on a command line.
[ -z "$root_hash" ] || printf 'root:%s\n' "$root_hash" | chpasswd --root "$root" -e
if [ -n "$not_installed" ]; then
  cp "$deb" "$root/root/"
else
  systemctl --root="$root" enable -q "$unit"
  fill_keymap_cache arcade
fi
mask_unattended_timers
upkeep_write "$release"
echo cabinet >"$root/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tcabinet\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# Each machine gets its own at first boot.
: >"$root/etc/machine-id"
rm -f "$root/var/lib/dbus/machine-id"

root_uuid=$(cat /proc/sys/kernel/random/uuid)
# The root partition is the disk's last: systemd-repart grows it into the
# space after it, and systemd-growfs its file system, both at every boot,
# which after the first finds nothing to do.
mkdir -p "$root/etc/repart.d"
printf '[Partition]\nType=root\n' >"$root/etc/repart.d/50-root.conf"
printf 'UUID=%s / ext4 rw,errors=remount-ro,x-systemd.growfs 0 1\n' "$root_uuid" >"$root/etc/fstab"
# initramfs-tools mounts the disk as the kernel's last ro or rw says, and
# overlayroot keeps that mount as its lower layer: "ro" keeps the disk
# unwritten under it (systemd-remount-fs makes it writable otherwise).
# "gpt": the root's growth at first boot rewrites the partition table in
# place, the backup at the disk's new end first, then the primary's entries,
# then its header, each a write of its own. A power cut between the last two
# leaves a primary whose entries fail its checksum: GRUB reads them all the
# same, but Linux then finds no partitions and the boot stops in the
# initramfs for good, unless it may take the backup at the disk's end, which
# "gpt" lets it do (UEFI firmware repairs the primary from it; BIOS leaves it).
# "systemd.gpt_auto=0": systemd's GPT generator mounts the EFI system
# partition on /efi as soon as a program reaches for it (Debian 13's does at
# every boot, through BIOS too), writable, and a power cut then leaves its
# FAT marked dirty; nothing on the cabinet needs it, and the root is named
# by UUID.
kernel_options="ro quiet loglevel=3 gpt systemd.gpt_auto=0"

# With "ro", overlayroot mounts the overlay read-only, and systemd-remount-fs
# makes it writable from the fstab that overlayroot writes, whose "/" line
# carries the overlay's lowerdir= and upperdir=. Through the new mount API
# (util-linux 2.39 and later, Debian 13) Linux's overlayfs refuses any option
# at a remount ("No changes allowed in reconfigure"), so / would stay
# read-only and X could not start; through mount(2) it ignores them, as it
# always has. Without the overlay the remount is ext4's, the same through
# either.
mkdir -p "$root/etc/systemd/system/systemd-remount-fs.service.d"
cat >"$root/etc/systemd/system/systemd-remount-fs.service.d/overlayroot.conf" <<'CONF'
# overlayroot's / is remounted through mount(2): overlayfs refuses the
# options of its fstab line through the new mount API.
[Service]
Environment=LIBMOUNT_FORCE_MOUNT2=always
CONF
# Under the overlay the disk is overlayroot's lower layer, not to be grown:
# Debian 12's systemd-repart fails there, looking for the disk under an
# overlay (13's finds none and does nothing).
mkdir -p "$root/etc/systemd/system/systemd-repart.service.d"
printf '[Unit]\nConditionPathIsMountPoint=!/media/root-ro\n' \
  >"$root/etc/systemd/system/systemd-repart.service.d/read-only.conf"
# A boot after a power cut that left the primary table half written (see
# "gpt" above) runs on the backup, which systemd-repart finds grown already,
# so it writes nothing: the primary would stay broken, and a move to a larger
# disk, which takes the backup from the disk's end, would leave Linux no
# table at all. sfdisk writes both anew from the backup, the backup first.
cat >"$root/etc/systemd/system/systemd-repart.service.d/primary-table.conf" <<'CONF'
# The primary partition table written anew where a power cut left it half
# written (Linux then reads the backup, with the kernel's "gpt").
[Service]
ExecStartPost=/bin/sh -c 'disk=/dev/$$(lsblk -no PKNAME "$$(findmnt -nvo SOURCE /)") && \
  if LC_ALL=C sfdisk --dump "$$disk" 2>&1 >/dev/null | grep -q "primary GPT table is corrupt"; then \
  echo "The primary partition table of $$disk is broken: writing it anew from the backup"; \
  sfdisk --no-reread --no-tell-kernel --relocate gpt-bak-std "$$disk"; fi'
CONF
# The setting in overlayroot's local file, which no upgrade of it replaces or
# asks about; overlayroot reads it from the disk at each boot, and a kernel
# word (overlayroot=disabled) wins over it.
[ -z "$read_only" ] || echo 'overlayroot="tmpfs"' >"$root/etc/overlayroot.local.conf"

if [ -n "$customize" ]; then
  words=$("$customize" "$root" "$(realpath "$out")" "$deb") || { echo "$0: $customize failed" >&2; exit 1; }
  kernel_options="$kernel_options ${words//$'\n'/ }"
fi

# GRUB reads its one entry from the root, where the kernel's package keeps
# /vmlinuz and /initrd.img pointing at the newest kernel: an upgrade boots
# without any bootloader tool. No menu is shown.
mkdir -p "$root/boot/grub"
cat >"$root/boot/grub/grub.cfg" <<CFG
# The cabinet's boot; /vmlinuz and /initrd.img follow kernel upgrades.
set timeout=0
set timeout_style=hidden
menuentry "Cabinet" {
  linux /vmlinuz root=UUID=$root_uuid $kernel_options
  initrd /initrd.img
}
CFG
[ -e "$root/vmlinuz" ] && [ -e "$root/initrd.img" ] ||
  { echo "$0: the root has no /vmlinuz and /initrd.img" >&2; exit 1; }

# Every firmware's GRUB finds the root by its file system's UUID and reads
# the menu from there.
# shellcheck disable=SC2016 # GRUB's own variable
printf 'search --no-floppy --fs-uuid --set=root %s\nset prefix=($root)/boot/grub\n' "$root_uuid" >"$work/early.cfg"
grub_modules=(part_gpt ext2 search normal linux configfile echo test gzio)
# grub_image PLATFORM OUTPUT MODULE...: GRUB's image for PLATFORM with the
# first configuration, from the GRUB the architecture's row names.
grub_image() {
  local platform=$1 output=$2
  shift 2
  if [ ${#grub_in_root[@]} -eq 0 ]; then
    grub-mkimage -O "$platform" -o "$output" -c "$work/early.cfg" -p /boot/grub "$@" "${grub_modules[@]}"
    return
  fi
  mkdir "$root/run/grub-image"
  cp "$work/early.cfg" "$root/run/grub-image/"
  in_root grub-mkimage -O "$platform" -o /run/grub-image/image -c /run/grub-image/early.cfg -p /boot/grub \
    "$@" "${grub_modules[@]}"
  mv "$root/run/grub-image/image" "$output"
  rm -r "$root/run/grub-image"
}
[ -z "$bios_platform" ] || grub_image "$bios_platform" "$work/core.img" biosdisk
mkdir -p "$work/esp/EFI/BOOT"
grub_image "$efi_platform" "$work/esp/EFI/BOOT/$efi_file" fat efi_gop

# The build machine's name servers, which in_root copied in (mmdebstrap has
# emptied apt's lists and cache, and /tmp, already).
rm -f "$root/etc/resolv.conf"
upkeep_resolver

# The layout, in MiB: 1 to align, GRUB's BIOS core in a BIOS boot partition
# (none without a BIOS platform), the EFI system partition, the root, and
# the backup GPT's sectors.
bios_mib=1 esp_mib=64
[ -n "$bios_platform" ] || bios_mib=0
root_mib=$(( $(du -sm -x "$root" | cut -f1) * 5 / 4 + 256 ))
disk_mib=$(( 1 + bios_mib + esp_mib + root_mib + 1 ))
echo "Making the $release cabinet's disk: ${disk_mib} MiB, a root of ${root_mib} MiB"
truncate -s "${root_mib}M" "$work/root.img"
mkfs.ext4 -q -F -L cabinet -U "$root_uuid" -d "$root" "$work/root.img" "${root_mib}M"
mkfs.vfat -C -n CABINETEFI "$work/esp.img" $(( esp_mib * 1024 )) >/dev/null
mcopy -s -i "$work/esp.img" "$work/esp/EFI" ::/
disk=$work/disk.raw
truncate -s "${disk_mib}M" "$disk"
core_sector=$(( 1 * 2048 )) esp_sector=$(( (1 + bios_mib) * 2048 )) root_sector=$(( (1 + bios_mib + esp_mib) * 2048 ))
{
  echo 'label: gpt'
  [ "$bios_mib" -eq 0 ] ||
    echo "start=$core_sector, size=${bios_mib}MiB, type=21686148-6449-6E6F-744E-656564454649, name=bios"
  cat <<LAYOUT
start=$esp_sector, size=${esp_mib}MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=esp
start=$root_sector, size=${root_mib}MiB, type=$root_type, name=root
LAYOUT
} | sfdisk -q "$disk"
dd if="$work/esp.img" of="$disk" bs=512 seek="$esp_sector" conv=notrunc,sparse status=none
dd if="$work/root.img" of="$disk" bs=512 seek="$root_sector" conv=notrunc,sparse status=none

# GRUB's BIOS boot, as grub-bios-setup writes it, which works only on a
# device: boot.img's code in the protective MBR (its partition entries
# kept), told where core.img starts and to trust the drive the BIOS names;
# core.img in the BIOS boot partition, its first sector told where the rest
# of it lies. Only where the row has a BIOS platform.
le() {
  local value=$1 bytes=$2 i
  for ((i = 0; i < bytes; i++)); do
    # shellcheck disable=SC2059 # the format is the byte's escape
    printf "\\x$(printf %02x $(( (value >> (8 * i)) & 255 )))"
  done
}
write_at() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
write_bios_boot() {
  cp /usr/lib/grub/i386-pc/boot.img "$work/boot.img"
  le "$core_sector" 8 | write_at "$work/boot.img" $((0x5c))
  printf '\x90\x90' | write_at "$work/boot.img" $((0x66))
  core_sectors=$(( ($(stat -c %s "$work/core.img") + 511) / 512 ))
  [ "$core_sectors" -le $(( bios_mib * 2048 )) ] || { echo "$0: GRUB's core image is too big" >&2; exit 1; }
  { le $((core_sector + 1)) 8; le $((core_sectors - 1)) 2; } | write_at "$work/core.img" 500
  dd if="$work/boot.img" of="$disk" bs=440 count=1 conv=notrunc status=none
  dd if="$work/core.img" of="$disk" bs=512 seek="$core_sector" conv=notrunc status=none
}
[ -z "$bios_platform" ] || write_bios_boot

if [ -n "$raw" ]; then
  mv "$disk" "$out/disk.raw"
  echo "Image of the $release cabinet: $out/disk.raw"
  exit 0
fi
rm -f "$out/$name.img.xz" "$out/$name.img.bmap" "$out/SHA256SUMS"
bmaptool -q create -o "$out/$name.img.bmap" "$disk"
xz -T0 -c "$disk" >"$out/$name.img.xz"
(cd "$out" && sha256sum "$name.img.xz" "$name.img.bmap" >SHA256SUMS)
echo "Image of the $release cabinet: $out/$name.img.xz (${disk_mib} MiB written, grows at first boot)"
