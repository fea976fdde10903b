#include "transport/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/messages.h"
#include "transport/framing.h"
#include "transport/transport.h"

namespace brelk::stream {

using platform::SocketCondition;
using platform::WaitFor;

namespace {

// What a receive that waited in vain reports.
bool TimedOut(const platform::Platform& p) {
  const SocketCondition condition = p.classify(p.context, p.lastError(p.context));
  return condition == SocketCondition::kWouldBlock || condition == SocketCondition::kTimedOut;
}

// Where the next bytes go: into the buffer while it has room, then into a
// spill area whose bytes are counted and dropped.
class Intake {
 public:
  Intake(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  uint8_t* into() { return got_ < capacity_ ? buffer_ + got_ : spill_; }
  size_t room() const { return got_ < capacity_ ? capacity_ - got_ : sizeof spill_; }
  void take(long n) { got_ += static_cast<size_t>(n); }
  size_t got() const { return got_; }
  size_t kept() const { return std::min(got_, capacity_); }
  const uint8_t* bytes() const { return buffer_; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t got_ = 0;
  uint8_t spill_[256];
};

enum class Step { kGot, kDone };

// One receive towards the frame. Nothing yet: waits one try at a time,
// logging each try that ends empty. Some bytes: waits to the deadline.
// On kDone, `*end` says how it ended.
Step ReceiveSome(const platform::Platform& p, int32_t socket, Intake& intake,
                 const Deadline& deadline, int* tries, Reception* end) {
  const bool first = intake.got() == 0;
  const int64_t until = first ? deadline.tryEnd(*tries + 1) : deadline.end();
  const long n =
      p.receive(p.context, socket, intake.into(), intake.room(), until, deadline.tryMs());
  if (n > 0) {
    intake.take(n);
    return Step::kGot;
  }
  if (n == 0) {
    p.log(kLogLevel, msg::kClosedByGateway);
    *end = {Received::kClosed};
  } else if (!TimedOut(p)) {
    *end = {Received::kRecvFailed, 0, p.lastError(p.context)};
  } else if (first) {
    ++*tries;
    p.log(kLogLevel, msg::kWaitRetry, *tries);
    if (*tries < kWaitTries) return Step::kGot;
    *end = {Received::kTimedOut};
  } else {
    *end = {Received::kShort};
  }
  return Step::kDone;
}

}  // namespace

int64_t Deadline::end() const {
  return tryEnd(kWaitTries);
}

int32_t Deadline::tryMs() const {
  return static_cast<int32_t>(std::clamp<int64_t>(timeoutMs, 0, INT32_MAX));
}

namespace {

int64_t TimeoutMs(const Timeout& timeout) {
  return timeout.sec < 0 || timeout.usec < 0 ? -1
                                             : int64_t{timeout.sec} * 1000 + timeout.usec / 1000;
}

}  // namespace

Deadline StartDeadline(const platform::Platform& p, const Timeout& timeout) {
  return {p.monotonicMs(p.context), TimeoutMs(timeout)};
}

int32_t TryMs(const Timeout& timeout) {
  return Deadline{0, TimeoutMs(timeout)}.tryMs();
}

std::optional<Reception> CheckInStep(const platform::Platform& p, int32_t socket) {
  const int waiting = p.peek(p.context, socket);
  if (waiting > 0) {
    p.log(kLogLevel, msg::kStaleBytes);
    return Reception{Received::kStale};
  }
  if (waiting == 0) {
    p.log(kLogLevel, msg::kClosedByGateway);
    return Reception{Received::kClosed};
  }
  if (p.classify(p.context, p.lastError(p.context)) == SocketCondition::kWouldBlock) {
    return std::nullopt;
  }
  return Reception{Received::kRecvFailed, 0, p.lastError(p.context)};
}

bool SendAll(const platform::Platform& p, int32_t socket, const uint8_t* data, size_t size,
             const Deadline& deadline, int* error) {
  while (size > 0) {
    const long sent = p.send(p.context, socket, data, size);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && p.classify(p.context, p.lastError(p.context)) != SocketCondition::kWouldBlock) {
      *error = p.lastError(p.context);
      return false;
    }
    const int64_t left = deadline.timeoutMs < 0 ? -1 : deadline.end() - p.monotonicMs(p.context);
    if (left <= 0 ||
        p.wait(p.context, socket, WaitFor::kWritable, static_cast<int32_t>(left / 1000),
               static_cast<int32_t>(left % 1000) * 1000) <= 0) {
      *error = p.lastError(p.context);
      return false;
    }
  }
  return true;
}

Reception ReceiveFrame(const platform::Platform& p, int32_t socket, uint8_t* buffer,
                       size_t capacity, const Deadline& deadline) {
  // As a wait with such a timeout: it fails at once.
  if (deadline.timeoutMs < 0) return {Received::kWaitFailed};
  Intake intake(buffer, capacity);
  int tries = 0;
  for (;;) {
    Reception end{Received::kWhole};
    if (ReceiveSome(p, socket, intake, deadline, &tries, &end) == Step::kDone) {
      if (end.status == Received::kShort) {
        const size_t announced = framing::AnnouncedSize(intake.bytes(), intake.got());
        p.log(kLogLevel, msg::kStoppedShort, static_cast<int>(intake.got()),
              static_cast<int>(announced != 0 ? announced : header::kSize));
      }
      return end;
    }
    const framing::Scan scan = framing::ScanFrame(intake.bytes(), intake.got());
    switch (scan.progress) {
      case framing::Progress::kNeedMore:
        break;
      case framing::Progress::kWhole:
        return {Received::kWhole, intake.kept()};
      case framing::Progress::kBeyond:
        p.log(kLogLevel, msg::kBytesBeyond, static_cast<int>(scan.size));
        return {Received::kBeyond};
    }
  }
}

Reception ReceiveText(const platform::Platform& p, int32_t socket, uint8_t* buffer, size_t capacity,
                      const Deadline& deadline) {
  if (deadline.timeoutMs < 0) return {Received::kWaitFailed};
  Intake intake(buffer, capacity);
  int tries = 0;
  // Waits for the header, then for the text while it has neither its NUL
  // nor the length announced, and while none of it came (some gateways
  // announce no text and send it behind the header); a text that stops
  // short is taken as it is.
  const auto complete = [&] {
    const size_t got = intake.got();
    if (got <= header::kSize) return false;
    const size_t kept = intake.kept();
    return got >= framing::AnnouncedSize(buffer, got) || kept == capacity ||
           std::memchr(buffer + header::kSize, '\0', kept - header::kSize) != nullptr;
  };
  while (!complete()) {
    Reception end{Received::kWhole};
    if (ReceiveSome(p, socket, intake, deadline, &tries, &end) == Step::kGot) continue;
    if (end.status != Received::kShort) return end;
    if (intake.got() >= header::kSize) break;
    p.log(kLogLevel, msg::kStoppedShort, static_cast<int>(intake.got()),
          static_cast<int>(header::kSize));
    return end;
  }
  // Framed as its header says, with nothing behind it in the same receive:
  // whole. Otherwise whatever else waits belongs to it, taken without waiting.
  if (intake.got() == framing::AnnouncedSize(buffer, intake.got())) {
    return {Received::kWhole, intake.kept()};
  }
  while (p.monotonicMs(p.context) < deadline.end()) {
    const long n = p.receive(p.context, socket, intake.into(), intake.room(), deadline.startMs,
                             deadline.tryMs());
    if (n <= 0) break;
    intake.take(n);
  }
  return {Received::kWhole, intake.kept()};
}

}  // namespace brelk::stream
