/*
 * Builds the system table with its socket, clock, log and local-time entries swapped for functions
 * that take their outcome from the next script byte, mostly as byte modulo the number of cases.
 * State, reached through the table's context, holds the script, a Wire with bytes waiting for the
 * driver and the frame last sent, the log and a TestClock. A send adds to lastSent, and a recv may
 * build an answer from it, hand out waiting bytes in pieces, then clear lastSent. Failures store
 * their code for lastError and return -1. Start resets it all.
 */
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

using platform::System;
using platform::WaitFor;

// The input, read a byte at a time; an empty script answers "nothing more".
struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool empty() const { return at >= size; }
  // Past the end it returns 0 without moving, so every byte-modulo choice falls to its case 0 once
  // the script is used up.
  uint8_t next() { return empty() ? 0 : data[at++]; }
};

// What the scripted gateway has sent and the driver not yet read.
struct Wire {
  std::deque<uint8_t> inbound;
  std::vector<uint8_t> lastSent;
  // The code of the last failure, which LastError returns.
  int error = 0;
};

}  // namespace

struct ScriptedPlatform::State {
  Script script;
  Wire wire;
  std::vector<std::string> log;
  TestClock clock;

  int fail(int code) {
    wire.error = code;
    return -1;
  }
};

namespace {

using State = ScriptedPlatform::State;

State& Of(void* context) {
  return *static_cast<State*>(context);
}

// A well-formed answer to the last frame sent, with data the script sizes.
void QueueAnswer(State& s) {
  const std::vector<uint8_t>& sent = s.wire.lastSent;
  // Nothing is queued until at least a whole header has been sent.
  if (sent.size() < header::kSize) return;
  std::vector<uint8_t> answer(sent.begin(), sent.begin() + header::kSize);
  std::vector<uint8_t> body;
  const uint16_t type = Get16le(sent.data());
  if (type == static_cast<uint16_t>(FrameType::kNetworkQuery)) {
    const char* names[] = {"SYSMAC SLK", "SYSMAC SNT", "ETHERNET", ""};
    // byte % 4 picks the name; 3 gives an empty body.
    const char* name = names[s.script.next() % 4];
    body.assign(name, name + std::strlen(name));
  } else {
    // A FINS frame echoes up to two body bytes and gets two zero end-code bytes, any other type
    // one of each; then come data bytes numbered 0, 1, 2 …, their count built from the next two
    // script bytes.
    const size_t echo = type == static_cast<uint16_t>(FrameType::kFins) ? 2 : 1;
    body.assign(sent.begin() + header::kSize,
                sent.begin() + static_cast<long>(std::min(sent.size(), header::kSize + echo)));
    body.push_back(0);  // end code
    if (echo == 2) body.push_back(0);
    const size_t data = s.script.next() * 8u + s.script.next();
    for (size_t i = 0; i < data; ++i) body.push_back(static_cast<uint8_t>(i));
  }
  // The answer keeps the sent header but with its gateway error zeroed and its length set to the
  // new body.
  answer[header::kGatewayError] = 0;
  Put16le(answer.data() + header::kBodyLength, static_cast<uint16_t>(body.size()));
  answer.insert(answer.end(), body.begin(), body.end());
  s.wire.inbound.insert(s.wire.inbound.end(), answer.begin(), answer.end());
}

// Formats every message, so a format that does not match its arguments
// shows; BRELK_FUZZ_LOG=1 prints them, to follow one input.
int Logged(void* context, int, const char* format, std::va_list args) {
  // Texts longer than 511 characters are cut short.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  // The environment is read once, on the first message.
  static const bool print = std::getenv("BRELK_FUZZ_LOG") != nullptr;
  if (print) std::fprintf(stderr, "  %s\n", text);
  Of(context).log.emplace_back(text);
  return 0;
}

int SocketCreate(void* context) {
  State& s = Of(context);
  // byte % 16 == 15 fails with EMFILE; any other byte hands out kScriptedHandle.
  return s.script.next() % 16 == 15 ? s.fail(EMFILE) : kScriptedHandle;
}
int Connect(void* context, int, uint32_t, uint16_t) {
  State& s = Of(context);
  constexpr int kOutcomes[] = {0, EINPROGRESS, EWOULDBLOCK, EISCONN, ETIMEDOUT, ECONNREFUSED};
  // byte % 6 picks: 0 connected at once, 1 in progress, 5 refused.
  const int code = kOutcomes[s.script.next() % 6];
  return code == 0 ? 0 : s.fail(code);
}
int Wait(void* context, int, WaitFor what, int32_t sec, int32_t usec) {
  State& s = Of(context);
  const uint8_t b = s.script.next();
  // With bytes waiting, a readable wait is ready unless byte % 4 is 0. Otherwise 0 runs out and
  // advances the clock by the whole wait (sec 1, usec 500000 is 1500 ms), 3 is interrupted, and 1
  // or 2 is ready.
  if (what == WaitFor::kReadable && !s.wire.inbound.empty() && b % 4 != 0) return 1;
  switch (b % 4) {
    case 0:
      s.clock.Advance(int64_t{sec} * 1000 + usec / 1000);
      return 0;
    case 3:
      return s.fail(EINTR);
    default:
      return 1;
  }
}
long Send(void* context, int, const void* data, size_t size) {
  State& s = Of(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // byte % 8: 0 would block, 1 is a broken pipe, 2 sends half (11 bytes send 5), the rest send
  // everything.
  switch (s.script.next() % 8) {
    case 0:
      return s.fail(EAGAIN);
    case 1:
      return s.fail(EPIPE);
    case 2:
      size = size > 1 ? size / 2 : size;
      break;
    default:
      break;
  }
  // Appended, so a frame sent in pieces collects whole for QueueAnswer.
  s.wire.lastSent.insert(s.wire.lastSent.end(), bytes, bytes + size);
  return static_cast<long>(size);
}
long Recv(State& s, void* data, size_t size) {
  const uint8_t kind = s.script.next();
  // 6 and 7 add nothing and only hand out what already waits.
  switch (kind % 8) {
    case 0:
      return 0;  // the gateway closed the connection
    case 1:
      return s.fail(EAGAIN);
    case 2:
      return s.fail(ECONNRESET);
    case 3:
      QueueAnswer(s);
      break;
    case 4:  // the answer twice
      QueueAnswer(s);
      QueueAnswer(s);
      break;
    case 5: {  // raw bytes from the script
      const size_t n = s.script.next();
      for (size_t i = 0; i < n && !s.script.empty(); ++i) s.wire.inbound.push_back(s.script.next());
      break;
    }
    default:
      break;
  }
  // With nothing to hand out the receive would block.
  if (s.wire.inbound.empty()) return s.fail(EAGAIN);
  // In pieces of the script's choosing.
  const size_t piece = 1 + s.script.next() % 64 * 37u;
  const size_t n = std::min({size, s.wire.inbound.size(), piece});
  auto* out = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    out[i] = s.wire.inbound.front();
    s.wire.inbound.pop_front();
  }
  s.wire.lastSent.clear();  // the next answer is to the next frame
  return static_cast<long>(n);
}
// The receive that waits: the script decides whether anything came by
// the deadline.
long Receive(void* context, int, void* data, size_t size, int64_t untilMs, int32_t) {
  State& s = Of(context);
  // Only with nothing waiting can it run out: byte % 4 == 0 moves the clock to untilMs (never
  // back) and fails with ETIMEDOUT; other bytes go on to Recv, which reads more of the script.
  if (s.wire.inbound.empty() && s.script.next() % 4 == 0) {
    s.clock.RunOutTo(untilMs);
    return s.fail(ETIMEDOUT);
  }
  return Recv(s, data, size);
}
// Before a request: what the gateway left waiting, or a connection it
// closed or reset meanwhile.
int Peek(void* context, int) {
  State& s = Of(context);
  // Waiting bytes answer without taking a script byte.
  if (!s.wire.inbound.empty()) return 1;
  // byte % 16: 0 is closed by the gateway, 1 reset, others quiet.
  switch (s.script.next() % 16) {
    case 0:
      return 0;
    case 1:
      return s.fail(ECONNRESET);
    default:
      return s.fail(EAGAIN);
  }
}
int SetReceiveWait(void* context, int, int32_t) {
  State& s = Of(context);
  // One byte in eight fails the option.
  return s.script.next() % 8 == 0 ? s.fail(ENOPROTOOPT) : 0;
}
// Serves as both shutdown and close, which do nothing here.
int Quiet(void*, int) {
  return 0;
}
int LastError(void* context) {
  return Of(context).wire.error;
}
int PendingError(void* context, int) {
  // Takes a byte as well: one in four reports a refused connect.
  return Of(context).script.next() % 4 == 0 ? ECONNREFUSED : 0;
}
int64_t MonotonicMs(void* context) {
  return Of(context).clock.Ms();
}
int64_t MonotonicUs(void* context) {
  return Of(context).clock.Us();
}
bool LocalTime(void* context, int32_t, std::tm* out) {
  *out = Date(2024, 3, 15, 10, 30, 45);
  // The date is written even when the byte reports failure.
  return Of(context).script.next() % 16 != 0;
}

}  // namespace

