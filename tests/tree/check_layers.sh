#!/bin/sh
# Each driver folder includes only its own headers and those of the layers
# below it: host -> commands -> transport, address -> config -> platform -> base.
set -u
root="$1"
status=0
allowed() {
  case "$1" in
    base) echo "base" ;;
    platform) echo "base platform" ;;
    config) echo "base platform config" ;;
    address) echo "base platform config address" ;;
    transport) echo "base platform config transport" ;;
    commands) echo "base platform config address transport commands" ;;
    host) echo "base platform config address transport commands host" ;;
    *) echo "" ;;
  esac
}
for dir in "$root"/driver/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [ -z "$ok" ]; then
    echo "FAILED: driver/$layer is not a known layer"
    status=1
    continue
  fi
  # Every quoted include names its folder first: "transport/transport.h".
  for inc in $(grep -ho '^#include "[^"]*"' "$dir"*.h "$dir"*.cpp 2>/dev/null | sed 's/#include "//; s/"$//' | sort -u); do
    folder=${inc%%/*}
    [ "$folder" = "brelk" ] && continue
    case " $ok " in
      *" $folder "*) ;;
      *) echo "FAILED: driver/$layer includes $inc"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "check_layers: every include points downward"
exit $status
