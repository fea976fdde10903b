#!/bin/sh
# The Windows DLLs' tables: brelk.dll exports KelMain alone, imports err from
# marvek.dll by name and needs no DLL but Windows' own and marvek.dll;
# marvek.dll exports err alone.
#   check_dll.sh OBJDUMP brelk.dll marvek.dll
set -u
objdump="$1"
driver="$2"
marvek="$3"
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# Names of the export name table, one a line.
exports() {
  "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p'
}
# Imported DLLs, one a line, lower case.
imported_dlls() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort
}
# Names imported from DLL $2.
imports_from() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ { inside = (tolower($3) == dll); next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print $3 }'
}

[ "$(exports "$driver")" = "KelMain" ] || fail "brelk.dll exports: $(exports "$driver" | tr '\n' ' ')"
[ "$(exports "$marvek")" = "err" ] || fail "marvek.dll exports: $(exports "$marvek" | tr '\n' ' ')"

[ "$(imports_from "$driver" marvek.dll)" = "err" ] ||
  fail "brelk.dll imports from marvek.dll: $(imports_from "$driver" marvek.dll | tr '\n' ' ')"

# Windows' own DLLs only, besides marvek.dll: no GCC, C++ or thread runtime.
for file in "$driver" "$marvek"; do
  for dll in $(imported_dlls "$file"); do
    case "$dll" in
      marvek.dll) [ "$file" = "$driver" ] || fail "$(basename "$file") imports marvek.dll" ;;
      kernel32.dll | msvcrt.dll | ws2_32.dll) ;;
      *) fail "$(basename "$file") needs $dll" ;;
    esac
  done
done
imported_dlls "$driver" | grep -qx marvek.dll || fail "brelk.dll does not import marvek.dll"

[ $status -eq 0 ] && echo "check_dll: all checks passed"
exit $status
