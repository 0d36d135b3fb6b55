#!/usr/bin/env bash
# The .deb and its pinvolta-dbgsym as a cabinet builder gets them from `make
# package` (scripts/package.sh, in a build folder of its own, with a
# maintainer and a Debian revision of the builder's choosing, under a umask
# of 077): built twice to the same bytes; their modes, contents, control
# fields, version and changelog, the debug symbols against the programs'
# build IDs, lintian's verdict, the manual pages, the systemd unit; then
# installed, removed and purged with dpkg --root in a scratch root, never in
# this machine's own package database, the installed programs started on a
# private X server; and `cmake --install` of the same build under three
# prefixes.
# DEBIAN_FONT (from CTest) is the font of Debian's that the package links.
# PACKAGE_ARCH (default: this machine's) is the architecture to build for;
# another one is cross-built (CROSS_DEV_ROOT, as for make build-ARCH) and its
# programs run under its row's qemu-user (cmake/cross-architectures).
# PACKAGE_DIR, when set, keeps the .deb and the .ddeb there.
set -u
. "$(dirname "$0")/../harness.sh"

src=$(cd "$(dirname "$0")/../.." && pwd)
: "${DEBIAN_FONT:?names the Debian font that the package links (from CTest)}"
arch=${PACKAGE_ARCH:-$(dpkg --print-architecture)}
cross=()
run=()
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  machine=$(readelf -h /bin/sh | awk -F': +' '/Machine:/ {print $2}')
else
  read -r _ _ qemu machine < <(grep "^$arch " "$src/cmake/cross-architectures") ||
    fail "no cross build for $arch in cmake/cross-architectures"
  cross=(-DPINVOLTA_CROSS_DEV_ROOT="${CROSS_DEV_ROOT:?the -dev folder of make build-$arch}")
  run=("$qemu" -L /)
fi

triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
# Where systemd reads the units of packages on this release.
unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd)
[ -n "$unit_dir" ] || fail "pkg-config does not name systemd's unit folder (systemd.pc)"
# udev's rules lie beside it: /lib/udev on Debian 12, /usr/lib/udev on 13.
rules_dir=${unit_dir%/systemd/system}/udev/rules.d
display_device=sys-subsystem-drm-pinvolta_display.device

maintainer="Cabinet Builder <builder@arcade.example.com>"
revision=1cabinet1
# build DIR: the packages as `make package` builds them, with the builder's
# maintainer and revision, the date left to the build (the commit's).
build() {
  env -u SOURCE_DATE_EPOCH PINVOLTA_MAINTAINER="$maintainer" PINVOLTA_DEBIAN_REVISION="$revision" DEB_HOST_ARCH="$arch" \
    "$src/scripts/package.sh" "$1" "${cross[@]}" >"$1.log" 2>&1 ||
    { cat "$1.log" >&2; fail "scripts/package.sh could not build the package in $1"; }
}
# Under a builder's umask that gives nothing to others, which the modes below
# must not show.
(umask 077 && build "$SESSION_TMP/build")
deb=$(compgen -G "$SESSION_TMP/build/pinvolta_*_$arch.deb" | head -n 1)
ddeb=$(compgen -G "$SESSION_TMP/build/pinvolta-dbgsym_*_$arch.ddeb" | head -n 1)
[ -n "$deb" ] || fail "no pinvolta_*_$arch.deb in $SESSION_TMP/build"
[ -n "$ddeb" ] || fail "no pinvolta-dbgsym_*_$arch.ddeb in $SESSION_TMP/build"
if [ -n "${PACKAGE_DIR:-}" ]; then
  mkdir -p "$PACKAGE_DIR"
  cp "$deb" "$ddeb" "$PACKAGE_DIR/"
fi

