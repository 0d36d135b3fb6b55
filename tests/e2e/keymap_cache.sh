#!/usr/bin/env bash
# keymap-cache, the X boot's xkbcomp, as the X unit runs it: installed from
# BUILD_DIR into a scratch prefix and bound over xkbcomp with the binds of
# the unit it installs, in a mount namespace of the test's (in a user
# namespace too, unless root) with a /tmp of its own, as the unit's
# namespace has; run there by a real X server (Xvfb), as X runs xkbcomp,
# with a cache folder of the test's.
# Usage: keymap_cache.sh CASE [ARG]; BUILD_DIR from CTest.
set -u
. "$(dirname "$0")/../harness.sh"

prefix=$SESSION_TMP/usr
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$SESSION_TMP/install.log" 2>&1 ||
  { cat "$SESSION_TMP/install.log" >&2; fail "cmake --install into $prefix failed"; }
unit=$prefix/lib/systemd/system/pinvolta@.service
read -r -a BINDS <<<"$(sed -n 's/^BindReadOnlyPaths=//p' "$unit")"
[ ${#BINDS[@]} -eq 2 ] || fail "the unit's BindReadOnlyPaths= are not xkbcomp's two: ${BINDS[*]}"
# xkbcomp itself, as the first bind makes it: a copy of the test's, which its
# user namespace shows as root's (a file of root's outside it would be
# nobody's there). A case may change it as an upgrade would.
XKBCOMP=$SESSION_TMP/xkbcomp
cp "${BINDS[0]%%:*}" "$XKBCOMP"
BINDS[0]=$XKBCOMP:${BINDS[0]#*:}
REAL_XKBCOMP=${BINDS[0]#*:}
CACHE=$SESSION_TMP/cache
mkdir "$CACHE"
# Root (in a fresh root's chroot, where the kernel makes no user namespace)
# needs only the mount namespace.
NAMESPACE=(unshare -rm)
[ "$(id -u)" -eq 0 ] && NAMESPACE=(unshare -m)
"${NAMESPACE[@]}" true 2>/dev/null || fail "no mount namespace for the test (${NAMESPACE[*]})"

# The unit's view of the files: a /tmp of its own (where the test's folder is
# bound again), its binds in the order systemd makes them, by where they go,
# and the cache folder as CACHE_MOUNT says: as it is, read-only, a file
# system that is full, or none named. COMMAND runs as a child, which a stop
# reaches; the cache's entries as the namespace saw them are then listed in
# SESSION_TMP/entries.
cat >"$SESSION_TMP/namespace.sh" <<'NAMESPACE'
set -e
cd "$SESSION_TMP"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p "$SESSION_TMP"
mount --no-canonicalize --bind . "$SESSION_TMP"
for bind in $(printf '%s\n' $BINDS | sort -t : -k 2); do
  [ -e "${bind#*:}" ] || : >"${bind#*:}"
  mount --bind "${bind%%:*}" "${bind#*:}"
done
cache=(env CACHE_DIRECTORY="$CACHE")
case ${CACHE_MOUNT:-} in
  read-only) mount --bind "$CACHE" "$CACHE" && mount -o remount,bind,ro "$CACHE" ;;
  full)
    mount -t tmpfs -o size=64k tmpfs "$CACHE"
    dd if=/dev/zero of="$CACHE/filler" bs=4k 2>/dev/null || true
    ;;
  none) cache=(env -u CACHE_DIRECTORY) ;;
esac
set +e
"${cache[@]}" "$@" <&0 &
command=$!
trap 'kill -TERM "$command"' TERM
wait "$command"
status=$?
while kill -0 "$command" 2>/dev/null; do
  wait "$command"
  status=$?
done
find "$CACHE" -mindepth 1 -maxdepth 1 -name '*.xkm*' | sort >"$SESSION_TMP/entries"
exit "$status"
NAMESPACE
export SESSION_TMP CACHE
# in_unit COMMAND...: COMMAND with the unit's view of the files.
IN_UNIT=("${NAMESPACE[@]}" bash "$SESSION_TMP/namespace.sh")
in_unit() { BINDS="${BINDS[*]}" "${IN_UNIT[@]}" "$@"; }

SERVER_PID=
SERVER_LOG=
STARTS=0
stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill "$SERVER_PID" 2>/dev/null
  wait "$SERVER_PID" 2>/dev/null
  SERVER_PID=
}
trap 'stop_server; x_session_cleanup' EXIT

