#!/usr/bin/env bash
# The .deb as a cabinet builder gets it from `make package` (scripts/package.sh,
# in a build folder of its own, with a maintainer of the builder's choosing):
# its contents, control fields, lintian's verdict, the manual pages, the
# systemd unit; then installed with dpkg --root into a scratch root, never into
# this machine's own package database, and the installed programs started on
# a private X server.
# DEBIAN_FONT (from CTest) is the font of Debian's that the package links.
# PACKAGE_ARCH (default: this machine's) is the architecture to build for:
# arm64 is cross-built (ARM64_DEV_ROOT, as for make build-arm64) and its
# programs run under qemu-user. PACKAGE_DIR, when set, keeps the .deb there.
set -u
. "$(dirname "$0")/../harness.sh"

src=$(cd "$(dirname "$0")/../.." && pwd)
: "${DEBIAN_FONT:?names the Debian font that the package links (from CTest)}"
arch=${PACKAGE_ARCH:-$(dpkg --print-architecture)}
cross=()
run=()
case $arch in
  "$(dpkg --print-architecture)") machine=$(readelf -h /bin/sh | awk -F': +' '/Machine:/ {print $2}') ;;
  arm64)
    cross=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake"
      -DPINVOLTA_ARM64_DEV_ROOT="${ARM64_DEV_ROOT:?the arm64 -dev folder of make build-arm64}" -DPINVOLTA_I386=OFF)
    run=(qemu-aarch64 -L /)
    machine=AArch64
    ;;
  *) fail "no cross build for $arch" ;;
esac

triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)

maintainer="Cabinet Builder <builder@arcade.example.com>"
PINVOLTA_MAINTAINER=$maintainer DEB_HOST_ARCH=$arch "$src/scripts/package.sh" "$SESSION_TMP/build" "${cross[@]}" \
  >"$SESSION_TMP/package.log" 2>&1 ||
  { cat "$SESSION_TMP/package.log" >&2; fail "scripts/package.sh could not build the package"; }
deb=$(ls "$SESSION_TMP/build"/pinvolta_*_"$arch".deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no pinvolta_*_$arch.deb in $SESSION_TMP/build"
if [ -n "${PACKAGE_DIR:-}" ]; then
  mkdir -p "$PACKAGE_DIR"
  cp "$deb" "$PACKAGE_DIR/"
fi

# Contents: the programs and their commands, the font under the name they open
# (a relative link to Debian's), the documents Debian asks for, the session,
# its X server wrapper and the unit.
listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in ./usr/bin/pinvolta ./usr/bin/sdl_probe ./usr/lib/pinvolta/pinvolta ./usr/lib/pinvolta/sdl_probe \
  "./usr/share/pinvolta/Bungee-Regular.ttf -> ../${DEBIAN_FONT#/usr/share/}" \
  ./usr/share/doc/pinvolta/copyright ./usr/share/doc/pinvolta/changelog.gz \
  ./usr/share/man/man1/pinvolta.1.gz ./usr/share/man/man1/sdl_probe.1.gz \
  ./usr/lib/pinvolta/session ./usr/lib/pinvolta/xserver ./usr/lib/pinvolta/session-lib.sh ./usr/lib/pinvolta/tty1-prompt \
  ./usr/lib/systemd/system/pinvolta@.service ./usr/lib/systemd/system/pinvolta-console@.service; do
  grep -qxF "$entry" <<<"$listing" || fail "the package lacks '$entry'; it holds:"$'\n'"$listing"
done
if grep -E 'i386|\.o$' <<<"$listing"; then fail "the package holds the i386 object modules"; fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pinvolta ] || fail "package name is not pinvolta"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not the builder's '$maintainer'"
# has_relation FIELD PACKAGE...: the field names each package.
has_relation() {
  local value dep
  value=$(field "$1")
  for dep in "${@:2}"; do
    [[ ", $value," == *", $dep"[\ ,]* ]] || fail "$1 '$value' does not name $dep"
  done
}
has_relation Depends libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core libc6 libstdc++6
has_relation Recommends xinit xserver-xorg-core xserver-xorg-input-libinput xauth

root=$SESSION_TMP/root
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

# Installed-Size counts what the package itself holds: the font link as a
# link, not the font it points to; directories at most a block each.
read -r files dirs < <(find "$root" -mindepth 1 \( -type f -o -type l \) -printf '%s f\n' -o -type d -printf '0 d\n' |
  awk '$2 == "f" { kib += int(($1 + 1023) / 1024) } $2 == "d" { d++ } END { print kib, d }')
size=$(field Installed-Size)
[ "$size" -ge "$files" ] && [ "$size" -le $((files + 4 * dirs)) ] ||
  fail "Installed-Size $size KiB for $files KiB of files in $dirs directories"

