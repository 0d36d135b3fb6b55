#!/usr/bin/env bash
# What keeps cabinets current, short of a booted one (tests/boot/fleet_boot.py
# boots that): the package's repository as scripts/repo.sh publishes and
# signs it, and the settings of the image that scripts/cabinet-upkeep.sh
# refuses. Scratch key folders and repositories only; never this machine's
# keyring.
# Usage: upkeep.sh CASE; SOURCE_DIR from CTest.
set -u
. "$(dirname "$0")/harness.sh"
: "${SOURCE_DIR:?names the top of the tree (from CTest)}"
for tool in reprepro gpg gpgv dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (make test installs it)"
done

repo=$SESSION_TMP/repo
keys=$SESSION_TMP/keys
export PINVOLTA_REPO_GNUPGHOME=$keys
unset REPO_KEY

# fake_deb VERSION [CONTENT]: a package named pinvolta, of VERSION, whose one
# file holds CONTENT; its path.
fake_deb() {
  local tree=$SESSION_TMP/tree-$1 deb=$SESSION_TMP/pinvolta_$1_amd64.deb
  rm -rf "$tree"
  mkdir -p "$tree/DEBIAN" "$tree/usr/share/pinvolta"
  printf 'Package: pinvolta\nVersion: %s\nArchitecture: amd64\nSection: games\nPriority: optional\nMaintainer: t <t@example.org>\nDescription: t\n' \
    "$1" >"$tree/DEBIAN/control"
  echo "${2:-$1}" >"$tree/usr/share/pinvolta/file"
  dpkg-deb --root-owner-group -b "$tree" "$deb" >/dev/null || fail "dpkg-deb failed"
  echo "$deb"
}

publish() { "$SOURCE_DIR/scripts/repo.sh" publish "$repo" trixie "$@" >"$SESSION_TMP/publish.log" 2>&1; }

kill_agents() { gpgconf --homedir "$keys" --kill gpg-agent 2>/dev/null; true; }
trap 'kill_agents; x_session_cleanup' EXIT

# A repository published with the key made for it: its lists signed with
# SHA-512 and good with the public key beside them, which is all that the
# served folder holds of the key; the key kept where only its owner reads.
# @case upkeep repository_signed
case_repository_signed() {
  publish "$(fake_deb 1.0-1)" || { cat "$SESSION_TMP/publish.log" >&2; fail "publishing failed"; }
  local dists=$repo/public/trixie/dists/trixie public=$repo/public/pinvolta-repository.asc
  [ -f "$dists/InRelease" ] && [ -f "$dists/Release.gpg" ] || fail "no signed lists in $dists"
  [ "$(stat -c %a "$keys")" = 700 ] || fail "the key's folder is mode $(stat -c %a "$keys")"
  local home=$SESSION_TMP/reader
  mkdir -m 700 "$home"
  gpg --homedir "$home" --batch --quiet --import "$public" 2>/dev/null || fail "the public key does not import"
  [ -z "$(gpg --homedir "$home" --batch --list-secret-keys 2>/dev/null)" ] || fail "the served key file holds a secret key"
  gpg --homedir "$home" --batch --export >"$SESSION_TMP/keyring.gpg"
  gpgv --keyring "$SESSION_TMP/keyring.gpg" "$dists/InRelease" 2>/dev/null || fail "InRelease does not verify"
  gpgv --keyring "$SESSION_TMP/keyring.gpg" "$dists/Release.gpg" "$dists/Release" 2>/dev/null ||
    fail "Release.gpg does not verify"
  head -n 3 "$dists/InRelease" | grep -qx 'Hash: SHA512' || fail "InRelease is not signed with SHA-512"
  grep -rqs -- '-----BEGIN PGP PRIVATE KEY BLOCK-----' "$repo/public" && fail "a private key is in the served folder"
  grep -q '^Origin: pinvolta$' "$dists/Release" || fail "the lists' origin is not the one unattended-upgrades allows"
  kill_agents
}

