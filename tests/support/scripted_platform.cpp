#include "tests/support/scripted_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/bytes.h"
#include "tests/support/fake_platform.h"
#include "transport/transport.h"

namespace brelk::test {

namespace {

using platform::Platform;
using platform::WaitFor;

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
std::vector<std::string> gLog;

int Fail(int code) {
  gWire.error = code;
  return -1;
}

// A well-formed answer to the last frame sent, with data the script sizes.
void QueueAnswer() {
  const std::vector<uint8_t>& sent = gWire.lastSent;
  if (sent.size() < header::kSize) return;
  std::vector<uint8_t> answer(sent.begin(), sent.begin() + header::kSize);
  std::vector<uint8_t> body;
  const uint16_t type = Get16le(sent.data());
  if (type == static_cast<uint16_t>(FrameType::kNetworkQuery)) {
    const char* names[] = {"SYSMAC SLK", "SYSMAC SNT", "ETHERNET", ""};
    const char* name = names[gScript.next() % 4];
    body.assign(name, name + std::strlen(name));
  } else {
    const size_t echo = type == static_cast<uint16_t>(FrameType::kFins) ? 2 : 1;
    body.assign(sent.begin() + header::kSize,
                sent.begin() + static_cast<long>(std::min(sent.size(), header::kSize + echo)));
    body.push_back(0);  // end code
    if (echo == 2) body.push_back(0);
    const size_t data = gScript.next() * 8u + gScript.next();
    for (size_t i = 0; i < data; ++i) body.push_back(static_cast<uint8_t>(i));
  }
  answer[header::kGatewayError] = 0;
  Put16le(answer.data() + header::kBodyLength, static_cast<uint16_t>(body.size()));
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
  gLog.emplace_back(text);
  return 0;
}

int SocketCreate() {
  return gScript.next() % 16 == 15 ? Fail(EMFILE) : kScriptedHandle;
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
bool LocalTime(int32_t, std::tm* out) {
  *out = Date(2024, 3, 15, 10, 30, 45);
  return gScript.next() % 16 != 0;
}

}  // namespace

void StartScript(const uint8_t* data, size_t size) {
  gScript = {data, size, 0};
  gWire = {};
  gLog.clear();
}

void StartScript(const std::vector<uint8_t>& script) {
  StartScript(script.data(), script.size());
}

bool ScriptEnded() {
  return gScript.empty();
}

uint8_t NextScriptByte() {
  return gScript.next();
}

int64_t ScriptedClockMs() {
  return gWire.clockMs;
}

const std::vector<std::string>& ScriptedLog() {
  return gLog;
}

Platform Scripted() {
  Platform p = platform::System();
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

}  // namespace brelk::test
