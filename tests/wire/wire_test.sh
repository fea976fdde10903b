#!/usr/bin/env bash
# The AnyNet dissector on a capture of real traffic: anynet-sim --pcap records while the
# brelk host tool drives the driver through reads and writes of every kind in both command
# sets, a split answer, two answers in one segment, a cut answer, gateway errors, end codes
# and a wrong node, and a client of its own sends two requests in one segment and a frame
# of unknown type; tshark then decodes the capture with tools/wireshark/anynet.lua and every
# frame is checked against the table at the end of this file. The driver always uses port 1023:
# the traffic runs inside a private network namespace (unshare -rn), or as root on
# 127.0.16.x when namespaces are not allowed.
#
# usage: [WIRE_TEST_KEEP=DIR] wire_test.sh BIN_DIR ANYNET_LUA
# Exit 77 (skipped) without tshark, or without any way to bind port 1023.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- the traffic (runs where port 1023 is free)
drive() {
  local bin="$1" work="$2"
  ip link set lo up 2>/dev/null || true
  cat >"$work/plant.conf" <<'CONF'
gateway 127.0.16.2 network=SLK
controller 1:5
fault fins-end main=11 sub=03 cmd=0101
fault nsb code=01 cmd=0601
fault wrong-node node=6 cmd=0702
fault pieces size=3 pause=2 cmd=0701
gateway 127.0.16.3 network=SNT
controller 2:9 echo-bit7
fault truncate len=12 cmd=0A
fault duplicate cmd=10
CONF
  printf 'A = 127.0.16.2\nB = 127.0.16.3\n' >"$work/BRELK.INT"

  "$bin/anynet-sim" --config "$work/plant.conf" --pcap "$work/wire.pcap" >"$work/sim.log" 2>&1 &
  local sim=$!
  trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
  local listening=0
  for _ in $(seq 200); do
    listening=$(grep -c ' listening$' "$work/sim.log" || true)
    [ "$listening" -ge 2 ] && break
    kill -0 "$sim" 2>/dev/null || { cat "$work/sim.log" >&2; fail "anynet-sim did not start"; }
    sleep 0.05
  done
  [ "$listening" -ge 2 ] || { cat "$work/sim.log" >&2; fail "anynet-sim is not listening"; }

  # brelk's exit status is checked too: a scenario that went otherwise than planned would
  # make the capture check below fail for the wrong reason.
  run() {
    local want="$1" rc=0
    shift
    "$bin/brelk" --quiet "$@" --dir "$work" >>"$work/brelk.log" 2>&1 || rc=$?
    [ "$rc" -eq "$want" ] || { cat "$work/brelk.log" >&2; fail "brelk $* exited $rc, not $want"; }
  }

  # FINS, errors first: each fault catches the first frame of its command.
  run 1 read AF001005D00500                 # end code 11 03
  run 1 read AF001005!PLC_STATUS --count 4  # gateway error 01
  run 1 write AF001005!TIME_SYNC 0          # answer from node 6
  run 1 read AF001007D00100                 # no node 7: gateway error 02
  run 0 write AF001005D00100 4660
  run 0 write AF001005D00200 11 22 33 44
  run 0 write AF001005D0030003 1            # bit: read, then write
  run 0 write AF001005D00400 305419896 --type dword
  run 0 write AF001005!TIME_SYNC 0
  run 0 write AF001005!RUN 2
  run 0 write AF001005!STOP 0
  run 0 write AF001005!ERROR_CLEAR 0
  run 0 read AF001005D00100
  run 0 read AF001005D00200 --count 4
  run 0 read AF001005D0030003
  run 0 read AF001005D00400 --type dword
  run 0 read AF001005!PLC_TIME              # the answer in 3-byte pieces
  run 0 read AF001005!PLC_STATUS --count 4

  # A client of its own: two requests in one segment, then a frame of unknown type, which
  # the gateway answers with gateway error 10 before it hangs up.
  local query='\xff\x00\x00\x00\x00\x00\x00\x00\x0a\x00'
  local read_d100='\x00\x00\x01\x05\x00\x00\x19\x00\x08\x00\x01\x01\x82\x00\x64\x00\x00\x01'
  local type7='\x07\x00\x01\x05\x00\x00\x19\x00\xff\x7f'  # and a length no gateway takes
  exec 3<>/dev/tcp/127.0.16.2/1023
  printf '%b' "$query$read_d100" >&3
  timeout 5 head -c 36 <&3 >/dev/null || fail "no answers to the two requests"  # 20 + 16
  exec 3<&-
  exec 3<>/dev/tcp/127.0.16.2/1023
  printf '%b' "$type7" >&3
  timeout 5 head -c 10 <&3 >/dev/null || fail "no answer to the frame of unknown type"
  exec 3<&-

  # C-mode
  run 1 read BC002009D00500 --timeout 10    # the answer stops after its end code
  run 0 write BC002009D00100 43981
  run 0 write BC002009D00200 1 2 3
  run 0 write BC002009D0030003 1
  run 0 write BC002009D00400 305419896 --type dword
  run 0 write BC002009H00010 7
  run 0 write BC002009!TIME_SYNC 0
  run 0 read BC002009D00100
  run 0 read BC002009D00200 --count 3
  run 0 read BC002009D0030003
  run 0 read BC002009D00400 --type dword
  for gate in BC002009I00001 BC002009L00001 BC002009H00010 BC002009a00001 BC002009T00001 \
              BC002009t00001; do
    run 0 read "$gate"
  done
  run 0 read BC002009!PLC_TIME
  run 1 read BC002009!PLC_STATUS --count 4  # answered twice in one segment: out of step
  run 0 write BC002009!RUN 4
  run 1 write BC002009D00100 1              # end code 01: the controller runs
  run 0 write BC002009!STOP 0

  kill "$sim"
  wait "$sim" || fail "anynet-sim exited $?"
  trap - EXIT
}