# Built again from the same commit, in another folder and under the usual
# umask: the same bytes.
(umask 022 && build "$SESSION_TMP/again")
for package in "$deb" "$ddeb"; do
  cmp -s "$package" "$SESSION_TMP/again/${package##*/}" ||
    fail "a second build of the same commit differs in ${package##*/}:"$'\n'"$(cmp "$package" "$SESSION_TMP/again/${package##*/}" 2>&1)"
done

# Modes as Debian's tools leave them: folders 0755, the programs and scripts
# 0755, every other file 0644, in both packages and in their control parts.
executables=" ./usr/bin/pinvolta ./usr/bin/sdl_probe ./usr/lib/pinvolta/pinvolta ./usr/lib/pinvolta/sdl_probe \
./usr/lib/pinvolta/session ./usr/lib/pinvolta/tty1-prompt ./usr/lib/pinvolta/display-check \
./usr/lib/pinvolta/user-check ./usr/lib/pinvolta/keymap-cache \
./postinst ./prerm ./postrm "
for package in "$deb" "$ddeb"; do
  while read -r mode path; do
    case $mode in
      d*) want=drwxr-xr-x ;;
      l*) continue ;;
      *) if [[ $executables == *" $path "* ]]; then want=-rwxr-xr-x; else want=-rw-r--r--; fi ;;
    esac
    [ "$mode" = "$want" ] || fail "${package##*/}: $path is $mode, not $want"
  done < <({ dpkg-deb --fsys-tarfile "$package"; } | tar -tvf - | awk '{ print $1, $6 }'
    dpkg-deb --ctrl-tarfile "$package" | tar -tvf - | awk '$6 != "./" { print $1, $6 }')
done

# Contents: the programs and their commands, the font under the name they open
# (a relative link to Debian's), the documents Debian asks for, the session
# and the unit.
listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in ./usr/bin/pinvolta ./usr/bin/sdl_probe ./usr/lib/pinvolta/pinvolta ./usr/lib/pinvolta/sdl_probe \
  "./usr/share/pinvolta/Bungee-Regular.ttf -> ../${DEBIAN_FONT#/usr/share/}" \
  ./usr/share/doc/pinvolta/copyright ./usr/share/doc/pinvolta/changelog.Debian.gz ./usr/share/lintian/overrides/pinvolta \
  ./usr/share/man/man1/pinvolta.1.gz ./usr/share/man/man1/sdl_probe.1.gz \
  ./usr/lib/pinvolta/session ./usr/lib/pinvolta/xorg-software.conf \
  ./usr/lib/pinvolta/tty1-prompt \
  ".$unit_dir/pinvolta@.service" ".$unit_dir/pinvolta-console@.service" ".$unit_dir/pinvolta-user@.service" \
  ./usr/lib/pinvolta/display-check ./usr/lib/pinvolta/user-check ./usr/lib/pinvolta/keymap-cache \
  ".$unit_dir/$display_device.d/10-wait.conf" ".$rules_dir/60-pinvolta-display.rules"; do
  grep -qxF "$entry" <<<"$listing" || fail "the package lacks '$entry'; it holds:"$'\n'"$listing"
