# What the scripts that make Debian roots share: the mirror of this machine's
# own apt sources, apt-get update under other developers' apt runs, the
# mounts a chroot needs, taken down whatever happens, and a chroot of another
# architecture's root under qemu-user. Source it.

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

# apt_security_mirror: the first URI of the machine's sources that serves a
# -security suite, from deb822 sources or from sources.list; nothing where
# none does.
apt_security_mirror() {
  {
    awk 'BEGIN { RS = "" } {
        uris = ""; security = 0
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          split(lines[i], words, /[ \t]+/)
          key = tolower(words[1])
          for (j = 2; j in words; j++) {
            if (key == "uris:" && uris == "") uris = words[j]
            if (key == "suites:" && words[j] ~ /-security\/?$/) security = 1
          }
        }
        if (security && uris != "") print uris
      }' /etc/apt/sources.list.d/*.sources 2>/dev/null
    [ ! -r /etc/apt/sources.list ] || awk '$1 == "deb" {
        for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break
        if ($(i + 1) ~ /-security\/?$/) print $i
      }' /etc/apt/sources.list
  } | head -n 1 || true
}

# apt_update ERRFILE: apt-get update, waiting while another apt run holds the
# lists (apt's lock timeout does not cover them).
apt_update() {
  local _
  for _ in $(seq 60); do
    apt-get update -qq 2>"$1" && return 0
    grep -q 'Could not get lock' "$1" || break
    sleep 10
  done
  cat "$1" >&2
  echo "$0: apt-get update failed" >&2
  exit 1
}

# install_host_tools COMMAND:PACKAGE...: installs the Debian package of each
# COMMAND that is missing; a COMMAND that starts with / is a file that
# PACKAGE holds.
install_host_tools() {
  local tool missing=()
  for tool in "$@"; do
    case $tool in
      /*) [ -e "${tool%%:*}" ] || missing+=("${tool#*:}") ;;
      *) command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}") ;;
    esac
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
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/root" 2>/dev/null)" = "$1" ] && kill -KILL "${dir#/proc/}" 2>/dev/null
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

# in_user_namespace COMMAND...: COMMAND as root of a user namespace of its
# own, this machine's user and group ids 0-65535 mapped onto themselves (the
# ids a Debian root's files are owned by), with mount and pid namespaces of
# its own: whatever it mounts is gone, and whatever it started is killed,
# once it ends. The parent writes the maps (util-linux's own mapping options
# differ between releases and go through newuidmap).
in_user_namespace() {
  local pid
  # shellcheck disable=SC2016 # the inner shell expands it
  unshare --user --mount --pid --fork --kill-child -- bash -c \
    'until [ "$(awk "{ print \$3 }" /proc/self/gid_map)" = 65536 ]; do sleep 0.02; done; exec "$@"' bash "$@" &
  pid=$!
  until [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  echo '0 0 65536' >"/proc/$pid/uid_map"
  echo '0 0 65536' >"/proc/$pid/gid_map"
  # Killed with the work folder should the script be stopped meanwhile.
  namespace_pid=$pid
  wait "$pid"
  local status=$?
  namespace_pid=
  return "$status"
}

# emulating_namespace BINFMT: (in in_user_namespace) the namespace's own
# /proc, and BINFMT, when not empty, a binfmt_misc registration
# (qemu-user-static's, with F so that the emulator is opened now, from
# wherever it lies), in a binfmt_misc of the namespace's own (Linux 6.7 and
# later): this machine's binfmt settings are never touched.
emulating_namespace() {
  mount --make-rprivate /
  mount -t proc proc /proc
  if [ -n "$1" ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    printf '%s' "$1" >/proc/sys/fs/binfmt_misc/register
  fi
}

# chroot_namespaced ROOT BINFMT COMMAND...: (in in_user_namespace) COMMAND in
# a chroot of ROOT with /proc, /sys, /dev and the name servers, ROOT's
# programs run under BINFMT's emulator where it is not empty.
chroot_namespaced() {
  local root=$1
  emulating_namespace "$2"
  shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  exec chroot "$root" "$@"
}

# in_root COMMAND...: COMMAND run as root in the root folder $root, with this
# machine's processor or under the emulator that $binfmt registers (empty
# for none), in a namespace of its own whose mounts and processes end with
# it.
in_root() {
  # shellcheck disable=SC2016 # the inner shell expands it
  in_user_namespace bash -c '. "$1"; shift; chroot_namespaced "$@"' bash "${BASH_SOURCE[0]}" \
    "$root" "$binfmt" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
}

# emulated COMMAND...: COMMAND (a program of this machine's) as root of a
# namespace of its own, as in_root's, where the programs of $root's
# architecture run under the emulator that $binfmt registers (empty for
# none; without one, COMMAND runs as it is): mmdebstrap of another
# architecture's root, in root mode.
emulated() {
  if [ -z "$binfmt" ]; then "$@"; return; fi
  # shellcheck disable=SC2016 # the inner shell expands it
  in_user_namespace bash -c '. "$1"; emulating_namespace "$2"; shift 2; exec "$@"' bash "${BASH_SOURCE[0]}" \
    "$binfmt" "$@"
}

# use_emulator_for ARCH WORKDIR: $binfmt, the registration that runs ARCH's
# programs on this machine (empty where they run as they are): the
# emulator of qemu-user-static, fetched into WORKDIR with apt-get download
# and registered as that package registers it, but from there. Installing
# the package would register it with this machine's own binfmt_misc.
use_emulator_for() {
  local cpu download=$2/qemu-user-static
  binfmt=
  [ "$1" != "$(dpkg --print-architecture)" ] || return 0
  cpu=$(dpkg-architecture -a "$1" -qDEB_HOST_GNU_CPU 2>/dev/null)
  mkdir -p "$download"
  if id _apt >/dev/null 2>&1; then chown _apt "$download"; fi
  (cd "$download" && apt-get download -qq qemu-user-static 2>/dev/null) ||
    { apt_update "$2/apt-update.log" && (cd "$download" && apt-get download -qq qemu-user-static); }
  dpkg-deb -x "$download"/qemu-user-static_*.deb "$download/root"
  [ -f "$download/root/usr/lib/binfmt.d/qemu-$cpu.conf" ] ||
    { echo "$0: qemu-user-static has no emulator for $cpu" >&2; exit 1; }
  binfmt=$(sed "s|:/usr/|:$download/root/usr/|" "$download/root/usr/lib/binfmt.d/qemu-$cpu.conf")
}

# mask_unattended_timers: in the root folder $root, the timers that would
# run apt and disk jobs on their own (on a cabinet that may have no network
# and is switched off at any time, and in the middle of a test boot).
mask_unattended_timers() {
  systemctl --root="$root" mask -q apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer
}

# make_work_folder NAME: $work, a folder of this run's own under $TMPDIR
# (default /var/tmp) named after NAME, unmounted and removed when the script
# ends, whatever ends it; a signal ends it with the signal's status.
make_work_folder() {
  work=
  trap remove_work_folder EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/$1.XXXXXX")
}

remove_work_folder() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  # A namespace's first process takes the rest of it along when it ends.
  if [ -n "${namespace_pid:-}" ]; then
    kill -KILL "$namespace_pid" 2>/dev/null
    wait "$namespace_pid" 2>/dev/null
  fi
  [ -n "$work" ] && remove_root "$work"
  exit "$status"
}
