#!/usr/bin/env bash
# The project configured in a scratch folder where a part's prerequisite is
# missing: a compiler without -m32 (an arm64 board, a machine without
# g++-multilib) and no GoogleTest.
# Usage: configure.sh CASE; SOURCE_DIR and I386_BUILT (ON|OFF) from CTest.
set -u
. "$(dirname "$0")/harness.sh"

scratch=$SESSION_TMP/build
log=$SESSION_TMP/configure.log

# The build machine's compiler, refusing -m32 as one without i386 support does.
no_m32_compiler() {
  local cc=$SESSION_TMP/c++
  cat >"$cc" <<'SH'
#!/bin/sh
for arg; do
  [ "$arg" = -m32 ] && { echo "c++: -m32 is not supported here" >&2; exit 1; }
done
exec c++ "$@"
SH
  chmod +x "$cc"
  echo "$cc"
}

configure() { cmake -S "$SOURCE_DIR" -B "$scratch" "$@" >"$log" 2>&1; }

registered_tests() { (cd "$scratch" && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p'; }

expect_registered() {
  local tests
  tests=$(registered_tests)
  grep -q "^$1" <<<"$tests" || fail "no $1* test registered; ctest lists:"$'\n'"$tests"
}

expect_not_registered() {
  local tests
  tests=$(registered_tests)
  if grep -q "^$1" <<<"$tests"; then fail "$1* tests registered:"$'\n'"$(grep "^$1" <<<"$tests")"; fi
}

# Without -m32 the configure goes on with a one-line note, the modules are
# not built, their tests are not registered, and everything else builds.
# @case configure no_m32
case_no_m32() {
  configure -DCMAKE_CXX_COMPILER="$(no_m32_compiler)" || { cat "$log" >&2; fail "the configure failed without -m32"; }
  [ "$(grep -c "Not building the i386 object modules: .*-m32" "$log")" -eq 1 ] ||
    { cat "$log" >&2; fail "no one-line note that the i386 modules are left out"; }
  expect_not_registered i386.
  expect_registered e2e.
  cmake -S "$SOURCE_DIR" -B "$scratch" -DPINVOLTA_TESTS=OFF >"$log" 2>&1 &&
    cmake --build "$scratch" -j "$(nproc)" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; fail "the build failed without -m32"; }
  local built
  for built in pinvolta sdl_probe Bungee-Regular.ttf; do
    [ -e "$scratch/$built" ] || fail "the build made no $built"
  done
  for built in app_i386.o screenelement_i386.o; do
    [ ! -e "$scratch/$built" ] || fail "the build made $built with a compiler that refuses -m32"
  done
}

# Asked for by name, the modules stop a configure that cannot build them.
# @case configure m32_required
case_m32_required() {
  if configure -DCMAKE_CXX_COMPILER="$(no_m32_compiler)" -DPINVOLTA_I386=ON; then
    fail "the configure went on without -m32 although PINVOLTA_I386 is ON"
  fi
  grep -q "PINVOLTA_I386 is ON, but .*-m32 cannot compile" "$log" || { cat "$log" >&2; fail "the failure does not say why"; }
}

# Without GoogleTest only the GoogleTest programs are left out (the i386
# tests are there where this build has the i386 modules).
# @case configure no_gtest
case_no_gtest() {
  configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || { cat "$log" >&2; fail "the configure failed without GoogleTest"; }
  expect_not_registered screen_model_test
  expect_not_registered app_test
  # The end-to-end cases of every SDL 1.2 the configure found.
  local kind prefix
  [ -s "$scratch/sdl-implementations" ] || fail "the configure found no SDL 1.2"
  while read -r kind _; do
    for prefix in "e2e.$kind.launcher." "e2e.$kind.probe."; do
      expect_registered "$prefix"
    done
  done <"$scratch/sdl-implementations"
  expect_registered e2e.package
  if [ "$I386_BUILT" = ON ]; then expect_registered i386.; fi
}

"case_$1"