// Entries not set below stay the system's; context points at state_, which lives as long as this
// object.
ScriptedPlatform::ScriptedPlatform() : state_(std::make_unique<State>()), table_(System()) {
  table_.context = state_.get();
  table_.vlog = &Logged;
  table_.localTime = &LocalTime;
  table_.monotonicMs = &MonotonicMs;
  table_.monotonicUs = &MonotonicUs;
  table_.socketCreate = &SocketCreate;
  table_.connect = &Connect;
  table_.wait = &Wait;
  table_.send = &Send;
  table_.setReceiveWait = &SetReceiveWait;
  table_.receive = &Receive;
  table_.peek = &Peek;
  table_.shutdown = &Quiet;
  table_.close = &Quiet;
  table_.lastError = &LastError;
  table_.pendingError = &PendingError;
}

ScriptedPlatform::~ScriptedPlatform() = default;

void ScriptedPlatform::Start(const uint8_t* data, size_t size) {
  // The script keeps the caller's pointer, so the bytes must stay valid until the script has run.
  state_->script = {data, size, 0};
  state_->wire = {};
  state_->log.clear();
  // The clock goes back to 0.
  state_->clock = {};
}

void ScriptedPlatform::Start(const std::vector<uint8_t>& script) {
  Start(script.data(), script.size());
}

bool ScriptedPlatform::Ended() const {
  return state_->script.empty();
}

uint8_t ScriptedPlatform::NextByte() {
  return state_->script.next();
}

TestClock& ScriptedPlatform::clock() {
  return state_->clock;
}

const std::vector<std::string>& ScriptedPlatform::Log() const {
  return state_->log;
}

}  // namespace brelk::test
