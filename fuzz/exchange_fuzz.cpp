// Whole requests through the dispatch on a platform whose every socket
// answer comes from the input: connects, waits, would-blocks, partial
// sends, receives in any pieces, closes, duplicates and the network-type
// answer. The driver must answer within the host's contract and never read
// or write a byte it does not own.
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "address/address.h"
#include "base/bytes.h"
#include "config/config.h"
#include "host/host.h"
#include "tests/support/fake_platform.h"
#include "transport/transport.h"

namespace {

using brelk::platform::Platform;
using brelk::platform::WaitFor;

constexpr int kHandle = 7;
constexpr int32_t kTimeoutSec = 1;

// The input, read a byte at a time; an empty script answers "nothing more".
struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t next() { return empty() ? 0 : data[at++]; }
};

// What the scripted gateway has sent and the driver not yet read.
struct Wire {
  std::deque<uint8_t> inbound;
  std::vector<uint8_t> lastSent;
  int error = 0;
  int64_t clockMs = 0;
};

Script gScript;
Wire gWire;

int Fail(int code) {
  gWire.error = code;
  return -1;
}

// A well-formed answer to the last frame sent, with data the script sizes.
void QueueAnswer() {
  const std::vector<uint8_t>& sent = gWire.lastSent;
  if (sent.size() < brelk::header::kSize) return;
  std::vector<uint8_t> answer(sent.begin(), sent.begin() + brelk::header::kSize);
  std::vector<uint8_t> body;
  const uint16_t type = brelk::Get16le(sent.data());
  if (type == static_cast<uint16_t>(brelk::FrameType::kNetworkQuery)) {
    const char* names[] = {"SYSMAC SLK", "SYSMAC SNT", "ETHERNET", ""};
    const char* name = names[gScript.next() % 4];
    body.assign(name, name + std::strlen(name));
  } else {
    const size_t echo = type == static_cast<uint16_t>(brelk::FrameType::kFins) ? 2 : 1;
    body.assign(
        sent.begin() + brelk::header::kSize,
        sent.begin() + static_cast<long>(std::min(sent.size(), brelk::header::kSize + echo)));
    body.push_back(0);  // end code
    if (echo == 2) body.push_back(0);
    const size_t data = gScript.next() * 8u + gScript.next();
    for (size_t i = 0; i < data; ++i) body.push_back(static_cast<uint8_t>(i));
  }
  answer[brelk::header::kGatewayError] = 0;
  brelk::Put16le(answer.data() + brelk::header::kBodyLength, static_cast<uint16_t>(body.size()));
  answer.insert(answer.end(), body.begin(), body.end());
  gWire.inbound.insert(gWire.inbound.end(), answer.begin(), answer.end());
}

// Formats every message, so a format that does not match its arguments
// shows; BRELK_FUZZ_LOG=1 prints them, to follow one input.
int Log(int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static const bool print = std::getenv("BRELK_FUZZ_LOG") != nullptr;
  if (print) std::fprintf(stderr, "  %s\n", text);
  return 0;
}

