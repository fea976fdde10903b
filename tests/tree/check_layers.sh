#!/bin/sh
# The driver's layers, written down here only: the tables below are the rule
# that the README and the CMake files point to. Each folder of driver/ may use
# its own layer and the layers listed after it, no other:
#   - its sources include only their headers ("transport/transport.h"), and
#   - its CMakeLists.txt names only their targets (brelk_transport).
# The order it gives: host -> commands -> transport / address -> config ->
# platform -> base.
set -u
root="$1"
status=0
layers="base platform config address transport commands host"
allowed() {
  case "$1" in
    base) echo "" ;;
    platform) echo "base" ;;
    config) echo "base platform" ;;
    address) echo "base platform config" ;;
    transport) echo "base platform config" ;;
    commands) echo "base platform config address transport" ;;
    host) echo "base platform config address transport commands" ;;
    *) echo "unknown" ;;
  esac
}
# Every other folder with code, and the driver layers it may use: the tool
# and the reference share the gate facts and messages of base/; the
# simulator, the example host and MARVEK share nothing with the driver (a
# simulator built on the driver's code would test the driver against
# itself); tests, benchmarks and fuzz targets reach every layer.
outside() {
  case "$1" in
    tools|reference) echo "base" ;;
    sim|examples|marvek) echo "" ;;
    tests|bench|fuzz) echo "$layers" ;;
    *) echo "unknown" ;;
  esac
}

# check WHO OK SOURCES CMAKEFILES: every layer the sources include (a quoted
# include names its folder first: "transport/transport.h") and every layer
# target the CMake files name must be in OK.
check() {
  who=$1 ok=$2 sources=$3 cmakefiles=$4
  for inc in $(grep -ho '^#include "[^"]*"' $sources 2>/dev/null | sed 's/#include "//; s/"$//' | sort -u); do
    used=${inc%%/*}
    case " $layers " in *" $used "*) ;; *) continue ;; esac
    case " $ok " in
      *" $used "*) ;;
      *) echo "FAILED: $who includes $inc"; status=1 ;;
    esac
  done
  for target in $(grep -ho 'brelk_[a-z]*' $cmakefiles 2>/dev/null | sort -u); do
    other=${target#brelk_}
    case " $layers " in *" $other "*) ;; *) continue ;; esac
    case " $ok " in
      *" $other "*) ;;
      *) echo "FAILED: $who links $target"; status=1 ;;
    esac
  done
}

for dir in "$root"/driver/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [ "$ok" = "unknown" ]; then
    echo "FAILED: driver/$layer is not a known layer"
    status=1
    continue
  fi
  check "driver/$layer" "$ok $layer" "$(ls "$dir"*.h "$dir"*.cpp 2>/dev/null)" "$dir/CMakeLists.txt"
done
for dir in "$root"/*/; do
  folder=$(basename "$dir")
  case "$folder" in driver|build|docs|include|cmake) continue ;; esac
  sources=$(find "$dir" -name '*.c' -o -name '*.cpp' -o -name '*.h' | grep -v '/corpus/')
  [ -n "$sources" ] || continue
  ok=$(outside "$folder")
  if [ "$ok" = "unknown" ]; then
    echo "FAILED: $folder/ has code and no rule here"
    status=1
    continue
  fi
  check "$folder/" "$ok" "$sources" "$(find "$dir" -name CMakeLists.txt)"
done
[ $status -eq 0 ] && echo "check_layers: every include and link points downward"
exit $status
