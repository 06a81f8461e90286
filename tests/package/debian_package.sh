#!/usr/bin/env bash
# The Debian package: made by CPack, unpacked into a temporary root, its
# sfx86 makes a self-extracting file that runs; lintian finds no error.
#   debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
deb=$(ls "$work"/pkg/sfx86_*_amd64.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -f "$deb" Package Version Architecture Depends Maintainer Section
test -f "$work/root/usr/share/man/man1/sfx86.1.gz"
test -f "$work/root/usr/share/doc/sfx86/copyright"
test -f "$work/root/usr/lib/sfx86/sfx86-stub"
test -f "$work/root/usr/lib/sfx86/sfx86-stub-aarch64"

mkdir "$work/in" "$work/out"
printf 'packed from the unpacked package\n' >"$work/in/readme.txt"
"$work/root/usr/bin/sfx86" create -o "$work/setup" "$work/in/readme.txt"
(cd "$work/out" && "$work/setup" </dev/null >/dev/null)
cmp "$work/in/readme.txt" "$work/out/README.TXT"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
else
  echo "lintian is not installed: the package was not checked by it" >&2
  exit 77
fi
echo "debian package: ok"
