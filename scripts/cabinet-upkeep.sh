# What keeps a cabinet current, for cabinet-image.sh: wired DHCP and the
# clock, its apt sources, unattended upgrades from Debian's security suite
# and from the package's own repository, the read-only cabinet's way to an
# upgrade, and its journal sent to a central server. Source it after
# debian-root-lib.sh; its functions work on the root folder $root, with the
# settings below.
# shellcheck disable=SC2154 # $root is the sourcing script's

upkeep_here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The settings, from cabinet-image.sh's options; empty where not given.
upkeep_mirror=''          # the Debian archive the cabinet's sources name
upkeep_security_mirror='' # its security archive
upkeep_repository=''      # the base URI of the package's own repository (repo.sh)
upkeep_repository_key=''  # the file of that repository's public key
upkeep_reboot_time=04:00  # when a reboot that an upgrade asks for happens, or "never"
upkeep_journal_url=''     # the systemd-journal-remote the journal goes to

# upkeep_setting NAME VALUE: sets upkeep_NAME from an option of
# cabinet-image.sh, refusing what would change more than the one field it
# is written to (a space, a newline, another scheme).
upkeep_setting() {
  local name=$1 value=$2
  case $name in
    mirror | security_mirror | repository | journal_url)
      [[ $value =~ ^https?://[[:graph:]]+$ ]] ||
        { echo "$0: $value is no http:// or https:// URI" >&2; exit 2; } ;;
    repository_key)
      [ -f "$value" ] && [ -r "$value" ] || { echo "$0: no readable key file $value" >&2; exit 2; }
      value=$(realpath "$value") ;;
    reboot_time)
      [[ $value =~ ^(([01][0-9]|2[0-3]):[0-5][0-9]|never)$ ]] ||
        { echo "$0: the reboot time $value is neither HH:MM nor never" >&2; exit 2; } ;;
    *) echo "$0: no setting $name" >&2; exit 2 ;;
  esac
  printf -v "upkeep_$name" '%s' "$value"
}

# upkeep_check: the settings that need one another or this machine, before
# anything is made.
upkeep_check() {
  [ -z "$upkeep_repository" ] || [ -n "$upkeep_repository_key" ] ||
    { echo "$0: the repository $upkeep_repository needs its public key (--repository-key)" >&2; exit 2; }
  [ -z "$upkeep_repository_key" ] || [ -n "$upkeep_repository" ] ||
    { echo "$0: a repository key without a repository (--repository)" >&2; exit 2; }
  [ -n "$upkeep_mirror" ] || upkeep_mirror=$(apt_mirror)
  [ -n "$upkeep_security_mirror" ] || upkeep_security_mirror=$(apt_security_mirror)
  [ -n "$upkeep_security_mirror" ] || {
    echo "$0: this machine's apt sources name no security archive: name the cabinet's (--security-mirror)" >&2
    exit 2
  }
  [ -z "$upkeep_repository_key" ] || { install_host_tools gpg:gpg && upkeep_key_checked "$upkeep_repository_key"; }
}

# upkeep_key_checked FILE: FILE holds public keys only: a secret key given
# by mistake would be kept on every cabinet in the clear.
upkeep_key_checked() {
  local listing
  listing=$(gpg --batch --no-options --homedir "$(mktemp -d)" --with-colons --show-keys "$1" 2>/dev/null) ||
    { echo "$0: $1 holds no OpenPGP key" >&2; exit 2; }
  grep -q '^pub:' <<<"$listing" || { echo "$0: $1 holds no public key" >&2; exit 2; }
  if grep -q '^sec:' <<<"$listing"; then
    echo "$0: $1 holds a secret key: give the repository's public key only" >&2
    exit 2
  fi
}

# upkeep_packages: what the cabinet needs for it, beside the image's own
# packages (systemd-networkd comes with systemd).
upkeep_packages() {
  echo systemd-resolved systemd-timesyncd unattended-upgrades ca-certificates \
    ${upkeep_journal_url:+systemd-journal-remote}
}

# upkeep_write RELEASE: everything of it in the root.
upkeep_write() {
  upkeep_network
  upkeep_clock
  upkeep_sources "$1"
  upkeep_upgrades
  upkeep_read_only_route
  upkeep_journal_upload
}

# Wired DHCP on every Ethernet interface, names from the leases through
# systemd-resolved. Nothing in the boot waits for a network: the panel
# comes with no cable, and a cabinet that has one upgrades later on.
upkeep_network() {
  mkdir -p "$root/etc/systemd/network"
  install -m 644 "$upkeep_here/image/wired.network" "$root/etc/systemd/network/50-wired.network"
  systemctl --root="$root" enable -q systemd-networkd.service systemd-resolved.service
  systemctl --root="$root" disable -q systemd-networkd-wait-online.service
}

