#!/usr/bin/env bash
# check-fresh-root.sh readme|package: what a new user does on a fresh Debian
# machine, checked from the top of a fresh clone, as root. CI runs it inside
# fresh roots with scripts/in-debian-root.sh; on a machine of your own it would
# install packages into it.
#   readme   the README's two commands: make test, then make run with no X
#            display, whose saved screenshot must show the launcher's panel.
#   package  make package, then apt-get install of the .deb, which must pull
#            the programs' libraries and font from Debian, and the installed
#            pinvolta and sdl_probe started from an unrelated folder on a
#            private X server and ended with Esc. The release's own build of
#            the package is left in /root/out where there is that folder
#            (in-debian-root.sh's PINVOLTA_ROOT_OUT), for the boot test.
# Not -e: the harness's functions test statuses themselves.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
export TERM=xterm DEBIAN_FRONTEND=noninteractive

step() { echo "=== $(. /etc/os-release && echo "Debian $VERSION_ID"): $*"; }

check_readme() {
  step make test
  make test || exit 1
  step "make run, with no X display"
  rm -f build/pinvolta.png
  (unset DISPLAY && make run) || exit 1
  . tests/harness.sh
  [ -s build/pinvolta.png ] || fail "make run saved no screenshot in build/pinvolta.png"
  # The panel's inside and corners, and outside it.
  expect_colour build/pinvolta.png "$PANEL_COLOUR" "${PANEL_PROBE[@]}" "$PANEL_RIGHT" "$PANEL_BOTTOM" \
    "$PANEL_X" "$PANEL_BOTTOM"
  expect_colour build/pinvolta.png black 500 400 $((PANEL_X - 1)) "$PANEL_Y"
  echo "make run showed the launcher's panel in build/pinvolta.png"
}

# The packages the .deb must bring along from Debian.
RUNTIME_DEPENDS=(libsdl1.2debian libsdl-ttf2.0-0 fonts-dejavu-core)

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

check_package() {
  step make package
  make package || exit 1
  local deb
  deb=$(ls build-package/pinvolta_*.deb) || exit 1
  if [ -d /root/out ]; then cp "$deb" /root/out/ || exit 1; fi
  # The build needed the same libraries; without them apt has to fetch them.
  step "removing the build's copies of ${RUNTIME_DEPENDS[*]}"
  apt-get purge -y -qq --autoremove "${RUNTIME_DEPENDS[@]}" >/dev/null || exit 1
  step "apt-get install ./$deb"
  apt-get install -y -qq "./$deb" || exit 1
  local pkg
  for pkg in pinvolta "${RUNTIME_DEPENDS[@]}"; do
    installed "$pkg" || { echo "FAIL: $pkg is not installed after apt-get install ./$deb" >&2; exit 1; }
  done

  step "the installed pinvolta and sdl_probe, from an unrelated folder"
  scripts/deps.sh run || exit 1
  . tests/harness.sh
  expect_installed_programs ""
}

case "${1:-}" in
  readme) check_readme ;;
  package) check_package ;;
  *) echo "usage: $0 readme|package" >&2; exit 2 ;;
esac
