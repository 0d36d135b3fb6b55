#!/usr/bin/env bash
# repo.sh: the package's own signed apt repository, for cabinets that follow
# it (make image REPO_URI=... REPO_PUBLIC_KEY=...), made with reprepro.
#
#   repo.sh build DIR RELEASE...
#       each RELEASE's own build of the package for amd64 and arm64, made as
#       make image makes it (release-package.sh, in a fresh root of the
#       release; needs root), published into DIR (make repo)
#   repo.sh publish DIR RELEASE DEB...
#       DEB (RELEASE's own builds) published into DIR
#   repo.sh FILE INLINE DETACHED
#       reprepro's signing hook (SignWith), called by the two above
#
# DIR/public is the repository to serve with any static web server: a
# folder a release (RELEASE/dists, RELEASE/pool), each a reprepro archive of
# its own, since each release has its own build of one version; and
# pinvolta-repository.asc, the public key that cabinets trust for it alone.
# DIR/reprepro holds reprepro's configuration and database, not to be
# served. A version is published once: the same version built again
# differently is refused, a later one replaces it.
#
# The key: REPO_KEY names one of the builder's own (a fingerprint or key
# ID in GNUPGHOME's keyring, as gpg --list-secret-keys names it); without it
# a key is made once, Ed25519 with no expiry (a cabinet stands for years,
# and trusts only the key it was made with), and kept, without a
# passphrase so that publishing runs unattended, in
# PINVOLTA_REPO_GNUPGHOME (default ~/.local/share/pinvolta/repository-key,
# a folder only its owner can read). Signatures are made with SHA-512: Debian
# 13's apt (sqv) refuses SHA-1, and RSA keys of less than 3072 bits are
# refused here (sqv's own bound for RSA-2048 ends in 2030).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export GNUPGHOME

usage() {
  echo "usage: $0 build DIR RELEASE... | publish DIR RELEASE DEB..." >&2
  exit 2
}

