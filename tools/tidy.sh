#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy (and the names in driver/, sim/
# and tools/, each folder's own .clang-tidy) over the sources (and their own
# headers) in the given folders, on the compile commands of build/default and
# then of build/win64, so the Windows sources (driver/platform/winsock.cpp,
# tools/brelk/loader_win.cpp, tests/windows/) and the _WIN32 branches are
# checked too. Without folders: every source folder. Exit status 1 on any
# finding.
#   bash tools/tidy.sh              # every source folder
#   bash tools/tidy.sh driver       # one folder
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(driver tools sim tests bench fuzz marvek examples)
pattern="^$PWD/($(IFS='|'; echo "${folders[*]}"))/"
jobs=$(nproc)

tidy() {  # PRESET [CMAKE OPTIONS]
  local preset=$1 build=build/$1
  shift
  if [ ! -f "$build/compile_commands.json" ]; then
    cmake --preset "$preset" "$@" >/dev/null
  fi
  # Generated headers must exist before clang-tidy parses.
  cmake --build "$build" -j "$jobs" >/dev/null
  python3 tools/tidy_db.py "$build" "$pattern" "$build/tidy" >"$build/tidy-files.txt"
  echo "clang-tidy ($preset): $(wc -l <"$build/tidy-files.txt") files in ${folders[*]}"
  # clang-tidy counts the warnings it suppressed in system headers; only findings matter.
  xargs -P "$jobs" -n 4 clang-tidy --quiet -p "$build/tidy" --header-filter="$pattern" \
    <"$build/tidy-files.txt" 2> >(grep -v ' warnings\? generated\.$' >&2)
}

status=0
tidy default || status=1
# The Windows build's end-to-end test takes the Linux simulator just built.
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  tidy win64 -DBRELK_HOST_SIM="$PWD/build/default/bin/anynet-sim" || status=1
else
  echo "clang-tidy (win64): no MinGW-w64 (g++-mingw-w64-x86-64), Windows sources not checked" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: clean"
