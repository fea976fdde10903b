#!/usr/bin/env bash
# Installs what is missing (as root, from Debian's packages), checks the
# format of the sources and the subjects of new commits, builds the 64-bit
# and the 32-bit driver with every tool and test, then the 64-bit and 32-bit
# Windows DLLs, runs all tests (the Windows ones under Wine), the fuzz targets
# and clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package list: tools/packages.txt (words after # are comments).
read -r -a packages <<<"$(sed 's/#.*//' tools/packages.txt | tr '\n' ' ')"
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
  # tshark's package asks whether non-root users may capture: no.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  # 32-bit Wine comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

echo "==== format (clang-format --dry-run -Werror)"
find driver include marvek sim tools tests bench fuzz examples \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
  -print0 | xargs -0 clang-format --dry-run -Werror

# Subjects of at most 72 characters (tools/hooks/commit-msg) for the commits
# after the boundary; older ones were written before the hook and stay as
# they are. A clone that lacks the boundary (shallow, or no git) is skipped.
boundary=385fa676ea358ba2cc5af2c8d9629e8c87bebd0e
echo "==== commit subjects after ${boundary:0:7}"
if git merge-base --is-ancestor "$boundary" HEAD 2>/dev/null; then
  message=$(mktemp)
  subjects=ok
  for commit in $(git rev-list "$boundary..HEAD"); do
    git log -1 --format=%B "$commit" >"$message"
    sh tools/hooks/commit-msg "$message" || { echo "  in commit $commit" >&2; subjects=bad; }
  done
  rm -f "$message"
  [ $subjects = ok ] || exit 1
else
  echo "skipped: $boundary is not in this clone's history (shallow clone, or no git)"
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

# libFuzzer with ASan and UBSan over the whole driver: each target from its
# corpus for a short, fixed time.
echo "==== fuzz: configure, build and run"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DBRELK_FUZZ=ON -DBRELK_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELK_FUZZ_SECONDS="${BRELK_FUZZ_SECONDS:-20}" >/dev/null
cmake --build build/fuzz -j "$jobs" --target parser_fuzz response_fuzz intfile_fuzz exchange_fuzz lifecycle_fuzz
ctest --test-dir build/fuzz -L fuzz --output-on-failure

echo "==== clang-tidy"
bash tools/tidy.sh
