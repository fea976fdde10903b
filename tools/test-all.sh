#!/usr/bin/env bash
# Installs what is missing (as root, from Debian's packages), builds the
# 64-bit and the 32-bit driver with every tool and test, then the 32-bit and
# 64-bit Windows DLLs, and runs all tests (the Windows ones under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ g++-multilib googletest libgtest-dev libbenchmark-dev qemu-user python3 binutils
          iproute2 util-linux valgrind
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or: sudo dpkg --add-architecture i386;" \
      "sudo apt-get update; sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # 32-bit Wine comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

for preset in default m32; do
  echo "==== $preset: configure and build"
  cmake --preset "$preset" -DBRELK_WERROR="$werror" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The Windows end-to-end tests use the Linux simulator just built.
for preset in win64 win32; do
  echo "==== $preset: configure and build"
  cmake --preset "$preset" -DBRELK_WERROR="$werror" \
    -DBRELK_HOST_SIM="$PWD/build/default/bin/anynet-sim" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in default m32 win64 win32; do
  echo "==== $preset: test"
  ctest --preset "$preset"
done
