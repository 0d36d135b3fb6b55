#!/usr/bin/env bash
# cross-dev.sh ARCH DEV_DIR: SDL's and SDL_ttf's -dev packages of the Debian
# architecture ARCH, unpacked into DEV_DIR for a cross build
# (cmake/cross.cmake's PINVOLTA_CROSS_DEV_ROOT). They would replace the native
# ones, so they are unpacked instead of installed, at the versions of the
# installed ARCH runtimes (scripts/deps.sh cross ARCH installs them). Their
# headers are the native ones; their .so links are pointed at the installed
# ARCH libraries, and their static archives are left out so that the link can
# only take the shared libraries. Nothing is done while DEV_DIR holds the
# versions installed.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ARCH DEV_DIR" >&2; exit 2; }
arch=$1
dev_dir=$2
stamp=$dev_dir/versions
sdl_version=$(dpkg-query -W -f='${Version}' "libsdl1.2debian:$arch")
ttf_version=$(dpkg-query -W -f='${Version}' "libsdl-ttf2.0-0:$arch")
versions="$sdl_version $ttf_version"
[ "$(cat "$stamp" 2>/dev/null)" = "$versions" ] && exit 0
libdir=/usr/lib/$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
rm -rf "$dev_dir"
mkdir -p "$dev_dir"
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
# apt fetches as its unprivileged user where it may write.
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then chown _apt "$download"; fi
fetch_dev() {
  (cd "$download" && apt-get download -qq "libsdl1.2-dev:$arch=$sdl_version" "libsdl-ttf2.0-dev:$arch=$ttf_version")
}
# Package lists may be older than the installed runtimes, or absent.
fetch_dev 2>/dev/null || { "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600 && fetch_dev; }
for deb in "$download"/*.deb; do
  dpkg-deb -x "$deb" "$dev_dir"
done
find "$dev_dir$libdir" -maxdepth 1 \( -name '*.a' -o -name '*.la' \) -delete
for link in "$dev_dir$libdir"/*.so; do
  # A link may name another of the package's own (Debian 13's libSDL.so
  # names libSDL-1.2.so, which names the runtime's libSDL-1.2.so.0).
  target=$libdir/$(readlink "$link")
  while [ -L "$dev_dir$target" ]; do
    target=$(readlink "$dev_dir$target")
    [[ $target == /* ]] || target=$libdir/$target
  done
  [ -e "$target" ] || { echo "$link names $target, which is not installed" >&2; exit 1; }
  ln -sfn "$target" "$link"
done
echo "$versions" >"$stamp"
