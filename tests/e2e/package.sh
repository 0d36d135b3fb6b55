#!/usr/bin/env bash
# The .deb as a cabinet gets it: built with CPack from BUILD_DIR, its contents
# and declared dependencies checked, installed (into this machine through apt
# when run as root, else into a scratch root with dpkg --root), and the
# installed commands started from an unrelated folder on a private X server.
# What it installed it removes again.
set -u
. "$(dirname "$0")/../harness.sh"

pkgdir=$HARNESS_TMP/package
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$pkgdir" >"$HARNESS_TMP/cpack.log" 2>&1 ||
  { cat "$HARNESS_TMP/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$pkgdir"/pinvolta_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no pinvolta_*.deb in $pkgdir"

# Contents: the programs, their commands, and the font under the name they open.
listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in ./usr/bin/pinvolta ./usr/bin/sdl_probe ./usr/lib/pinvolta/pinvolta ./usr/lib/pinvolta/sdl_probe \
  "./usr/share/pinvolta/Bungee-Regular.ttf -> /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; do
  grep -qxF "$entry" <<<"$listing" || fail "the package lacks '$entry'; it holds:"$'\n'"$listing"
done

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core libc6 libstdc++6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends '$depends' does not name $dep"
done
[ "$(dpkg-deb -f "$deb" Package)" = pinvolta ] || fail "package name is not pinvolta"

if [ "$(id -u)" -eq 0 ]; then
  root=
  preinstalled=$(dpkg-query -W -f='${Status}' pinvolta 2>/dev/null)
  remove_package() {
    [ "$preinstalled" = "install ok installed" ] ||
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pinvolta >/dev/null 2>&1
  }
  trap 'remove_package; harness_cleanup' EXIT
  # apt resolves the declared dependencies from Debian's archive.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$HARNESS_TMP/apt.log" 2>&1 ||
    { cat "$HARNESS_TMP/apt.log" >&2; fail "apt-get could not install the package"; }
  [ "$(dpkg-query -W -f='${Status}' pinvolta)" = "install ok installed" ] || fail "dpkg does not list pinvolta as installed"
else
  root=$HARNESS_TMP/root
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
  : >"$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$HARNESS_TMP/dpkg.log" 2>&1 ||
    { cat "$HARNESS_TMP/dpkg.log" >&2; fail "dpkg could not install the package into $root"; }
  # The scratch root has no font package; point the link at this machine's font.
  ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$root/usr/share/pinvolta/Bungee-Regular.ttf"
fi

elsewhere=$HARNESS_TMP/elsewhere
mkdir -p "$elsewhere"
start_xvfb 1024x768
use_sdl default

start_program "$elsewhere" "$root/usr/bin/pinvolta"
wait_for_panel
keys Escape
wait_exit 10
expect_status 0
expect_output new_game 15 "HE PITJAT LA TECLA 0" BYE

start_program "$elsewhere" "$root/usr/bin/sdl_probe"
wait_for_panel
keys Escape
wait_exit 10
expect_status 0
has_line "screen width: 1024" || fail "the installed probe did not report the display's width"