done
if grep -E 'i386|\.o$' <<<"$listing"; then fail "the package holds the i386 object modules"; fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pinvolta ] || fail "package name is not pinvolta"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not the builder's '$maintainer'"
# The version: the upstream one of the history's newest entry, with the
# builder's revision.
history=$src/packaging/changelog
upstream=$(dpkg-parsechangelog -l "$history" -S Version)
upstream=${upstream%-*}
version=$upstream-$revision
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "${deb##*/}" = "pinvolta_${version}_$arch.deb" ] || fail "the package is named ${deb##*/}"
# has_relation FIELD PACKAGE...: the field names each package.
has_relation() {
  local value dep
  value=$(field "$1")
  for dep in "${@:2}"; do
    [[ ", $value," == *", $dep"[\ ,]* ]] || fail "$1 '$value' does not name $dep"
  done
}
has_relation Depends libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core libc6 libstdc++6
has_relation Recommends xserver-xorg-core xserver-xorg-input-libinput xauth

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
for program in pinvolta sdl_probe keymap-cache; do
  binary=$root/usr/lib/pinvolta/$program
  [ "$(readelf -h "$binary" | awk -F': +' '/Machine:/ {print $2}')" = "$machine" ] ||
    fail "$program is not $machine code"
  readelf -dW "$binary" | grep -q 'FLAGS.*BIND_NOW' || fail "$program is not linked with -z now"
  [ ${#run[@]} -gt 0 ] || readelf --dyn-syms -W "$binary" | grep -qE '__[a-z]*printf_chk' ||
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

# The package's changelog: the history kept in the tree, one entry a release
# (no version or date twice), under an entry of the builder's for its
# revision, signed by the builder's maintainer and dated by the commit.
entries() { dpkg-parsechangelog -l "$1" --all --format rfc822 | sed -n "s/^$2: //p"; }
changelog=$SESSION_TMP/changelog.Debian
zcat "$root/usr/share/doc/pinvolta/changelog.Debian.gz" >"$changelog"
[ "$(entries "$history" Version | sort | uniq -d)$(entries "$history" Timestamp | sort | uniq -d)" = "" ] ||
  fail "packaging/changelog names a version or a date twice"
[ "$(entries "$changelog" Version | tail -n +2)" = "$(entries "$history" Version)" ] ||
  fail "the package's changelog does not hold the tree's history below its own entry:"$'\n'"$(cat "$changelog")"
[ "$(entries "$changelog" Version | head -n 1)" = "$version" ] || fail "the changelog's newest entry is not $version"
[ "$(entries "$changelog" Maintainer | head -n 1)" = "$maintainer" ] ||
  fail "the changelog's newest entry is not signed by the builder's maintainer"
commit_date=$(git -C "$src" log -1 --format=%ct)
[ "$(entries "$changelog" Timestamp | head -n 1)" = "$commit_date" ] ||
  fail "the changelog's newest entry is not dated by the commit ($commit_date)"
for page in pinvolta sdl_probe; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | head -n 1 | grep -qF "\"pinvolta $upstream\"" ||
    fail "the manual page of $page does not name pinvolta $upstream"
done

# The debug symbols: one file a program in pinvolta-dbgsym, named by the
# program's build ID as the Build-Ids field names it, holding that program's
# own DWARF (its main source file) with the build ID of the stripped program
# it belongs to, which names it in its debug link.
[ "$(dpkg-deb -f "$ddeb" Package)" = pinvolta-dbgsym ] || fail "the .ddeb is not pinvolta-dbgsym"
[ "$(dpkg-deb -f "$ddeb" Depends)" = "pinvolta (= $version)" ] || fail "pinvolta-dbgsym depends on '$(dpkg-deb -f "$ddeb" Depends)'"
debug_root=$SESSION_TMP/debug
dpkg-deb -x "$ddeb" "$debug_root"
build_id() { readelf -nW "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
ids=()
for case in pinvolta:launcher/pinvolta.cpp sdl_probe:probe/main.cpp keymap-cache:keymap/main.cpp; do
  program=${case%%:*} source=${case#*:}
  id=$(build_id "$root/usr/lib/pinvolta/$program")
  [ -n "$id" ] || fail "$program has no build ID"
  ids+=("$id")
  debug=$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || fail "pinvolta-dbgsym has no debug file for $program's build ID $id"
  [ "$(build_id "$debug")" = "$id" ] || fail "the debug file of $program has another build ID"
  readelf --debug-dump=info "$debug" 2>/dev/null | grep -q "DW_AT_name.*: \./$source\$" ||
    fail "the debug file of $program holds no DWARF of ./$source"
  readelf -p .gnu_debuglink "$root/usr/lib/pinvolta/$program" | grep -qF "${id:2}.debug" ||
    fail "$program does not link to its debug file"
  if readelf --debug-dump=info "$root/usr/lib/pinvolta/$program" 2>/dev/null | grep -q DW_AT_name; then
    fail "$program keeps its DWARF"
  fi
done
[ "$(dpkg-deb -f "$ddeb" Build-Ids | tr ' ' '\n' | sort)" = "$(printf '%s\n' "${ids[@]}" | sort)" ] ||
  fail "Build-Ids '$(dpkg-deb -f "$ddeb" Build-Ids)' are not the programs' (${ids[*]})"
if strings -a "$debug_root"/usr/lib/debug/.build-id/*/*.debug | grep -F -e "$SESSION_TMP" -e "$src"; then
  fail "the debug information names the build machine's folders"
fi

# lintian, as strict as it gets short of experimental tags: no error, no warning.
lintian --pedantic --info "$deb" "$ddeb" >"$SESSION_TMP/lintian.log" 2>&1
if grep -E '^(E|W): ' "$SESSION_TMP/lintian.log"; then
  fail "lintian finds errors or warnings in the packages"
fi

# The manual pages render without a warning from man or groff.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about ${page##*/}:"$'\n'"$warnings"
  LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" || fail "${page##*/} renders without its EXIT STATUS section"
done

# The units verify as systemd reads them, for an instance (a user), with the
# manual page they name found in the package. The programs their ExecStart
# runs are the package's own: both boots run the session through the line on
# their display (the X boot with its X server's command), and the check of
# their user, which both require, runs user-check. What the X boot binds
# over xkbcomp is the package's keymap-cache.
units=$SESSION_TMP/units
mkdir -p "$units"
unit_rows=("pinvolta:/usr/lib/pinvolta/display-check /usr/lib/pinvolta/session"
  "pinvolta-console:/usr/lib/pinvolta/display-check /usr/lib/pinvolta/session" pinvolta-user:/usr/lib/pinvolta/user-check)
for unit in "${unit_rows[@]}"; do
  # systemd-analyze looks for the commands run, which here are in the
  # unpacked package, not on this machine.
  sed "s|^\(Exec[A-Za-z]*=[-+]*\)/usr/lib/pinvolta/|\1$root/usr/lib/pinvolta/|" \
    "$root$unit_dir/${unit%%:*}@.service" >"$units/${unit%%:*}@arcade.service"
done
for unit in "${unit_rows[@]}"; do
  instance=$units/${unit%%:*}@arcade.service
  MANPATH=$root/usr/share/man systemd-analyze verify "$instance" >"$SESSION_TMP/verify.log" 2>&1 ||
    { cat "$SESSION_TMP/verify.log" >&2; fail "systemd-analyze verify rejects ${instance##*/}"; }
  exec_start=$(sed -n 's/^ExecStart=//p' "$root$unit_dir/${unit%%:*}@.service")
  for path in ${unit#*:}; do
    [[ " $exec_start " == *" $path "* ]] || fail "ExecStart '$exec_start' does not run $path"
    [ -x "$root$path" ] || fail "$path in ExecStart is not an executable of the package"
  done
done
binds=$(sed -n 's/^BindReadOnlyPaths=//p' "$root$unit_dir/pinvolta@.service")
[[ " $binds " == *" /usr/lib/pinvolta/keymap-cache:/usr/bin/xkbcomp "* ]] && [ -x "$root/usr/lib/pinvolta/keymap-cache" ] ||
  fail "the X unit binds '$binds', not the package's keymap-cache over xkbcomp"

# Installed into a scratch root with dpkg, as a cabinet would install it but
# with the dependencies left to this machine. The maintainer scripts run
# outside the root with DPKG_ROOT naming it (they touch no systemd then).
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/etc/systemd/system/graphical.target.wants" "$root/var/log" \
  "$root/var/cache"
: >"$root/var/lib/dpkg/status"
[ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --root="$root" --add-architecture "$arch"
# The scratch root has no fonts-dejavu-core; this machine's font stands in for
# it where that package puts it, so that the package's own link is followed.
mkdir -p "$root${DEBIAN_FONT%/*}"
ln -s "$DEBIAN_FONT" "$root$DEBIAN_FONT"
# Another unit's instance, enabled: no purge of pinvolta's may take it.
ln -s /usr/lib/systemd/system/other@.service "$root/etc/systemd/system/graphical.target.wants/other@arcade.service"
snapshot() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort); }
before=$(snapshot)
in_root() {
  dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@" \
    >"$SESSION_TMP/dpkg.log" 2>&1 || { cat "$SESSION_TMP/dpkg.log" >&2; fail "dpkg $* failed in $root"; }
}
in_root -i "$deb"
[ "$(dpkg --root="$root" -s pinvolta 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "dpkg does not list pinvolta as installed in $root"

use_sdl default
expect_installed_programs "$root" "${run[@]}"

# What an enabled instance leaves outside the package: its enablement link, a
# drop-in of the builder's (systemctl edit), X's logs and its compiled
# keymaps. A removal keeps them (they are configuration, logs and a cache); a
# purge takes them and leaves the root as it was, the other unit's link
# included.
instance_files=(etc/systemd/system/graphical.target.wants/pinvolta@arcade.service
  etc/systemd/system/pinvolta@arcade.service.d/override.conf var/log/pinvolta/Xorg.0.log
  "etc/systemd/system/$display_device.d/override.conf" var/cache/pinvolta/keymaps/arcade/0123456789abcdef.xkm)
ln -s "$unit_dir/pinvolta@.service" "$root/${instance_files[0]}"
mkdir -p "$root/${instance_files[1]%/*}" "$root/${instance_files[2]%/*}" "$root/${instance_files[3]%/*}" \
  "$root/${instance_files[4]%/*}"
: >"$root/${instance_files[4]}"
printf '[Service]\nEnvironment=SDL_AUDIODRIVER=dummy\n' >"$root/${instance_files[1]}"
printf '[Unit]\nJobRunningTimeoutSec=30\n' >"$root/${instance_files[3]}"
: >"$root/${instance_files[2]}"
in_root -r pinvolta
for path in usr/lib/pinvolta/pinvolta ".$unit_dir/pinvolta@.service"; do
  [ ! -e "$root/$path" ] || fail "the removal left $path"
done
for path in "${instance_files[@]}"; do
  [ -L "$root/$path" ] || [ -e "$root/$path" ] || fail "the removal took the configuration or log $path"
done
in_root -P pinvolta
[ "$(snapshot)" = "$before" ] || fail "the purge did not leave the root as it was:"$'\n'"$(diff <(echo "$before") <(snapshot))"
echo "installed, removed and purged in $root; nothing left"

# `make install` from the same build, under a umask that gives nothing to
# others: the modes are the package's, the manifest lists every file and link
# installed, and the unit goes where systemd reads units for the prefix, with
# a note where systemd reads none; the display's udev rule goes where udev
# reads rules for the prefix, with a note where it reads none.
# prefix|where the unit goes|a note expected|where the rule goes|a note expected
install_cases=(
  "/usr|$unit_dir|no|$rules_dir|no"
  "/usr/local|/usr/local/lib/systemd/system|no|/usr/local/lib/udev/rules.d|yes"
  "/opt/cabinet|/opt/cabinet/lib/systemd/system|yes|/opt/cabinet/lib/udev/rules.d|yes"
)
for case in "${install_cases[@]}"; do
  IFS='|' read -r prefix want_dir note want_rules rules_note <<<"$case"
  dest=$SESSION_TMP/destdir
  rm -rf "$dest"
  (umask 077 && DESTDIR=$dest cmake --install "$SESSION_TMP/build" --prefix "$prefix") >"$SESSION_TMP/install.log" 2>&1 ||
    { cat "$SESSION_TMP/install.log" >&2; fail "cmake --install --prefix $prefix failed"; }
  [ -f "$dest$want_dir/pinvolta@.service" ] || fail "prefix $prefix: no unit in $want_dir:"$'\n'"$(cd "$dest" && find . -name '*.service')"
  grep -q "^ExecStart=$prefix/lib/pinvolta/display-check $prefix/lib/pinvolta/session :0 /usr/lib/xorg/Xorg " \
    "$dest$want_dir/pinvolta@.service" ||
    fail "prefix $prefix: the unit does not start the session under $prefix"
  if grep -q "systemd reads no units from $want_dir" "$SESSION_TMP/install.log"; then noted=yes; else noted=no; fi
  [ "$noted" = "$note" ] || fail "prefix $prefix: a note that systemd reads no units there: $noted, expected $note"
  [ -f "$dest$want_rules/60-pinvolta-display.rules" ] && [ -f "$dest$want_dir/$display_device.d/10-wait.conf" ] ||
    fail "prefix $prefix: the display's rule not in $want_rules, or its wait not beside the unit:"$'\n'"$(cd "$dest" && find . -name '*.rules' -o -name 10-wait.conf)"
  if grep -q "udev reads no rules from $want_rules" "$SESSION_TMP/install.log"; then noted=yes; else noted=no; fi
  [ "$noted" = "$rules_note" ] || fail "prefix $prefix: a note that udev reads no rules there: $noted, expected $rules_note"
  bad_modes=$(find "$dest" -mindepth 1 \( -type d -not -perm 0755 \) -o \( -type f -not -perm 0755 -not -perm 0644 \))
  [ -z "$bad_modes" ] || fail "prefix $prefix: modes under umask 077:"$'\n'"$(xargs -d '\n' ls -ld <<<"$bad_modes")"
  [ "$(LC_ALL=C sort "$SESSION_TMP/build/install_manifest.txt")" = "$(find "$dest" \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort)" ] ||
    fail "prefix $prefix: the install manifest is not what was installed:"$'\n'"$(diff <(LC_ALL=C sort "$SESSION_TMP/build/install_manifest.txt") <(find "$dest" \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort))"
done
echo "installed under /usr, /usr/local and /opt/cabinet: modes, manifest and unit folder as expected"
