#!/usr/bin/env bash
# The arm64 .deb: built with CPack from the cross build in BUILD_DIR, its
# architecture, contents, programs and declared dependencies checked, lintian
# run on it, installed into a scratch root with dpkg --root (never into this
# machine, which is not arm64), and the installed programs started under
# qemu-user from the installed font's folder on a private X server.
# PACKAGE_DIR, when set, keeps the package there (make package-arm64).
set -u
. "$(dirname "$0")/../harness.sh"

pkgdir=${PACKAGE_DIR:-$HARNESS_TMP/package}
mkdir -p "$pkgdir"
rm -f "$pkgdir"/pinvolta_*_arm64.deb
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$pkgdir" >"$HARNESS_TMP/cpack.log" 2>&1 ||
  { cat "$HARNESS_TMP/cpack.log" >&2; fail "cpack could not build the package"; }
rm -rf "$pkgdir/_CPack_Packages"
deb=$(ls "$pkgdir"/pinvolta_*_arm64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no pinvolta_*_arm64.deb in $pkgdir: $(ls "$pkgdir")"
[ "$(dpkg-deb -f "$deb" Package)" = pinvolta ] || fail "package name is not pinvolta"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "Architecture is '$(dpkg-deb -f "$deb" Architecture)', not arm64"

# The native package's layout.
listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in ./usr/bin/pinvolta ./usr/bin/sdl_probe ./usr/lib/pinvolta/pinvolta ./usr/lib/pinvolta/sdl_probe \
  "./usr/share/pinvolta/Bungee-Regular.ttf -> /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; do
  grep -qxF "$entry" <<<"$listing" || fail "the package lacks '$entry'; it holds:"$'\n'"$listing"
done

contents=$HARNESS_TMP/contents
dpkg-deb -x "$deb" "$contents"
# Each program is stripped arm64 code, and each library it needs is declared
# through the arm64 package that holds it on this machine, as dpkg-shlibdeps
# reads them.
depends=$(dpkg-deb -f "$deb" Depends)
for program in pinvolta sdl_probe; do
  elf=$contents/usr/lib/pinvolta/$program
  machine=$(readelf -h "$elf" | awk -F: '/Machine:/ { gsub(/^ +/, "", $2); print $2 }')
  [ "$machine" = AArch64 ] || fail "$program is built for '$machine', not AArch64"
  [ -z "$(readelf -S "$elf" | grep -F .debug_)" ] || fail "$program is not stripped"
  needed=$(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in libSDL-1.2.so.0 libSDL_ttf-2.0.so.0 libstdc++.so.6 libc.so.6; do
    grep -qxF "$lib" <<<"$needed" || fail "$program does not link $lib; it needs: $needed"
  done
  for lib in $needed; do
    owner=$(dpkg -S "/usr/lib/aarch64-linux-gnu/$lib" "/lib/aarch64-linux-gnu/$lib" 2>/dev/null | head -n 1)
    owner=${owner%%: *}
    [[ $owner == *:arm64 ]] || fail "no installed arm64 package holds $lib, which $program needs"
    [[ ", $depends," == *", ${owner%:arm64}"[\ ,]* ]] ||
      fail "Depends '$depends' does not name ${owner%:arm64}, which holds $program's $lib"
  done
done
[[ ", $depends," == *", fonts-dejavu-core"[\ ,]* ]] || fail "Depends '$depends' does not name fonts-dejavu-core"

# Lintian's findings, errors and warnings, other than those that the package's
# shared settings give the native package too and that do not depend on the
# architecture.
accepted='bogus-mail-host no-changelog no-copyright-file package-section-games-but-contains-no-game
absolute-symlink-in-top-level-folder no-manual-page'
lintian --no-tag-display-limit "$deb" >"$HARNESS_TMP/lintian.log" 2>/dev/null
findings=$(grep -E '^[EW]: ' "$HARNESS_TMP/lintian.log" | awk '{ print $3 }' | sort -u)
for tag in $findings; do
  grep -qw -- "$tag" <<<"$accepted" || fail "lintian: $(grep -E "^[EW]: [^ ]+ $tag( |$)" "$HARNESS_TMP/lintian.log")"
done

# A scratch dpkg database that takes arm64 packages, as an arm64 cabinet's does.
root=$HARNESS_TMP/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --add-architecture arm64
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$HARNESS_TMP/dpkg.log" 2>&1 ||
  { cat "$HARNESS_TMP/dpkg.log" >&2; fail "dpkg could not install the package into $root"; }
[ "$(dpkg-query --root="$root" -W -f='${Status} ${Architecture}' pinvolta)" = "install ok installed arm64" ] ||
  fail "the scratch root does not list pinvolta:arm64 as installed"

# The commands start the programs from the font's folder; without a binfmt
# handler for arm64 here, the installed programs are started there through qemu.
start_xvfb 1024x768
use_sdl default
fontdir=$root/usr/share/pinvolta

start_program "$fontdir" qemu-aarch64 -L / "$root/usr/lib/pinvolta/pinvolta"
wait_for_colour blue 215 150 20
keys Escape
wait_exit 10
expect_status 0
expect_output new_game 15 "HE PITJAT LA TECLA 0" BYE

start_program "$fontdir" qemu-aarch64 -L / "$root/usr/lib/pinvolta/sdl_probe"
wait_for_colour blue 215 150 20
keys Escape
wait_exit 10
expect_status 0
has_line "screen width: 1024" || fail "the installed probe did not report the display's width"
echo "$deb: checked"