# A version is published once: the same version built again differently is
# refused and the first stays; a later one replaces it, and a second
# publish keeps the key it made the first time.
# @case upkeep repository_versions
case_repository_versions() {
  local built
  built=$(fake_deb 1.0-1)
  cp "$built" "$SESSION_TMP/first.deb"
  publish "$SESSION_TMP/first.deb" || { cat "$SESSION_TMP/publish.log" >&2; fail "publishing failed"; }
  local first
  first=$(sha256sum <"$repo/public/trixie/pool/main/p/pinvolta/pinvolta_1.0-1_amd64.deb")
  local key
  key=$(gpg --homedir "$keys" --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
  if publish "$(fake_deb 1.0-1 other)"; then fail "the same version, built differently, was published again"; fi
  grep -q "published already, built differently" "$SESSION_TMP/publish.log" ||
    { cat "$SESSION_TMP/publish.log" >&2; fail "no reason given for the refusal"; }
  publish "$SESSION_TMP/first.deb" || { cat "$SESSION_TMP/publish.log" >&2; fail "the same build could not be published again"; }
  [ "$(sha256sum <"$repo/public/trixie/pool/main/p/pinvolta/pinvolta_1.0-1_amd64.deb")" = "$first" ] ||
    fail "the published package changed"
  publish "$(fake_deb 1.1-1)" || { cat "$SESSION_TMP/publish.log" >&2; fail "publishing the later version failed"; }
  local listed
  listed=$(sed -n 's/^Version: //p' "$repo/public/trixie/dists/trixie/main/binary-amd64/Packages")
  [ "$listed" = 1.1-1 ] || fail "the lists give version(s) $listed, not 1.1-1 alone"
  [ "$(gpg --homedir "$keys" --batch --with-colons --list-secret-keys 2>/dev/null | grep -c '^sec:')" -eq 1 ] ||
    fail "the second publish made another key"
  grep -q "$key" <<<"$(gpg --homedir "$keys" --batch --with-colons --list-secret-keys 2>/dev/null)" ||
    fail "the key changed"
  kill_agents
}

# A key of the builder's that Debian 13's apt would stop taking (RSA of
# 2048 bits) is refused, and nothing is published.
# @case upkeep repository_weak_key
case_repository_weak_key() {
  local home=$SESSION_TMP/builder
  mkdir -m 700 "$home"
  GNUPGHOME=$home gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
    --quick-generate-key "weak builder" rsa2048 sign never 2>/dev/null || fail "no RSA key made"
  local key
  key=$(GNUPGHOME=$home gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
  if GNUPGHOME=$home REPO_KEY=$key publish "$(fake_deb 1.0-1)"; then fail "an RSA-2048 key signed the repository"; fi
  grep -q "RSA of 3072 bits or more" "$SESSION_TMP/publish.log" || { cat "$SESSION_TMP/publish.log" >&2; fail "no reason given"; }
  [ ! -e "$repo/public/trixie/dists" ] || fail "lists were published with the weak key"
  gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null
  true
}

# The image's settings: each value goes into one field of a file of the
# image, so a value that would add a line or a word, or another scheme, is
# refused, and so is a reboot time that is not HH:MM or never. A row:
# SETTING VALUE ok|refused, with _ in VALUE for a space and | for a newline.
SETTINGS='
mirror http://deb.example/debian ok
mirror https://m.example:8080/d~1/ ok
security_mirror http://security.example/debian-security ok
mirror ftp://m.example/debian refused
mirror http://m.example/debian_main refused
repository http://r.example/p|Types:_deb refused
repository https://arcade.example/pinvolta ok
journal_url http://logs.example:19532 ok
journal_url logs.example:19532 refused
reboot_time 04:30 ok
reboot_time never ok
reboot_time 4:30 refused
reboot_time 24:00 refused
reboot_time 04:30|x refused
'
# @case upkeep image_settings
case_image_settings() {
  local setting given expected got wrong=()
  while read -r setting given expected; do
    [ -n "$setting" ] || continue
    given=${given//_/ } given=${given//|/$'\n'}
    got=ok
    # shellcheck source=../scripts/cabinet-upkeep.sh
    (. "$SOURCE_DIR/scripts/cabinet-upkeep.sh" && upkeep_setting "$setting" "$given" &&
      [ "$(eval echo "\"\$upkeep_$setting\"")" = "$given" ]) 2>/dev/null || got=refused
    [ "$got" = "$expected" ] || wrong+=("$setting=$(printf %q "$given") $got")
  done <<<"$SETTINGS"
  [ ${#wrong[@]} -eq 0 ] || fail "settings taken wrongly: ${wrong[*]}"
}

# A key file for the image's repository that holds a secret key too is
# refused (it would be copied onto every cabinet); a public key is taken.
# @case upkeep image_key public secret
case_image_key() {
  local home=$SESSION_TMP/builder file=$SESSION_TMP/key.asc expected=$1
  mkdir -m 700 "$home"
  GNUPGHOME=$home gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
    --quick-generate-key "builder" ed25519 sign never 2>/dev/null || fail "no key made"
  GNUPGHOME=$home gpg --batch --armor --export >"$file"
  # Both halves in one file, as a builder may export them by mistake.
  [ "$expected" = public ] ||
    GNUPGHOME=$home gpg --batch --pinentry-mode loopback --passphrase '' --armor --export-secret-keys >>"$file"
  gpgconf --homedir "$home" --kill gpg-agent 2>/dev/null
  local got=accepted
  # shellcheck source=../scripts/cabinet-upkeep.sh
  (. "$SOURCE_DIR/scripts/cabinet-upkeep.sh" && upkeep_key_checked "$file") 2>"$SESSION_TMP/err" || got=refused
  case $expected:$got in
    public:accepted) ;;
    secret:refused) grep -q "holds a secret key" "$SESSION_TMP/err" || fail "refused for another reason: $(cat "$SESSION_TMP/err")" ;;
    *) fail "a $expected key file was $got: $(cat "$SESSION_TMP/err")" ;;
  esac
}

run_case "$@"