# start_server [ARG...]: an X server that runs xkbcomp through the cache, with
# its messages (the cache's lines among them) in SERVER_LOG; exports DISPLAY.
start_server() {
  STARTS=$((STARTS + 1))
  SERVER_LOG=$SESSION_TMP/server-$STARTS.log
  : >"$SESSION_TMP/display"
  BINDS="${BINDS[*]}" "${IN_UNIT[@]}" Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 640x480x24 "$@" \
    3>"$SESSION_TMP/display" >"$SERVER_LOG" 2>&1 &
  SERVER_PID=$!
  await_display "$SESSION_TMP/display" "$SERVER_PID" "$SERVER_LOG" || fail "the X server with the cache did not start"
}

# The cache's lines, without their path.
COMPILED="pinvolta: keymap compiled by xkbcomp, kept for the next start in "
FROM_CACHE="pinvolta: keymap from the cache, "
NOT_KEPT="pinvolta: keymap compiled by xkbcomp, not kept in "
NOT_WHOLE="pinvolta: the cached keymap "

# cache_lines: the cache's lines of the last start.
cache_lines() { grep '^pinvolta: ' "$SERVER_LOG"; }

# expect_lines LINE...: the cache's lines of the last start are exactly these.
expect_lines() {
  local want
  want=$(printf '%s\n' "$@")
  [ "$(cache_lines)" = "$want" ] ||
    fail "the cache said"$'\n'"$(cache_lines)"$'\n'"where it should have said"$'\n'"$want"
}

# entries: the cache's entries (and their temporary files) as the last run in
# the unit's view saw them.
entries() { cat "$SESSION_TMP/entries"; }

# only_entry: the path of the cache's one entry.
only_entry() {
  local found
  found=$(entries)
  [ -n "$found" ] && [ "$(wc -l <<<"$found")" -eq 1 ] || fail "not one entry in the cache:"$'\n'"$found"
  echo "$found"
}

# keymap_of DISPLAY|FILE.xkm: the keymap as text, which a server (or a
# compiled file) gives alike wherever it comes from (a compile's bytes differ
# from one run of xkbcomp to the next).
keymap_of() { xkbcomp -xkb "$1" - 2>/dev/null; }

