#!/bin/sh
# Builds the Debian package as `cpack -G DEB` does in the build folder (here
# into a temporary folder), and checks what it holds and that its tools run
# from the unpacked tree.
#
# usage: check_deb.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
deb=$(ls "$work"/brelkin_"$version"_*.deb 2>/dev/null)
[ -n "$deb" ] || { echo "FAILED: no brelkin_${version}_*.deb"; exit 1; }

dpkg-deb -c "$deb" >"$work/contents"
for f in usr/bin/brelk usr/bin/anynet-sim "libbrelk.so.$version" "libmarvek.so.$version" \
  "libbrelk.so.${version%%.*} -> libbrelk.so.$version" usr/include/brelk/brelk.h \
  pkgconfig/brelk.pc cmake/brelk/brelkConfig.cmake man1/brelk.1 man1/anynet-sim.1 \
  doc/brelkin/examples/BRELK.INT; do
  grep -qF "$f" "$work/contents" || fail "the package holds no $f"
done
[ "$(dpkg-deb -f "$deb" Package)" = brelkin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "Depends lacks libc6"

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/brelk" --version | grep -qx "brelk $version (64-bit)" || fail "brelk --version"
"$work/root/usr/bin/brelk" info >"$work/info.txt" 2>&1 || { cat "$work/info.txt"; fail "brelk info"; }

[ $status -eq 0 ] && echo "check_deb: all checks passed"
exit $status