# The signing key and the keyring it is in: REPO_KEY's in GNUPGHOME, or the
# made one's.
signing_key() {
  if [ -n "${REPO_KEY:-}" ]; then
    GNUPGHOME=${GNUPGHOME:-$HOME/.gnupg}
    key=$REPO_KEY
    return
  fi
  GNUPGHOME=${PINVOLTA_REPO_GNUPGHOME:-${XDG_DATA_HOME:-$HOME/.local/share}/pinvolta/repository-key}
  (umask 077 && mkdir -p "$GNUPGHOME")
  # The agent that gpg starts for this keyring goes with the run.
  trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true' EXIT
  key=$(gpg --batch --quiet --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
  if [ -z "$key" ]; then
    echo "Making the repository's signing key, kept in $GNUPGHOME"
    gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
      --quick-generate-key "pinvolta repository" ed25519 sign never
    key=$(gpg --batch --quiet --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
  fi
}

# key_strong: every signing key or subkey of $key is one that Debian 13's
# apt accepts for years: EdDSA or ECDSA, or RSA of 3072 bits or more.
key_strong() {
  local listing
  listing=$(gpg --batch --quiet --with-colons --list-keys "$key" 2>/dev/null) ||
    { echo "$0: no key $key in $GNUPGHOME" >&2; exit 1; }
  awk -F: -v key="$key" -v me="$0" '($1 == "pub" || $1 == "sub") && $12 ~ /[sS]/ {
      if ($4 == 22 || $4 == 19) next
      if (($4 == 1 || $4 == 3) && $3 >= 3072) next
      printf "%s: the key %s signs with algorithm %s of %s bits: use an Ed25519 key or RSA of 3072 bits or more\n", \
        me, key, $4, $3 > "/dev/stderr"
      bad = 1
    } END { exit bad }' <<<"$listing"
}

# configure DIR RELEASE: reprepro's configuration for RELEASE, written anew
# each time (this script's place may have moved).
configure() {
  local conf=$1/reprepro/$2/conf
  mkdir -p "$conf" "$1/public/$2"
  cat >"$conf/distributions" <<CONF
Origin: pinvolta
Label: pinvolta
Codename: $2
Architectures: amd64 arm64
Components: main
Description: pinvolta, the game-selection front end of arcade cabinets, for Debian $2
SignWith: ! $here/repo.sh
CONF
  printf 'outdir %s\n' "$(cd "$1/public/$2" && pwd)" >"$conf/options"
}

publish() {
  local dir=$1 release=$2 deb
  shift 2
  [[ $release =~ ^[a-z]+$ ]] || usage
  [ $# -gt 0 ] || usage
  for deb in "$@"; do
    [ "$(dpkg-deb -f "$deb" Package 2>/dev/null)" = pinvolta ] || { echo "$0: $deb is no pinvolta package" >&2; exit 2; }
  done
  command -v reprepro >/dev/null || { echo "$0: reprepro is missing (make repo installs it)" >&2; exit 1; }
  signing_key
  key_strong
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  configure "$dir" "$release"
  gpg --batch --armor --export "$key" >"$dir/public/pinvolta-repository.asc.new"
  mv "$dir/public/pinvolta-repository.asc.new" "$dir/public/pinvolta-repository.asc"
  for deb in "$@"; do
    already_published "$dir" "$release" "$deb"
    REPO_SIGNING_KEY=$key reprepro --silent -b "$dir/reprepro/$release" includedeb "$release" "$deb"
  done
  # A release published before with another key is signed again with this one.
  REPO_SIGNING_KEY=$key reprepro --silent -b "$dir/reprepro/$release" export "$release"
  signed_well "$dir/public/$release/dists/$release"
  echo "Published into $dir/public/$release:"
  reprepro -b "$dir/reprepro/$release" list "$release"
}

# already_published DIR RELEASE DEB: refuses DEB where its version is
# published already for its architecture, built differently (another
# commit's build): cabinets that have it would never take the new bytes.
already_published() {
  local version arch pool
  version=$(dpkg-deb -f "$3" Version) arch=$(dpkg-deb -f "$3" Architecture)
  pool=$1/public/$2/pool/main/p/pinvolta/pinvolta_${version#*:}_$arch.deb
  [ -e "$pool" ] && ! cmp -s "$pool" "$3" || return 0
  echo "$0: pinvolta $version for $2 $arch is published already, built differently: publish a later version" \
    "(a new entry in packaging/changelog, or PINVOLTA_DEBIAN_REVISION)" >&2
  exit 1
}

# signed_well DISTS: the release's InRelease and Release.gpg signed with
# SHA-512 by the key, and good as apt reads them.
signed_well() {
  local digest file keyring
  for file in "$1/InRelease" "$1/Release.gpg"; do
    digest=$(sed -n '/^-----BEGIN PGP SIGNATURE-----$/,$p' "$file" | gpg --batch --list-packets 2>/dev/null |
      sed -n 's/.*digest algo \([0-9]*\).*/\1/p' | sort -u)
    [ "$digest" = 10 ] ||
      { echo "$0: $file is signed with digest algorithm ${digest:-none}, not SHA-512 (10)" >&2; exit 1; }
  done
  keyring=$(mktemp)
  gpg --batch --export "$key" >"$keyring"
  gpgv --quiet --keyring "$keyring" "$1/InRelease" 2>/dev/null &&
    gpgv --quiet --keyring "$keyring" "$1/Release.gpg" "$1/Release" 2>/dev/null ||
    { rm -f "$keyring"; echo "$0: $1 does not verify with the key $key" >&2; exit 1; }
  rm -f "$keyring"
}

# build DIR RELEASE...: each release's own builds, published.
build() {
  local dir=$1 release arch debs
  shift
  [ $# -gt 0 ] || usage
  for release in "$@"; do
    debs=()
    for arch in amd64 arm64; do
      "$here/release-package.sh" "$release" "$dir/packages/$release-$arch" "$arch"
      debs+=("$dir/packages/$release-$arch"/pinvolta_*_"$arch".deb)
    done
    publish "$dir" "$release" "${debs[@]}"
  done
}

# The hook's signatures, with the key the publishing run named.
sign() {
  local options=(--batch --quiet --yes --local-user "$REPO_SIGNING_KEY" --digest-algo SHA512)
  [ -z "$2" ] || gpg "${options[@]}" --clearsign --output "$2" "$1"
  [ -z "$3" ] || gpg "${options[@]}" --armor --detach-sign --output "$3" "$1"
}

case ${1:-} in
  build) [ $# -ge 3 ] || usage; shift; build "$@" ;;
  publish) [ $# -ge 4 ] || usage; shift; publish "$@" ;;
  *) [ $# -eq 3 ] && [ -n "${REPO_SIGNING_KEY:-}" ] || usage; sign "$@" ;;
esac
