#!/bin/sh
# The ZIP of a Windows build: cpack -G ZIP into a folder of its own, then
# what a host needs side by side in bin/, the import libraries, the header,
# the documentation; and the DLL in it needs nothing but Windows and
# marvek.dll.
#   check_zip.sh BUILD VERSION POINTER_SIZE PYTHON OBJDUMP
set -eu
build=$1
version=$2
bits=$(($3 * 8))
python=$4
objdump=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
zip="$out/brelkin-$version-win$bits.zip"
[ -f "$zip" ] || { echo "FAILED: no $zip"; ls "$out"; exit 1; }
"$python" - "$zip" "$out/unpacked" <<'PY'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
root = sys.argv[1].rsplit("/", 1)[1][:-4] + "/"
want = ["bin/brelk.dll", "bin/marvek.dll", "bin/brelk.exe", "lib/brelk.lib", "lib/marvek.lib",
        "include/brelk/brelk.h", "doc/README.md", "doc/CHANGELOG.md", "doc/docs/messages.md",
        "doc/examples/BRELK.INT"]
missing = [w for w in want if root + w not in names]
if missing:
    print("FAILED: missing from the ZIP:", missing)
    sys.exit(1)
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
dll=$(find "$out/unpacked" -name brelk.dll)
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for name in $imports; do
  case "$name" in
    kernel32.dll | msvcrt.dll | ws2_32.dll | marvek.dll | api-ms-win-*) ;;
    *) echo "FAILED: brelk.dll in the ZIP needs $name"; exit 1 ;;
  esac
done
echo "zip_package: $(basename "$zip") holds what a host needs ($imports)"