# systemd-timesyncd keeps the clock; the clock it saves, dated now, sets the
# lower bound of a board's clock without a battery at its first boot.
upkeep_clock() {
  local user
  systemctl --root="$root" enable -q systemd-timesyncd.service
  mkdir -p "$root/var/lib/systemd/timesync"
  : >"$root/var/lib/systemd/timesync/clock"
  user=$(awk -F: '$1 == "systemd-timesync" { print $3 ":" $4 }' "$root/etc/passwd")
  [ -z "$user" ] || chown "$user" "$root/var/lib/systemd/timesync" "$root/var/lib/systemd/timesync/clock"
}

# The cabinet's apt sources as Debian's installer writes them (deb822):
# the release and its updates from the archive, its security suite, and the
# package's repository where one is given, trusted with its own key alone.
# The repository's files are the image's, named so: a purge of the package
# leaves them, as it leaves every other source.
upkeep_sources() {
  local release=$1 keyring
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -e "$root$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.pgp
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $upkeep_mirror
Suites: $release $release-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $upkeep_security_mirror
Suites: $release-security
Components: main
Signed-By: $keyring
SOURCES
  [ -n "$upkeep_repository" ] || return 0
  mkdir -p "$root/etc/apt/keyrings"
  local key=/etc/apt/keyrings/cabinet-repository.gpg
  grep -q -- '-----BEGIN PGP PUBLIC KEY BLOCK-----' "$upkeep_repository_key" && key=/etc/apt/keyrings/cabinet-repository.asc
  install -m 644 "$upkeep_repository_key" "$root$key"
  cat >"$root/etc/apt/sources.list.d/cabinet-repository.sources" <<SOURCES
Types: deb
URIs: ${upkeep_repository%/}/$release
Suites: $release
Components: main
Signed-By: $key
SOURCES
}

# unattended-upgrades' daily run (its debconf default, 20auto-upgrades) from
# Debian's security suite (its own 50unattended-upgrades) and the package's
# repository, and the reboot a new kernel asks for at the time set. Each run
# first finishes what a power cut left of the one before; under the
# read-only overlay the runs are skipped (image/apt-daily.conf).
upkeep_upgrades() {
  local reboot=true time=$upkeep_reboot_time service
  [ "$time" != never ] || { reboot=false time=04:00; }
  [ -e "$root/etc/apt/apt.conf.d/20auto-upgrades" ] ||
    { echo "$0: unattended-upgrades left no 20auto-upgrades" >&2; exit 1; }
  sed -e "s/@REBOOT@/$reboot/" -e "s/@REBOOT_TIME@/$time/" "$upkeep_here/image/52cabinet-upgrades.conf" \
    >"$root/etc/apt/apt.conf.d/52cabinet-upgrades"
  systemctl --root="$root" unmask -q apt-daily.timer apt-daily-upgrade.timer
  systemctl --root="$root" enable -q apt-daily.timer apt-daily-upgrade.timer
  for service in apt-daily.service apt-daily-upgrade.service; do
    mkdir -p "$root/etc/systemd/system/$service.d"
    install -m 644 "$upkeep_here/image/apt-daily.conf" "$root/etc/systemd/system/$service.d/cabinet.conf"
  done
}

# cabinet-upgrade: an upgrade now, on a read-only cabinet through a
# maintenance boot with the setting off.
upkeep_read_only_route() {
  install -m 755 "$upkeep_here/image/cabinet-upgrade.sh" "$root/usr/local/sbin/cabinet-upgrade"
  install -m 644 "$upkeep_here/image/cabinet-upgrade.service" "$root/etc/systemd/system/cabinet-upgrade.service"
  systemctl --root="$root" enable -q cabinet-upgrade.service
}

# The journal, as it is written, to a central systemd-journal-remote, where
# a URL is given; a server that is away is tried again every 30 s, for ever.
upkeep_journal_upload() {
  [ -n "$upkeep_journal_url" ] || return 0
  mkdir -p "$root/etc/systemd/journal-upload.conf.d" "$root/etc/systemd/system/systemd-journal-upload.service.d"
  printf '[Upload]\nURL=%s\n' "$upkeep_journal_url" >"$root/etc/systemd/journal-upload.conf.d/cabinet.conf"
  install -m 644 "$upkeep_here/image/journal-upload-retry.conf" \
    "$root/etc/systemd/system/systemd-journal-upload.service.d/retry.conf"
  systemctl --root="$root" enable -q systemd-journal-upload.service
}

# upkeep_resolver: /etc/resolv.conf as systemd-resolved's stub, once the
# build's own name servers are gone from the root.
upkeep_resolver() {
  ln -sfn ../run/systemd/resolve/stub-resolv.conf "$root/etc/resolv.conf"
}
