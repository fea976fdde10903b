#!/bin/sh
# Installs the build into a temporary prefix and uses it as a host project
# would: the files are where GNUInstallDirs puts them, the libraries carry
# SONAME and version, the installed tools find the installed driver, and a
# C host builds and runs against it through pkg-config and find_package.
#
# usage: check_install.sh BUILD_DIR SOURCE_DIR LIBDIR MANDIR DOCDIR VERSION [C_COMPILER]
set -u
build=$1 src=$2 libdir=$3 mandir=$4 docdir=$5 version=$6 cc=${7:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
status=0
fail() { echo "FAILED: $*"; status=1; }

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi

major=${version%%.*}
for f in bin/brelk bin/anynet-sim include/brelk/brelk.h \
  "$libdir/libbrelk.so" "$libdir/libbrelk.so.$major" "$libdir/libbrelk.so.$version" \
  "$libdir/libmarvek.so" "$libdir/libmarvek.so.$major" "$libdir/libmarvek.so.$version" \
  "$libdir/pkgconfig/brelk.pc" "$libdir/cmake/brelk/brelkConfig.cmake" \
  "$libdir/cmake/brelk/brelkConfigVersion.cmake" "$mandir/man1/anynet-sim.1" \
  "$docdir/README.md" "$docdir/CHANGELOG.md" "$docdir/examples/BRELK.INT" \
  "$docdir/examples/plant.conf"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# brelk.1 comes from help2man, when the build had it.
if [ -e "$build/man/brelk.1" ] && [ ! -e "$prefix/$mandir/man1/brelk.1" ]; then
  fail "$mandir/man1/brelk.1 is not installed"
fi

dynamic() { readelf -d "$prefix/$libdir/$1" 2>/dev/null; }
dynamic "libbrelk.so.$version" | grep -q "SONAME.*\[libbrelk.so.$major\]" || fail "libbrelk SONAME"
dynamic "libmarvek.so.$version" | grep -q "SONAME.*\[libmarvek.so.$major\]" || fail "libmarvek SONAME"
dynamic "libbrelk.so.$version" | grep -q "NEEDED.*\[libmarvek.so.$major\]" || fail "libbrelk NEEDED"
dynamic "libbrelk.so.$version" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "libbrelk RUNPATH"

# The installed tools: brelk finds the installed driver from bin/ (no
# driver beside it there).
"$prefix/bin/brelk" --version | grep -qx "brelk $version (.*-bit)" || fail "brelk --version"
"$prefix/bin/anynet-sim" --version | grep -qx "anynet-sim $version (.*-bit)" ||
  fail "anynet-sim --version"
"$prefix/bin/brelk" info >"$work/info.txt" 2>&1 || { cat "$work/info.txt"; fail "installed brelk info"; }

# A C host through pkg-config; the .pc file describes the prefix it sits in.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
mkdir "$work/run"
if flags=$(pkg-config --cflags --libs brelk) && pkglib=$(pkg-config --variable=libdir brelk); then
  [ "$(pkg-config --modversion brelk)" = "$version" ] || fail "pkg-config --modversion"
  # shellcheck disable=SC2086 # the flags are words
  if "$cc" -std=c11 -Wall -Wextra -Werror -o "$work/host_pc" "$src/tests/install/host.c" $flags \
    -Wl,-rpath,"$pkglib"; then
    "$work/host_pc" "$work/run" || fail "the pkg-config host"
  else
    fail "the pkg-config host does not build"
  fi
else
  fail "pkg-config brelk"
fi

# The same host as a CMake project: find_package(brelk), brelk::brelk.
rm -f "$work/run/marvek.log"
if cmake -S "$src/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  "$work/consumer/host" "$work/run" || fail "the find_package host"
else
  cat "$work/consumer.log"
  fail "the find_package host does not build"
fi

[ $status -eq 0 ] && echo "check_install: all checks passed"
exit $status