# The architecture's code, hardened as Debian builds: immediate binding,
# fortified functions, and stripped of symbols and the .comment section as
# dh_strip leaves them. (Clang, the arm64 cross compiler, cannot fortify printf
# in C++: glibc's wrapper needs GCC's __builtin_va_arg_pack.)
for program in pinvolta sdl_probe; do
  binary=$root/usr/lib/pinvolta/$program
  [ "$(readelf -h "$binary" | awk -F': +' '/Machine:/ {print $2}')" = "$machine" ] ||
    fail "$program is not $machine code"
  readelf -dW "$binary" | grep -q 'FLAGS.*BIND_NOW' || fail "$program is not linked with -z now"
  [ ${#run[@]} -gt 0 ] || readelf --dyn-syms -W "$binary" | grep -q '__printf_chk' ||
    fail "$program is not built with _FORTIFY_SOURCE"
  # Each library it needs is declared, through the package of this
  # architecture that holds it here, as dpkg-shlibdeps read them.
  for lib in $(readelf -dW "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=$(dpkg -S "/usr/lib/$triplet/$lib" "/lib/$triplet/$lib" 2>/dev/null | head -n 1)
    owner=${owner%%: *}
    [ -n "$owner" ] || fail "no installed package holds $lib, which $program needs"
    has_relation Depends "${owner%:"$arch"}"
  done
  if readelf -SW "$binary" | grep -qE '\] \.(comment|symtab) '; then fail "$program keeps .comment or its symbol table"; fi
done

# The copyright file covers the program and the font the package links.
copyright=$root/usr/share/doc/pinvolta/copyright
grep -qx "License: Expat" "$copyright" || fail "the copyright file does not give the Expat licence"
grep -qx "Files: usr/share/pinvolta/Bungee-Regular.ttf" "$copyright" || fail "the copyright file does not cover the font"
grep -qx "License: bitstream-vera" "$copyright" || fail "the copyright file lacks DejaVu's licence"
zcat "$root/usr/share/doc/pinvolta/changelog.gz" | grep -qF -- " -- $maintainer  " ||
  fail "the changelog's entry is not signed by the builder's maintainer"

# lintian, as strict as it gets short of experimental tags: no error, no warning.
lintian --pedantic --info "$deb" >"$SESSION_TMP/lintian.log" 2>&1
if grep -E '^(E|W): ' "$SESSION_TMP/lintian.log"; then
  fail "lintian finds errors or warnings in the package"
fi

# The manual pages render without a warning from man or groff.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about ${page##*/}:"$'\n'"$warnings"
  LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" || fail "${page##*/} renders without its EXIT STATUS section"
done

# The units verify as systemd reads them, for an instance (a user), with the
# manual page they name found in the package. The programs their ExecStart
# runs are the package's own: the X boot hands xinit the session and the X
# server wrapper, the console boot runs the session itself.
unit_dir=$SESSION_TMP/units
mkdir -p "$unit_dir"
for unit in pinvolta:"/usr/lib/pinvolta/session /usr/lib/pinvolta/xserver" \
  pinvolta-console:/usr/lib/pinvolta/session; do
  instance=$unit_dir/${unit%%:*}@arcade.service
  # systemd-analyze looks for the command run, which here is in the
  # unpacked package, not on this machine.
  sed "s|^ExecStart=/usr/lib/pinvolta/|ExecStart=$root/usr/lib/pinvolta/|" \
    "$root/usr/lib/systemd/system/${unit%%:*}@.service" >"$instance"
  MANPATH=$root/usr/share/man systemd-analyze verify "$instance" >"$SESSION_TMP/verify.log" 2>&1 ||
    { cat "$SESSION_TMP/verify.log" >&2; fail "systemd-analyze verify rejects ${instance##*/}"; }
  exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/${unit%%:*}@.service")
  for path in ${unit#*:}; do
    [[ " $exec_start " == *" $path "* ]] || fail "ExecStart '$exec_start' does not run $path"
    [ -x "$root$path" ] || fail "$path in ExecStart is not an executable of the package"
  done
done

# Installed into a scratch root with dpkg, as a cabinet would install it but
# with the dependencies left to this machine.
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
[ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --root="$root" --add-architecture "$arch"
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$SESSION_TMP/dpkg.log" 2>&1 ||
  { cat "$SESSION_TMP/dpkg.log" >&2; fail "dpkg could not install the package into $root"; }
[ "$(dpkg --root="$root" -s pinvolta 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "dpkg does not list pinvolta as installed in $root"
# The scratch root has no fonts-dejavu-core; this machine's font stands in for
# it where that package puts it, so that the package's own link is followed.
mkdir -p "$root${DEBIAN_FONT%/*}"
ln -s "$DEBIAN_FONT" "$root$DEBIAN_FONT"

use_sdl default
expect_installed_programs "$root" "${run[@]}"
