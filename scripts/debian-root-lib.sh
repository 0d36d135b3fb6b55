# What the scripts that make Debian roots share: the mirror of this machine's
# own apt sources, apt-get update under other developers' apt runs, and the
# mounts a chroot needs, taken down whatever happens. Source it.

# apt_mirror: the first URI of the machine's Debian archive (not its security
# archive), from deb822 sources or from sources.list.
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

# apt_update ERRFILE: apt-get update, waiting while another apt run holds the
# lists (apt's lock timeout does not cover them).
apt_update() {
  local i
  for i in $(seq 60); do
    apt-get update -qq 2>"$1" && return 0
    grep -q 'Could not get lock' "$1" || break
    sleep 10
  done
  cat "$1" >&2
  echo "$0: apt-get update failed" >&2
  exit 1
}

# install_host_tools COMMAND:PACKAGE...: installs the Debian package of each
# COMMAND that is missing.
install_host_tools() {
  local tool missing=()
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}"
  apt_update "$(mktemp)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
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

# mount_chroot_filesystems ROOT: what programs run in the chroot expect.
mount_chroot_filesystems() {
  mount -t proc proc "$1/proc"
  mount -t sysfs sysfs "$1/sys"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
  mount -t tmpfs tmpfs "$1/dev/shm"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}

# kill_in_root ROOT: ends every process whose root is ROOT, which would hold
# its mounts.
kill_in_root() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$1" ] && kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

# remove_root ROOT: takes ROOT's mounts down and deletes it, or says why not.
remove_root() {
  kill_in_root "$1"
  umount_under "$1"
  if mounted_under "$1"; then
    echo "$0: $1 is still mounted; left in place" >&2
  else
    rm -rf --one-file-system "$1"
  fi
}