if [ "${1:-}" = --drive ]; then
  drive "$2" "$3"
  exit 0
fi

[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR ANYNET_LUA" >&2; exit 2; }
bin="$(cd "$1" && pwd)"
lua="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
if ! command -v tshark >/dev/null; then
  echo "tshark is not installed: skipped"
  exit 77
fi
work="$(mktemp -d)"
# WIRE_TEST_KEEP=DIR keeps the capture, the logs and the decoded frames there.
trap '[ -n "${WIRE_TEST_KEEP:-}" ] && cp -r "$work"/. "$WIRE_TEST_KEEP"/; rm -rf "$work"' EXIT

if unshare -rn true 2>/dev/null; then
  unshare -rn bash "$0" --drive "$bin" "$work"
elif [ "$(id -u)" -eq 0 ]; then
  bash "$0" --drive "$bin" "$work"
else
  echo "no network namespace and not root, so port 1023 cannot be bound: skipped"
  exit 77
fi
[ -s "$work/wire.pcap" ] || fail "no capture written"

ts() {
  tshark -r "$work/wire.pcap" -X lua_script:"$lua" "$@" 2>"$work/tshark.err" ||
    { grep -v 'Running as user' "$work/tshark.err" >&2; fail "tshark $*"; }
}

# Every FINS, C-mode and unknown-type frame, in order, against the table below: the
# summary line, the FINS dissector's command, address, count and end code, the C-mode end
# code, and the expert messages.
# A second pass (as when Wireshark shows a packet again) must decode the same.
table=(-Y 'anynet.type == 0 || anynet.type == 1 || (anynet && !(anynet.type in {0, 1, 255}))'
       -T fields -E separator='|' -E occurrence=a -E aggregator=';'
       -e _ws.col.Info -e omron.command -e omron.memory.address -e omron.memory.numitems
       -e omron.response.code -e anynet.cmode.end_code -e _ws.expert.message)
ts "${table[@]}" >"$work/frames"
ts -2 "${table[@]}" >"$work/frames-2"
cmp -s "$work/frames" "$work/frames-2" || fail "two passes differ: $(diff "$work/frames" "$work/frames-2")"
expected="$(sed -n '/^# ---- expected frames$/,$p' "$0" | sed '/^#/d')"
line=0
while IFS= read -r want || [ -n "$want" ]; do
  line=$((line + 1))
  got="$(sed -n "${line}p" "$work/frames")"
  # shellcheck disable=SC2053  # the table holds glob patterns
  [[ "$got" == $want ]] || fail "frame $line of the table: got
  $got
wanted
  $want"
done <<<"$expected"
[ "$(wc -l <"$work/frames")" -eq "$line" ] ||
  fail "$(wc -l <"$work/frames") frames, the table has $line: $(sed -n "$((line + 1)),\$p" "$work/frames")"

# Every request knows its answer, but the one whose answer was cut.
unanswered="$(ts -2 -Y 'anynet.response == 0 && !anynet.response_in' -T fields -e _ws.col.Info)"
[ "$unanswered" = "Request C-mode 2:9 read DM addr 500 count 1" ] ||
  fail "requests without an answer: $unanswered"

# Network-type queries: each answered with its gateway's text.
requests=$(ts -Y 'anynet.type == 255 && anynet.response == 0' | wc -l)
answers="$(ts -Y 'anynet.type == 255 && anynet.response == 1' -T fields -e ip.src -e anynet.network_type)"
[ "$requests" -eq "$(wc -l <<<"$answers")" ] || fail "$requests queries, $(wc -l <<<"$answers") answers"
[ "$(sort -u <<<"$answers")" = "$(printf '127.0.16.2\tSYSMAC SLK\n127.0.16.3\tSYSMAC SNT')" ] ||
  fail "network-type answers: $(sort -u <<<"$answers")"

# Nothing malformed but the frame that says so itself (the body length no gateway takes),
# no warning outside the frames above, checksums right, no TCP trouble.
[ -z "$(ts -Y '_ws.malformed && !anynet.too_long')" ] ||
  fail "malformed: $(ts -Y '_ws.malformed && !anynet.too_long')"
[ -z "$(ts -Y '_ws.expert.severity >= "Warning" && !anynet')" ] ||
  fail "warnings: $(ts -Y '_ws.expert.severity >= "Warning" && !anynet' -T fields -e frame.number -e _ws.expert.message)"
bad="$(ts -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE \
          -Y 'ip.checksum.status == "Bad" || tcp.checksum.status == "Bad" || tcp.analysis.flags')"
[ -z "$bad" ] || fail "checksums or TCP analysis: $bad"

# Every byte the sockets carried belongs to an AnyNet frame (two passes, so that the pieces
# of a split answer know where they were reassembled), except the cut answer, which
# waits for the rest of its body; without reassembly it shows as a short frame.
left="$(ts -2 -Y 'tcp.len > 0 && !anynet && !tcp.reassembled_in' -T fields -e frame.number -e tcp.len)"
[ "$(wc -l <<<"$left")" -eq 1 ] && [ "$(cut -f2 <<<"$left")" = 12 ] ||
  fail "frames outside AnyNet: $left"
cut_frame="$(cut -f1 <<<"$left")"
short="$(ts -o tcp.desegment_tcp_streams:FALSE -Y "frame.number == $cut_frame" -T fields \
            -e anynet.cmode.end_code -e _ws.expert.message)"
[ "$short" = "$(printf '0x00\tBody length 4, only 2 bytes follow the header')" ] ||
  fail "the cut answer without reassembly: $short"

echo "wire_test: $line frames as expected"
exit 0

# ---- expected frames
# One line per frame: summary|FINS command|FINS address|FINS count|FINS end code|C-mode end
# code|expert messages, as glob patterns.
Request FINS 1:5 memory area read area 82 addr 500 count 1|0x0101|0x01f4|1|||
Answer FINS 1:5 memory area read end 1103|0x0101|||0x1103||FINS end code 1103
Request FINS 1:5 controller status read|0x0601|||||
Answer FINS 1:5 gateway error 01 (no controller on that network)||||||Gateway error 01: no controller on that network
Request FINS 1:5 clock write 20??-??-?? ??:??:??|0x0702|||||
Answer FINS 1:6 clock write end 0000|0x0702|||0x0000||Answer names node 6, the request went to node 5
Request FINS 1:7 memory area read area 82 addr 100 count 1|0x0101|0x0064|1|||
Answer FINS 1:7 gateway error 02 (network known but not the node)||||||Gateway error 02: network known but not the node
Request FINS 1:5 memory area write area 82 addr 100 count 1|0x0102|0x0064|1|||
Answer FINS 1:5 memory area write end 0000|0x0102|||0x0000||
Request FINS 1:5 memory area write area 82 addr 200 count 4|0x0102|0x00c8|4|||
Answer FINS 1:5 memory area write end 0000|0x0102|||0x0000||
Request FINS 1:5 memory area read area 82 addr 300 count 1|0x0101|0x012c|1|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request FINS 1:5 memory area write area 82 addr 300 count 1|0x0102|0x012c|1|||
Answer FINS 1:5 memory area write end 0000|0x0102|||0x0000||
Request FINS 1:5 memory area write area 82 addr 400 count 2|0x0102|0x0190|2|||
Answer FINS 1:5 memory area write end 0000|0x0102|||0x0000||
Request FINS 1:5 clock write 20??-??-?? ??:??:??|0x0702|||||
Answer FINS 1:5 clock write end 0000|0x0702|||0x0000||
Request FINS 1:5 run mode 02|0x0401|||||
Answer FINS 1:5 run end 0000|0x0401|||0x0000||
Request FINS 1:5 stop|0x0402|||||
Answer FINS 1:5 stop end 0000|0x0402|||0x0000||
Request FINS 1:5 error clear code 0000|0x2101|||||
Answer FINS 1:5 error clear end 0000|0x2101|||0x0000||
Request FINS 1:5 memory area read area 82 addr 100 count 1|0x0101|0x0064|1|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request FINS 1:5 memory area read area 82 addr 200 count 4|0x0101|0x00c8|4|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request FINS 1:5 memory area read area 82 addr 300 count 1|0x0101|0x012c|1|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request FINS 1:5 memory area read area 82 addr 400 count 2|0x0101|0x0190|2|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request FINS 1:5 clock read|0x0701|||||
Answer FINS 1:5 clock read end 0000|0x0701|||0x0000||
Request FINS 1:5 controller status read|0x0601|||||
Answer FINS 1:5 controller status read end 0000|0x0601|||0x0000||
Request network-type query ; Request FINS 1:5 memory area read area 82 addr 100 count 1|0x0101|0x0064|1|||
Answer FINS 1:5 memory area read end 0000|0x0101|||0x0000||
Request type 7 1:5||||||Unknown frame type 7;Body length 32767
Answer type 7 1:5 gateway error 10 (malformed frame)||||||Unknown frame type 7;Gateway error 10: malformed frame
Request C-mode 2:9 read DM addr 500 count 1||||||
Request C-mode 2:9 write DM addr 100 count 1||||||
Answer C-mode 2:9 write DM end 00|||||0x00|
Request C-mode 2:9 write DM addr 200 count 3||||||
Answer C-mode 2:9 write DM end 00|||||0x00|
Request C-mode 2:9 read DM addr 300 count 1||||||
Answer C-mode 2:9 read DM end 00 count 1|||||0x00|
Request C-mode 2:9 write DM addr 300 count 1||||||
Answer C-mode 2:9 write DM end 00|||||0x00|
Request C-mode 2:9 write DM addr 400 count 2||||||
Answer C-mode 2:9 write DM end 00|||||0x00|
Request C-mode 2:9 write HR addr 10 count 1||||||
Answer C-mode 2:9 write HR end 00|||||0x00|
Request C-mode 2:9 clock write 20??-??-?? ??:??:??, weekday [0-6]||||||
Answer C-mode 2:9 clock write end 00|||||0x00|
Request C-mode 2:9 read DM addr 100 count 1||||||
Answer C-mode 2:9 read DM end 00 count 1|||||0x00|
Request C-mode 2:9 read DM addr 200 count 3||||||
Answer C-mode 2:9 read DM end 00 count 3|||||0x00|
Request C-mode 2:9 read DM addr 300 count 1||||||
Answer C-mode 2:9 read DM end 00 count 1|||||0x00|
Request C-mode 2:9 read DM addr 400 count 2||||||
Answer C-mode 2:9 read DM end 00 count 2|||||0x00|
Request C-mode 2:9 read IR/SR addr 1 count 1||||||
Answer C-mode 2:9 read IR/SR end 00 count 1|||||0x00|
Request C-mode 2:9 read LR addr 1 count 1||||||
Answer C-mode 2:9 read LR end 00 count 1|||||0x00|
Request C-mode 2:9 read HR addr 10 count 1||||||
Answer C-mode 2:9 read HR end 00 count 1|||||0x00|
Request C-mode 2:9 read AR addr 1 count 1||||||
Answer C-mode 2:9 read AR end 00 count 1|||||0x00|
Request C-mode 2:9 read TC PV addr 1 count 1||||||
Answer C-mode 2:9 read TC PV end 00 count 1|||||0x00|
Request C-mode 2:9 read TC status addr 1 count 1||||||
Answer C-mode 2:9 read TC status end 00 count 1|||||0x00|
Request C-mode 2:9 read AR addr 18 count 3||||||
Answer C-mode 2:9 read AR end 00 count 3|||||0x00|
Request C-mode 2:9 status read||||||
Answer C-mode 2:9 status read end 00 mode program ; Answer C-mode 2:9 status read end 00 mode program|||||0x00;0x00|Answer without an outstanding request
Request C-mode 2:9 mode change to run||||||
Answer C-mode 2:9 mode change end 00|||||0x00|
Request C-mode 2:9 write DM addr 100 count 1||||||
Answer C-mode 2:9 write DM end 01 (not executable in RUN mode)|||||0x01|C-mode end code 01: not executable in RUN mode
Request C-mode 2:9 mode change to program||||||
Answer C-mode 2:9 mode change end 00|||||0x00|
