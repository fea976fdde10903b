#!/bin/sh
# Runs the Windows test programs of one build folder under Wine.
#
#   wine.sh start BUILD BITS    prefix and a persistent wineserver (CTest fixture)
#   wine.sh run BUILD PROGRAM [ARG...]
#                               one program (CMAKE_CROSSCOMPILING_EMULATOR)
#   wine.sh e2e BUILD SIM CONFIG PROGRAM [ARG...]
#                               the same, with the Linux simulator SIM serving
#                               CONFIG beside it
#   wine.sh exec BUILD COMMAND [ARG...]
#                               a Linux program inside the session (the demo's
#                               simulator)
#   wine.sh stop BUILD          ends the session
#
# Where the system allows it, the session lives in a user, network and mount
# namespace of its own: its loopback is private, so the simulator takes port
# 1023 without root and meets no other test. Where the machine cannot execute
# 32-bit x86 code (no IA-32 mode, as on some virtual machines), a binfmt_misc
# of the namespace's own runs 32-bit Wine under qemu-i386: slow, but real.
#
# Exit status 77 (skipped): this machine cannot run the program; it says why.
set -eu

command=$1
build=$(cd "$2" && pwd)
shift 2
state="$build/wine"
prefix="$state/prefix"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || echo wine64)
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
export WINEPREFIX="$prefix" WINEDEBUG=-all

session_alive() {
  [ -f "$state/ready" ] && [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null
}

# Runs "$@" inside the session (its namespaces, when it has them), in place
# of this shell.
exec_in_session() {
  if [ "$(cat "$state/mode")" = namespace ]; then
    exec nsenter --preserve-credentials -U -n -m -t "$(cat "$state/pid")" --wd="$PWD" -- "$@"
  fi
  exec "$@"
}

unavailable() {
  echo "$*" >"$state/unavailable"
  echo "wine.sh: $*"
}

# The session itself: run by `start` (inside the namespaces, when there are
# any); stays as the process other commands join.
hold() {
  echo $$ >"$state/pid"
  if [ "$(cat "$state/mode")" = namespace ]; then
    ip link set lo up
    if [ -f "$state/qemu" ]; then
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
      # i386 ELF executables, as Debian's qemu-user-binfmt registers them.
      magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
      mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
      printf ':qemu-i386:M::%s:%s:%s:\n' "$magic" "$mask" "$(command -v qemu-i386)" \
        >/proc/sys/fs/binfmt_misc/register
    fi
  fi
  if [ ! -f "$prefix/system.reg" ]; then
    echo "creating the Wine prefix $prefix"
    # Without Mono and Gecko: no download, no dialog.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine64" wineboot -i
    "$wineserver" -w
  fi
  # Persistent: a program starts in 0.06 s instead of 2.7 s.
  "$wineserver" -p
  # Wine's own services start with the first program and stay with the
  # server: started here, they hold this log, not a test's output.
  "$wine64" wineboot
  touch "$state/ready"
  exec sleep infinity
}

start() {
  bits=$1
  if session_alive; then
    echo "wine.sh: the session of $build is running"
    return 0
  fi
  rm -rf "$state/ready" "$state/pid" "$state/unavailable" "$state/qemu" "$state/mode"
  mkdir -p "$state" "$prefix"
  if ! command -v "$wine64" >/dev/null 2>&1; then
    unavailable "wine64 is not installed (Debian packages wine, wine64)"
    return 0
  fi
  mode=plain
  if unshare -Urnm true 2>/dev/null && command -v nsenter >/dev/null && command -v ip >/dev/null; then
    mode=namespace
  fi
  echo $mode >"$state/mode"
  if [ "$bits" = 32 ]; then
    if [ ! -x "$wine32" ]; then
      unavailable "32-bit Wine is not installed (Debian package wine32:i386)"
      return 0
    fi
    if ! "$wine32" --version >/dev/null 2>&1; then
      # This machine cannot execute 32-bit x86 code itself.
      if [ $mode != namespace ] || ! command -v qemu-i386 >/dev/null ||
        ! unshare -Urm sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>/dev/null; then
        unavailable "this machine cannot execute 32-bit x86 code, and 32-bit Wine under qemu-i386" \
          "needs qemu-user and a binfmt_misc of a user namespace's own (Linux 6.7 or later)"
        return 0
      fi
      touch "$state/qemu"
      echo "wine.sh: no 32-bit x86 execution here: 32-bit programs run under qemu-i386 (slow)"
    fi
  fi
  echo "wine.sh: starting the Wine session of $build ($mode)"
  if [ $mode = namespace ]; then
    setsid unshare -Urnm sh "$0" hold "$build" </dev/null >"$state/session.log" 2>&1 &
  else
    setsid sh "$0" hold "$build" </dev/null >"$state/session.log" 2>&1 &
  fi
  # Creating a prefix takes 10 s, under qemu several minutes.
  waited=0
  while [ ! -f "$state/ready" ]; do
    if [ $waited -ge 1200 ] || { [ -f "$state/pid" ] && ! kill -0 "$(cat "$state/pid")" 2>/dev/null; } ||
      { [ ! -f "$state/pid" ] && [ $waited -ge 30 ]; }; then
      cat "$state/session.log"
      echo "wine.sh: the Wine session did not start"
      return 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
  echo "wine.sh: the Wine session is ready after ${waited} s"
}

stop() {
  if session_alive; then
    (exec_in_session "$wineserver" -k) || true
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -f "$state/ready" "$state/pid"
}

check_session() {
  if [ -f "$state/unavailable" ]; then
    echo "SKIPPED: $(cat "$state/unavailable")"
    exit 77
  fi
  if ! session_alive; then
    echo "wine.sh: no Wine session for $build: run the tests through ctest, or first:" \
      "sh $0 start $build BITS" >&2
    exit 1
  fi
}

run() {
  check_session
  exec_in_session "$wine64" "$@"
}

# Starts SIM on CONFIG inside the session, runs the program, stops SIM.
e2e() {
  sim=$1
  config=$2
  shift 2
  check_session
  if [ "$(cat "$state/mode")" != namespace ] && [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the gateway port 1023 needs root or a network namespace of its own (unshare)"
    exit 77
  fi
  if [ ! -x "$sim" ]; then
    echo "wine.sh: no simulator at $sim" >&2
    exit 1
  fi
  log="$state/sim.$$.log"
  (exec_in_session "$sim" --config "$config" --quiet) >"$log" 2>&1 &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -f "$log"' EXIT
  trap 'exit 1' INT TERM
  gateways=$(grep -c '^[[:space:]]*gateway[[:space:]]' "$config")
  waited=0
  while [ "$(grep -c ' listening$' "$log")" -lt "$gateways" ]; do
    if [ $waited -ge 100 ] || ! kill -0 $sim_pid 2>/dev/null; then
      cat "$log" >&2
      echo "wine.sh: the simulator did not come up" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  status=0
  (exec_in_session "$wine64" "$@") || status=$?
  exit $status
}

# A Linux program inside the session: its loopback is the Windows programs'.
exec_linux() {
  check_session
  exec_in_session "$@"
}

case "$command" in
  start | run | e2e | stop | hold) "$command" "$@" ;;
  exec) exec_linux "$@" ;;
  *)
    echo "usage: wine.sh start|run|e2e|exec|stop BUILD ..." >&2
    exit 2
    ;;
esac
