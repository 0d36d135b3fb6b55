#!/bin/sh
# cabinet-upgrade: installs now what the cabinet's daily unattended upgrade
# would (Debian's security suite, the package's own repository), as root.
#
# On a read-only cabinet (the root in memory over the disk, overlayroot)
# an upgrade would be gone at the next boot: there the read-only setting is
# held aside on the disk and the cabinet reboots, writable, into a
# maintenance boot, whose cabinet-upgrade.service runs the upgrade, puts the
# setting back and reboots, read-only again, with what was installed.
#
#   cabinet-upgrade                  the upgrade, now or through that boot
#   cabinet-upgrade --maintenance    the maintenance boot's upgrade
#   cabinet-upgrade --read-only-again  its end: the setting back, a reboot
#   cabinet-upgrade --repair         what a power cut left of a dpkg run
#                                    finished (before each daily run)
set -eu

setting=/etc/overlayroot.local.conf
held=$setting.upgrading
# How long the maintenance boot waits for a network before it tries anyway.
network_wait=120

read_only() { mountpoint -q /media/root-ro; }

# A dpkg run that a power cut ended leaves its journal for dpkg --configure
# -a, without which apt (and with it every daily run) refuses to start; one
# ended while it unpacked leaves the package half-installed, which only its
# install again, at the version apt has for it now, makes whole. The lists
# are fetched again first: the cut may have taken their last fetch with it,
# and the version they name then is gone from the repository.
repair() {
  dpkg --force-confold --configure -a
  broken=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.H/ || $1 ~ /R$/ { print $2 }')
  [ -z "$broken" ] || {
    echo "$0: installing again what a cut dpkg run left half-installed: $broken"
    apt-get update -q || echo "$0: apt-get update failed; installing from the lists there are"
    # shellcheck disable=SC2086 # one word a package
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Options::=--force-confold $broken
  }
}

upgrade() {
  status=0
  repair || status=$?
  apt-get update -q || status=$?
  unattended-upgrade -v || status=$?
  return "$status"
}

case ${1:-} in
  '')
    if ! read_only; then
      upgrade
      exit
    fi
    [ -e "/media/root-ro$setting" ] || { echo "$0: the disk has no $setting" >&2; exit 1; }
    overlayroot-chroot mv "$setting" "$held"
    echo "$0: rebooting into a maintenance boot, which upgrades and reboots read-only again"
    systemctl reboot ;;
  --maintenance)
    /lib/systemd/systemd-networkd-wait-online --any --timeout="$network_wait" ||
      echo "$0: no network within $network_wait s; trying all the same"
    upgrade ;;
  --repair) repair ;;
  --read-only-again)
    [ ! -e "$held" ] || mv "$held" "$setting"
    sync
    systemctl reboot --no-block ;;
  *) echo "usage: $0 [--maintenance|--read-only-again|--repair]" >&2; exit 2 ;;
esac
