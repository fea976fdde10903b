#!/bin/sh
# The driver's layers, written down here only: the table below is the rule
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
[ $status -eq 0 ] && echo "check_layers: every include and link points downward"
exit $status