# reference_keymap: the keymap of an X server that compiles its own.
reference_keymap() {
  start_xvfb 640x480
  REFERENCE=$(keymap_of "$DISPLAY")
  [ -n "$REFERENCE" ] || fail "no keymap from the reference server"
  kill "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}

# expect_server_keymap: the running server's keymap is the reference's.
expect_server_keymap() {
  local keymap
  keymap=$(keymap_of "$DISPLAY")
  [ "$keymap" = "$REFERENCE" ] ||
    fail "the server's keymap is not the one it compiles itself:"$'\n'"$(diff <(echo "$REFERENCE") <(echo "$keymap") | head -20)"
}

# A start that finds nothing in the cache compiles and keeps the keymap, and
# the next start takes it from there, unchanged: the same keymap each time as
# a server that compiles its own.
# @case keymap miss_then_hit
case_miss_then_hit() {
  reference_keymap
  start_server
  expect_server_keymap
  stop_server
  local entry
  entry=$(only_entry)
  expect_lines "$COMPILED$entry"
  cp "$entry" "$SESSION_TMP/entry"
  start_server
  expect_server_keymap
  stop_server
  expect_lines "$FROM_CACHE$entry"
  [ "$(only_entry)" = "$entry" ] && cmp -s "$entry" "$SESSION_TMP/entry" || fail "a hit changed the cache"
}

# record_compile: the command line and keymap source that the X server hands
# xkbcomp at its start, kept in SESSION_TMP/argv (one argument a line, the
# output's last) and SESSION_TMP/source: a server started once with a
# recorder in place of keymap-cache.
record_compile() {
  cat >"$SESSION_TMP/recorder" <<RECORDER
#!/bin/sh
printf '%s\n' "\$@" >"$SESSION_TMP/argv"
tee "$SESSION_TMP/source" | exec "$REAL_XKBCOMP" "\$@"
RECORDER
  chmod 755 "$SESSION_TMP/recorder"
  local cached=${BINDS[1]}
  BINDS[1]=$SESSION_TMP/recorder:${cached#*:}
  start_server
  stop_server
  BINDS[1]=$cached
  [ -s "$SESSION_TMP/source" ] || fail "the X server handed xkbcomp no keymap source"
}

# compile SOURCE OUTPUT: keymap-cache run on SOURCE as the X server ran it,
# the output at OUTPUT; its lines in SERVER_LOG.
compile() {
  local argv
  mapfile -t argv <"$SESSION_TMP/argv"
  STARTS=$((STARTS + 1))
  SERVER_LOG=$SESSION_TMP/server-$STARTS.log
  in_unit /usr/bin/xkbcomp "${argv[@]:0:${#argv[@]}-1}" "$2" <"$1" >"$SERVER_LOG" 2>&1 ||
    { cat "$SERVER_LOG" >&2; fail "keymap-cache failed on $1"; }
}

# the_key FILE.xkm: the symbols of the key left of the top row's second one
# (Q on a US keyboard, A on a French one).
the_key() { keymap_of "$1" | sed -n '/key <AD01> {/,/};/s/.*symbols\[Group1\]= \[ *\([^ ,]*\).*/\1/p'; }

# A changed keyboard setting is another source from the X server: the
# layout fr (the components X names for it: setxkbmap -print) is compiled
# and kept beside us, each taken from the cache the next time, and each
# compiled keymap is its own layout's.
# @case keymap changed_layout
case_changed_layout() {
  record_compile
  sed 's/+us+/+fr+/; s/(qwerty)/(azerty)/' "$SESSION_TMP/source" >"$SESSION_TMP/source-fr"
  grep -q '+fr+' "$SESSION_TMP/source-fr" || fail "the server's source names no us layout:"$'\n'"$(cat "$SESSION_TMP/source")"
  rm -rf "${CACHE:?}"/*
  local layout source key want line
  local -A kept=()
  for layout in us fr us fr; do
    source=$SESSION_TMP/source
    want=q
    if [ "$layout" = fr ]; then source=$SESSION_TMP/source-fr; want=a; fi
    compile "$source" "$SESSION_TMP/$layout.xkm"
    key=$(the_key "$SESSION_TMP/$layout.xkm")
    [ "$key" = "$want" ] || fail "the layout $layout's keymap has $key on <AD01>, not $want"
    line=$(cache_lines)
    if [ -z "${kept[$layout]:-}" ]; then
      [[ $line == "$COMPILED"* ]] || fail "the layout $layout, new to the cache, was not compiled and kept: $line"
    else
      [ "$line" = "$FROM_CACHE${kept[$layout]}" ] || fail "the layout $layout, kept before, was not taken from the cache: $line"
    fi
    kept[$layout]=${line##* }
  done
  [ "$(entries | wc -l)" -eq 2 ] || fail "not an entry for each layout:"$'\n'"$(entries)"
}

# damage ENTRY HOW: the entry as a power cut may leave it (half of it, the
# last byte gone, nothing of it), or holding another compile (two keys of
# one name): that of the server with a copy of its keymap data (-xkbdir),
# which compiles the same keymap.
damage() {
  local size other
  size=$(stat -c %s "$1")
  case $2 in
    half) truncate -s $((size / 2)) "$1" ;;
    last_byte) truncate -s $((size - 1)) "$1" ;;
    empty) : >"$1" ;;
    other_compile)
      cp -rL /usr/share/X11/xkb "$SESSION_TMP/xkb"
      start_server -xkbdir "$SESSION_TMP/xkb"
      stop_server
      other=$(entries | grep -vxF "$1")
      [ -n "$other" ] || fail "the server with a copy of its data kept no entry of its own"
      mv "$other" "$1"
      ;;
    *) fail "no damage $2" ;;
  esac
}

# An entry that is not whole (a power cut after its rename cut it short) or
# holds another compile is not taken: the next start compiles the keymap
# again, its keymap the right one, and keeps it whole.
# @case keymap bad_entry half last_byte empty other_compile
case_bad_entry() {
  reference_keymap
  start_server
  stop_server
  local entry
  entry=$(only_entry)
  cp "$entry" "$SESSION_TMP/entry"
  damage "$entry" "$1"
  start_server
  expect_server_keymap
  stop_server
  expect_lines "${NOT_WHOLE}$entry is cut short or not this compile's; compiling it again" "$COMPILED$entry"
  [ "$(stat -c %s "$entry")" -eq "$(stat -c %s "$SESSION_TMP/entry")" ] ||
    fail "the entry kept again is $(stat -c %s "$entry") bytes, not $(stat -c %s "$SESSION_TMP/entry")"
}

# A cache folder that cannot be written (a read-only root, a full disk)
# leaves the compile to xkbcomp: the keymap is the right one, the line says
# why it was not kept, and nothing is left in the folder, a partly written
# entry included.
# @case keymap unwritable read-only full
case_unwritable() {
  reference_keymap
  local reason
  case $1 in
    read-only) reason="Read-only file system" ;;
    full) reason="No space left on device" ;;
  esac
  CACHE_MOUNT=$1 start_server
  expect_server_keymap
  stop_server
  local line
  line=$(cache_lines)
  [[ $line == "$NOT_KEPT"*": $reason" ]] || fail "the cache said '$line', not that it kept nothing ($reason)"
  [ -z "$(entries)" ] || fail "the folder that could not be written holds:"$'\n'"$(entries)"
}

# Another xkbcomp, or other keymap data (a package upgrade replaces their
# files, and the folders' times with them), compiles anew: the keymap the
# cache holds was compiled by the ones before. The data is a copy of the
# system's that the server is told of (-xkbdir), whose symbols folder is
# touched as an upgrade's rename into it does.
# @case keymap upgraded xkbcomp data
case_upgraded() {
  cp -rL /usr/share/X11/xkb "$SESSION_TMP/xkb"
  start_server -xkbdir "$SESSION_TMP/xkb"
  stop_server
  local entry
  entry=$(only_entry)
  case $1 in
    xkbcomp) touch -d @1000000000 "$XKBCOMP" ;;
    data) touch -d @1000000000 "$SESSION_TMP/xkb/symbols" ;;
  esac
  start_server -xkbdir "$SESSION_TMP/xkb"
  stop_server
  local line
  line=$(cache_lines)
  [[ $line == "$COMPILED"* ]] || fail "the upgraded $1 did not compile anew: $line"
  [ "$(entries | wc -l)" -eq 2 ] || fail "no second entry after the upgrade of $1:"$'\n'"$(entries)"
}

# xkbcomp run otherwise than the X server runs it (a source file of its own,
# which the key would not hold; no cache folder) is xkbcomp alone: its
# output, no line, nothing kept. One that fails (a source it cannot
# compile) ends with its status, and nothing is kept.
# @case keymap as_xkbcomp
case_as_xkbcomp() {
  record_compile
  rm -rf "${CACHE:?}"/*
  local argv
  mapfile -t argv <"$SESSION_TMP/argv"
  in_unit /usr/bin/xkbcomp -w 1 -xkm "$SESSION_TMP/source" "$SESSION_TMP/file.xkm" >"$SESSION_TMP/file.log" 2>&1 ||
    fail "a compile of a source file failed:"$'\n'"$(cat "$SESSION_TMP/file.log")"
  [ "$(the_key "$SESSION_TMP/file.xkm")" = q ] || fail "no keymap from the source file"
  CACHE_MOUNT=none in_unit /usr/bin/xkbcomp "${argv[@]:0:${#argv[@]}-1}" "$SESSION_TMP/plain.xkm" <"$SESSION_TMP/source" \
    >"$SESSION_TMP/plain.log" 2>&1 || fail "a compile with no cache folder failed:"$'\n'"$(cat "$SESSION_TMP/plain.log")"
  [ "$(the_key "$SESSION_TMP/plain.xkm")" = q ] || fail "no keymap without a cache folder"
  if grep -h '^pinvolta: ' "$SESSION_TMP/file.log" "$SESSION_TMP/plain.log"; then fail "the cache spoke where it has no part"; fi
  [ -z "$(entries)" ] || fail "the cache kept what was not the server's compile:"$'\n'"$(entries)"
  echo 'xkb_keymap { xkb_symbols { include "no such symbols" }; };' >"$SESSION_TMP/broken"
  STARTS=$((STARTS + 1))
  SERVER_LOG=$SESSION_TMP/server-$STARTS.log
  local status=0
  in_unit /usr/bin/xkbcomp "${argv[@]:0:${#argv[@]}-1}" "$SESSION_TMP/broken.xkm" <"$SESSION_TMP/broken" \
    >"$SERVER_LOG" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a source that xkbcomp cannot compile gave status 0"
  [ -z "$(cache_lines)$(entries)" ] || fail "a failed compile was kept or said:"$'\n'"$(cache_lines)"$'\n'"$(entries)"
}

# The xkbcomp that keymap-cache runs, in the unit's /tmp, is run only where
# it is root's and nobody else may change it: one that its group may write
# is refused, with its line and status 1, and not run; the same program
# that nobody else may write is run.
# @case keymap untrusted_xkbcomp
case_untrusted_xkbcomp() {
  printf '#!/bin/sh\n: >"%s/ran"\n' "$SESSION_TMP" >"$XKBCOMP"
  local mode status
  for mode in 775 755; do
    chmod "$mode" "$XKBCOMP"
    rm -f "$SESSION_TMP/ran"
    status=0
    in_unit /usr/bin/xkbcomp -version >"$SESSION_TMP/untrusted.log" 2>&1 </dev/null || status=$?
    if [ "$mode" = 775 ]; then
      [ "$status" -eq 1 ] && [ ! -e "$SESSION_TMP/ran" ] &&
        grep -qxF "pinvolta: $REAL_XKBCOMP is not root's xkbcomp; not run" "$SESSION_TMP/untrusted.log" ||
        fail "an xkbcomp its group may write was run, or refused without its line (status $status):"$'\n'"$(cat "$SESSION_TMP/untrusted.log")"
    else
      [ "$status" -eq 0 ] && [ -e "$SESSION_TMP/ran" ] || fail "root's own xkbcomp was not run (status $status)"
    fi
  done
}

run_case "$@"