int SocketCreate() {
  return gScript.next() % 16 == 15 ? Fail(EMFILE) : kHandle;
}
int Connect(int, uint32_t, uint16_t) {
  constexpr int kOutcomes[] = {0, EINPROGRESS, EWOULDBLOCK, EISCONN, ETIMEDOUT, ECONNREFUSED};
  const int code = kOutcomes[gScript.next() % 6];
  return code == 0 ? 0 : Fail(code);
}
int Wait(int, WaitFor what, int32_t sec, int32_t usec) {
  const uint8_t b = gScript.next();
  if (what == WaitFor::kReadable && !gWire.inbound.empty() && b % 4 != 0) return 1;
  switch (b % 4) {
    case 0:
      gWire.clockMs += int64_t{sec} * 1000 + usec / 1000;
      return 0;
    case 3:
      return Fail(EINTR);
    default:
      return 1;
  }
}
long Send(int, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (gScript.next() % 8) {
    case 0:
      return Fail(EAGAIN);
    case 1:
      return Fail(EPIPE);
    case 2:
      size = size > 1 ? size / 2 : size;
      break;
    default:
      break;
  }
  gWire.lastSent.insert(gWire.lastSent.end(), bytes, bytes + size);
  return static_cast<long>(size);
}
long Recv(int, void* data, size_t size) {
  const uint8_t kind = gScript.next();
  switch (kind % 8) {
    case 0:
      return 0;  // the gateway closed the connection
    case 1:
      return Fail(EAGAIN);
    case 2:
      return Fail(ECONNRESET);
    case 3:
      QueueAnswer();
      break;
    case 4:  // the answer twice
      QueueAnswer();
      QueueAnswer();
      break;
    case 5: {  // raw bytes from the script
      const size_t n = gScript.next();
      for (size_t i = 0; i < n && !gScript.empty(); ++i) gWire.inbound.push_back(gScript.next());
      break;
    }
    default:
      break;
  }
  if (gWire.inbound.empty()) return Fail(EAGAIN);
  // In pieces of the script's choosing.
  const size_t piece = 1 + gScript.next() % 64 * 37u;
  const size_t n = std::min({size, gWire.inbound.size(), piece});
  auto* out = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    out[i] = gWire.inbound.front();
    gWire.inbound.pop_front();
  }
  gWire.lastSent.clear();  // the next answer is to the next frame
  return static_cast<long>(n);
}
// The receive that waits: the script decides whether anything came by
// the deadline.
long Receive(int socket, void* data, size_t size, int64_t untilMs, int32_t) {
  if (gWire.inbound.empty() && gScript.next() % 4 == 0) {
    gWire.clockMs = std::max(gWire.clockMs, untilMs);
    return Fail(ETIMEDOUT);
  }
  return Recv(socket, data, size);
}
// Before a request: what the gateway left waiting, or a connection it
// closed or reset meanwhile.
int Peek(int) {
  if (!gWire.inbound.empty()) return 1;
  switch (gScript.next() % 16) {
    case 0:
      return 0;
    case 1:
      return Fail(ECONNRESET);
    default:
      return Fail(EAGAIN);
  }
}
int ReadySocket(int, int32_t) {
  return gScript.next() % 8 == 0 ? Fail(ENOPROTOOPT) : 0;
}
int Quiet(int) {
  return 0;
}
int LastError() {
  return gWire.error;
}
int PendingError(int) {
  return gScript.next() % 4 == 0 ? ECONNREFUSED : 0;
}
int64_t MonotonicMs() {
  return gWire.clockMs;
}
bool LocalTime(std::tm* out) {
  *out = brelk::test::Date(2024, 3, 15, 10, 30, 45);
  return gScript.next() % 16 != 0;
}

Platform Scripted() {
  Platform p = brelk::platform::System();
  p.log = &Log;
  p.localTime = &LocalTime;
  p.monotonicMs = &MonotonicMs;
  p.socketCreate = &SocketCreate;
  p.connect = &Connect;
  p.wait = &Wait;
  p.send = &Send;
  p.readySocket = &ReadySocket;
  p.receive = &Receive;
  p.peek = &Peek;
  p.shutdown = &Quiet;
  p.close = &Quiet;
  p.lastError = &LastError;
  p.pendingError = &PendingError;
  return p;
}

struct Gate {
  const char* text;
  int32_t gateType;
  int32_t count;
  bool block;  // parsed and used as a block gate
  AddressInfo info;
};

