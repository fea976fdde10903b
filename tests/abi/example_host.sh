#!/bin/sh
# The example host (examples/host.c) against the simulator: brelk writes a
# word, the example reads it back through the driver and prints it; a gate
# on a node the INT file lacks is refused. Gateways listen on port 1023, so
# this runs in a private network namespace (unshare -rn), or as root.
#
# usage: example_host.sh BIN_DIR SOURCE_DIR HOST [EMULATOR]
# Exit 77 (skipped) without any way to bind port 1023.
set -u
bin=$1 src=$2 host=$3 emulator=${4:-}
if [ -z "${BRELK_EXAMPLE_INSIDE:-}" ] && [ "$(id -u)" -ne 0 ]; then
  if ! unshare -rn true 2>/dev/null; then
    echo "no network namespace and not root, so port 1023 cannot be bound: skipped"
    exit 77
  fi
  exec env BRELK_EXAMPLE_INSIDE=1 unshare -rn sh "$0" "$@"
fi
[ -n "${BRELK_EXAMPLE_INSIDE:-}" ] && ip link set lo up

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

cp "$src/examples/BRELK.INT" "$work/"
# shellcheck disable=SC2086 # the emulator is a command or nothing
$emulator "$bin/anynet-sim" --quiet --config "$src/examples/demo.conf" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ "$(grep -c ' listening$' "$work/sim.log")" -ge 2 ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log"; exit 1; }
  sleep 0.1
done

# shellcheck disable=SC2086
$emulator "$bin/brelk" --quiet write AF001005D00100 4660 --dir "$work" || fail "brelk write"
# shellcheck disable=SC2086
out=$($emulator "$host" "$bin" "$work" AF001005D00100 2>"$work/log.txt")
rc=$?
[ $rc -eq 0 ] || fail "example host: exit $rc"
[ "$out" = "AF001005D00100 = 4660" ] || fail "example host printed '$out'"
grep -q 'BRELK> ' "$work/log.txt" || fail "no driver log on standard error"

# Station key C is not in the INT file.
# shellcheck disable=SC2086
out=$($emulator "$host" "$bin" "$work" CF001005D00100 2>"$work/log.txt")
rc=$?
[ $rc -ne 0 ] && [ -z "$out" ] || fail "a gate of an unknown node: exit $rc, printed '$out'"

[ $status -ne 0 ] && { echo "driver log:"; cat "$work/log.txt"; }
[ $status -eq 0 ] && echo "example_host: all checks passed"
exit $status
