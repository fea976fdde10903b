#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the sources (and their own
# headers) in the given folders, on the compile commands of build/default.
# Without folders: every source folder. Exit status 1 on any finding.
#   bash tools/tidy.sh              # every source folder
#   bash tools/tidy.sh driver       # one folder
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(driver tools sim tests bench fuzz marvek)
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset default >/dev/null
fi
# Generated headers must exist before clang-tidy parses.
cmake --build "$build" -j "$(nproc)" >/dev/null
pattern="^$PWD/($(IFS='|'; echo "${folders[*]}"))/"
python3 -c '
import json, re, sys
pattern = re.compile(sys.argv[2])
files = sorted({e["file"] for e in json.load(open(sys.argv[1])) if pattern.match(e["file"])})
print("\n".join(files))
' "$build/compile_commands.json" "$pattern" >"$build/tidy-files.txt"
echo "clang-tidy: $(wc -l <"$build/tidy-files.txt") files in ${folders[*]}"
# clang-tidy counts the warnings it suppressed in system headers; only findings matter.
if ! xargs -P "$(nproc)" -n 4 clang-tidy --quiet -p "$build" --header-filter="$pattern" \
  <"$build/tidy-files.txt" 2> >(grep -v ' warnings\? generated\.$' >&2); then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: clean"