// Gates of every kind in both series, parsed once as a host would.
std::vector<Gate> Gates(const Platform& p, DriverPrivate* block) {
  std::vector<Gate> gates = {
      {"1F001005D00100", 0, 1, false, {}},       {"1C001005D00100", 0, 1, false, {}},
      {"1F001005D00100", 0, 40, true, {}},       {"1C001005H00100", 0, 40, true, {}},
      {"1F001005x00100", 0, 9, true, {}},        {"1C001005t00100", 0, 1, false, {}},
      {"1F001005D00100", 3, 1, false, {}},       {"1C001005D00100", 3, 1, false, {}},
      {"1F001005D0010015", 6, 1, false, {}},     {"1C001005D0010003", 6, 1, false, {}},
      {"1F001005!PLC_TIME", 7, 20, false, {}},   {"1C001005!PLC_TIME", 7, 18, false, {}},
      {"1F001005!PLC_STATUS", 0, 4, true, {}},   {"1C001005!PLC_STATUS", 0, 4, true, {}},
      {"1F001005!RUN", 0, 1, false, {}},         {"1C001005!STOP", 0, 1, false, {}},
      {"1F001005!TIME_SYNC", 0, 1, false, {}},   {"1C001005!TIME_SYNC", 0, 1, false, {}},
      {"1F001005!ERROR_CLEAR", 0, 1, false, {}}, {"1F001005A00010", 0, 1017, true, {}},
  };
  for (Gate& g : gates) {
    ParseRecord record{};
    record.text = g.text;
    record.gateType = g.gateType;
    record.count = g.count;
    DriverRequest request{
        block, g.block ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &record};
    if (brelk::Dispatch(p, &request) != BRELK_OK) __builtin_trap();
    g.info = record.info;
  }
  return gates;
}

}  // namespace

// Gate, read (0) or write (1), then a byte for each socket call in turn:
// create 00, connect 00, peek 02, query send 03, receive: in time 01, an
// answer 03, name 00, piece ff; request peek 02, send 03, receive 01 03,
// data 00 nn, piece ff; and so on.
std::vector<std::string> FuzzSeeds() {
  const std::string connect("\x00\x00\x02\x03\x01\x03\x00\xff\x00", 9);
  const std::string read("\x02\x03\x01\x03\x00\x02\xff", 7);
  return {
      std::string("\x00\x00", 2) + connect + read,
      std::string("\x03\x00", 2) + connect + std::string("\x02\x03\x01\x03\x0a\x00\x05", 7),
      std::string("\x08\x01", 2) + connect + read + std::string("\x02\x03\x01\x03\x00\x00\xff", 7),
      std::string("\x0b\x00", 2) + connect + std::string("\x02\x03\x01\x04\x00\x06\xff", 7) +
          std::string("\x0d\x00", 2) + read,
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Platform p = Scripted();
  static DriverPrivate block = [] {
    DriverPrivate b{};
    b.timeoutSec = kTimeoutSec;
    return b;
  }();
  static const bool defined = brelk::DefineNode(block, '1', "fuzz-gw", inet_addr("127.0.0.17"));
  if (!defined) __builtin_trap();
  static const std::vector<Gate> gates = Gates(p, &block);

  gScript = {data, size, 0};
  gWire = {};
  NodeEntry& node = block.nodes[1];
  brelk::SetNodeSocket(node, 0);
  node.connected = 0;
  node.failed = 0;
  node.networkType = -1;
  // A few requests in a row, so what one leaves behind meets the next.
  for (int request = 0; request < 4 && !gScript.empty(); ++request) {
    const Gate& g = gates[gScript.next() % gates.size()];
    const bool write = gScript.next() % 2 == 1;
    const int32_t code = write ? (g.block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE)
                               : (g.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ);
    // Exactly the bytes the gate needs, so one more is caught.
    const size_t bytes = g.block ? static_cast<size_t>(g.count) * (g.info.width == 8 ? 1 : 2)
                         : g.gateType == 7 ? static_cast<size_t>(g.count)
                                           : 4;
    std::vector<uint8_t> buffer(bytes, 0x5A);
    IoRecord io{};
    io.text = g.text;
    io.info = g.info;
    io.gateType = g.gateType;
    io.count = g.count;
    io.data = buffer.data();
    DriverRequest r{&block, code, 0, {}, &io};
    const int32_t result = brelk::Dispatch(p, &r);
    if (std::getenv("BRELK_FUZZ_LOG") != nullptr) {
      std::fprintf(stderr, "%s %s: %d\n", write ? "write" : "read", g.text, result);
    }
    if (result < 0 || result > (write ? 1 : 2)) __builtin_trap();
    if (node.socket != 0 && node.socket != kHandle) __builtin_trap();
  }
  return 0;
}
