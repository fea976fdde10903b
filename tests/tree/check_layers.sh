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
layers="base platform config address transport commands host"
for dir in "$root"/driver/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [ "$ok" = "unknown" ]; then
    echo "FAILED: driver/$layer is not a known layer"
    status=1
    continue
  fi
  ok="$ok $layer"
  # Every quoted include names its folder first: "transport/transport.h".
  for inc in $(grep -ho '^#include "[^"]*"' "$dir"*.h "$dir"*.cpp 2>/dev/null | sed 's/#include "//; s/"$//' | sort -u); do
    folder=${inc%%/*}
    [ "$folder" = "brelk" ] && continue
    case " $ok " in
      *" $folder "*) ;;
      *) echo "FAILED: driver/$layer includes $inc"; status=1 ;;
    esac
  done
  # Targets of other layers that the folder's CMake file names.
  for target in $(grep -o 'brelk_[a-z]*' "$dir/CMakeLists.txt" 2>/dev/null | sort -u); do
    other=${target#brelk_}
    case " $layers " in *" $other "*) ;; *) continue ;; esac
    case " $ok " in
      *" $other "*) ;;
      *) echo "FAILED: driver/$layer/CMakeLists.txt links $target"; status=1 ;;
    esac
  done
done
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
for dir in "$root"/*/; do
  folder=$(basename "$dir")
  case "$folder" in driver|build|docs|include|cmake) continue ;; esac
  files=$(find "$dir" -name '*.c' -o -name '*.cpp' -o -name '*.h' | grep -v '/corpus/')
  [ -n "$files" ] || continue
  ok=$(outside "$folder")
  if [ "$ok" = "unknown" ]; then
    echo "FAILED: $folder/ has code and no rule here"
    status=1
    continue
  fi
  for inc in $(grep -ho '^#include "[^"]*"' $files | sed 's/#include "//; s/"$//' | sort -u); do
    used=${inc%%/*}
    case " $layers " in *" $used "*) ;; *) continue ;; esac
    case " $ok " in
      *" $used "*) ;;
      *) echo "FAILED: $folder/ includes $inc"; status=1 ;;
    esac
  done
  for target in $(find "$dir" -name CMakeLists.txt -exec grep -ho 'brelk_[a-z]*' {} + | sort -u); do
    other=${target#brelk_}
    case " $layers " in *" $other "*) ;; *) continue ;; esac
    case " $ok " in
      *" $other "*) ;;
      *) echo "FAILED: $folder/ links $target"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "check_layers: every include and link points downward"
exit $status
