#!/usr/bin/env bash
# The main job: starts the simulator with a sample plant (two gateways, a FINS
# and a C-mode controller), then drives the driver through the brelk tool:
# writes of every kind, and reads of every kind printed as a table.
# BRELK_DEMO_PCAP=FILE also writes the traffic to FILE as a capture (tools/wireshark/README.md).
#   tools/demo.sh --windows    the same with brelk.exe and brelk.dll (64-bit) under Wine,
#                              against the same Linux simulator
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/default/bin"
windows=""
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
winbuild="$root/build/win64"
wine_sh="$root/tests/windows/wine.sh"

# Installs the Debian packages named that are missing (as root), or names them.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

if [ ! -x "$bin/brelk" ] || [ ! -x "$bin/anynet-sim" ] || [ ! -e "$bin/libbrelk.so" ]; then
  need_packages cmake make g++ libcli11-dev iproute2 util-linux
  echo "== building (cmake --preset default)"
  cmake --preset default -S "$root" >/dev/null
  cmake --build "$root/build/default" -j "$(nproc)" --target brelk_cli anynet-sim brelk_driver marvek >/dev/null
fi
if [ -n "$windows" ] && [ ! -e "$winbuild/bin/brelk.exe" ]; then
  need_packages g++-mingw-w64-x86-64 wine wine64 libcli11-dev
  echo "== building (cmake --preset win64)"
  cmake --preset win64 -S "$root" -DBRELK_HOST_SIM="$bin/anynet-sim" >/dev/null
  cmake --build "$winbuild" -j "$(nproc)" --target brelk_cli brelk_driver marvek >/dev/null
fi

# Port 1023 needs root; elsewhere a private network namespace has its own
# loopback where it is free.
# (Under Wine the session has a loopback of its own.)
if [ -z "$windows" ] && [ -z "${BRELK_DEMO_INSIDE:-}" ] && [ "$(id -u)" -ne 0 ]; then
  exec env BRELK_DEMO_INSIDE=1 unshare -rn bash "$0" "$@"
fi
if [ -n "${BRELK_DEMO_INSIDE:-}" ]; then
  ip link set lo up 2>/dev/null || true
fi

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "$windows" ] && sh "$wine_sh" stop "$winbuild" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/examples/BRELK.INT" "$work/"

# Runs a Linux program where the driver's gateways are: here, or in the Wine
# session's network namespace.
# It replaces the shell it runs in, so its pid is the simulator's own.
beside_driver() {
  if [ -n "$windows" ]; then
    exec sh "$wine_sh" exec "$winbuild" "$@"
  else
    exec "$@"
  fi
}
if [ -n "$windows" ]; then
  echo "== starting Wine (the first start takes a while)"
  sh "$wine_sh" start "$winbuild" 64 >/dev/null
  if [ -f "$winbuild/wine/unavailable" ]; then
    echo "Wine cannot run here: $(cat "$winbuild/wine/unavailable")" >&2
    exit 1
  fi
fi
beside_driver "$bin/anynet-sim" --config "$root/examples/demo.conf" \
  ${BRELK_DEMO_PCAP:+--pcap "$BRELK_DEMO_PCAP"} >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ "$(grep -c ' listening$' "$work/sim.log")" -ge 2 ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.1
done

brelk() {
  local command="$1"
  shift
  if [ -n "$windows" ]; then
    sh "$wine_sh" run "$winbuild" "$winbuild/bin/brelk.exe" --quiet "$command" --dir "$work" "$@"
  else
    "$bin/brelk" --quiet "$command" --dir "$work" "$@"
  fi
}

echo "== writes"
brelk write AF001005D00100 4660            # a word
brelk write AF001005D00200 11 22 33 44     # a block of four words
brelk write AF001005D0030003 1             # bit 3 of D300
brelk write AF001005D00400 305419896 --type dword
brelk write AF001005!TIME_SYNC 0           # the PC's time
brelk write AF001005!RUN 2                 # monitor mode
brelk write BC002009D00100 43981           # C-mode: DM 100
brelk write BC002009H00010 1 2             # C-mode: HR 10-11
brelk write BC002009!TIME_SYNC 0
brelk write BC002009!RUN 4                 # run mode

echo
echo "== reads"
brelk poll --times 1 \
  AF001005D00100 AF001005D0030003 AF001005D0030004 AF001005D00400 AF001005!PLC_TIME \
  AF001005!PLC_STATUS BC002009D00100 BC002009!PLC_TIME BC002009!PLC_STATUS
brelk read AF001005D00400 --type dword
brelk read AF001005D00200 --count 4
brelk read BC002009H00010 --count 2

echo
echo "== a C-mode write while the controller runs is refused"
brelk write BC002009D00100 1 || true
brelk write BC002009!STOP 0
brelk write BC002009D00100 1
