#include "transport/stream.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/log.h"
#include "transport/transport.h"

namespace brelk::stream {

using platform::SocketCondition;
using platform::WaitFor;

namespace {

int64_t TimeoutMs(const DriverPrivate& block) {
  return int64_t{block.timeoutSec} * 1000 + block.timeoutUsec / 1000;
}

bool WouldBlock(const platform::Platform& p) {
  return p.classify(p.lastError()) == SocketCondition::kWouldBlock;
}

// Bytes that came before the request went out are no answer to it: taken
// for one, they would put every later answer one request behind.
void LogStale(const platform::Platform& p) {
  p.log(kLogLevel, "BRELK> Bytes from before the request were waiting: stream out of step");
}

// What a receive that waited in vain reports.
bool TimedOut(const platform::Platform& p) {
  const SocketCondition condition = p.classify(p.lastError());
  return condition == SocketCondition::kWouldBlock || condition == SocketCondition::kTimedOut;
}

}  // namespace

bool SendAll(const platform::Platform& p, int32_t socket, const uint8_t* data, size_t size,
             const DriverPrivate& block, int* error) {
  int64_t deadline = -1;  // taken when the first wait is needed
  while (size > 0) {
    const long sent = p.send(socket, data, size);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && !WouldBlock(p)) {
      *error = p.lastError();
      return false;
    }
    if (deadline < 0) deadline = p.monotonicMs() + kWaitTries * TimeoutMs(block);
    if (p.monotonicMs() >= deadline ||
        p.wait(socket, WaitFor::kWritable, block.timeoutSec, block.timeoutUsec) <= 0) {
      *error = p.lastError();
      return false;
    }
  }
  return true;
}

bool StartRequest(const platform::Platform& p, int32_t socket, int64_t* sentUs) {
  if (p.stampsArrivals) {
    *sentUs = p.clockUs();
    return true;
  }
  *sentUs = -1;
  if (p.pending(socket) > 0) {
    LogStale(p);
    return false;
  }
  return true;
}

// The first bytes get the three tries of any wait, each a whole timeout
// inside the receive; the rest of the frame must follow within three
// timeouts. Reading asks for all the room there is, so bytes behind the
// frame show up in the same receive.
Reception ReceiveFrame(const platform::Platform& p, int32_t socket, uint8_t* buffer,
                       size_t capacity, const DriverPrivate& block, int64_t sentUs) {
  // As a wait with such a timeout: it fails at once.
  if (block.timeoutSec < 0 || block.timeoutUsec < 0) return {Received::kWaitFailed};
  const int64_t timeoutMs = TimeoutMs(block);
  int64_t deadline = -1;  // taken when the rest of a frame has to be waited for
  size_t got = 0;         // bytes taken from the socket
  size_t total = 0;       // the frame's size, once its header is in
  uint8_t spill[256];
  int timeouts = 0;
  bool more = false;  // the last receive filled what it asked: more may wait
  for (;;) {
    uint8_t* into = got < capacity ? buffer + got : spill;
    const size_t room = got < capacity ? capacity - got : sizeof spill;
    long n;
    if (got == 0) {
      int64_t arrivedUs = -1;
      n = p.receive(socket, into, room, &arrivedUs);
      if (n < 0 && TimedOut(p)) {
        ++timeouts;
        p.log(kLogLevel, "Trying to connect to socket. Retry:%d.", timeouts);
        if (timeouts >= kWaitTries) return {Received::kTimedOut};
        continue;
      }
      // Taken as this request's answer, they would put every later answer
      // one request behind.
      if (n > 0 && arrivedUs >= 0 && sentUs >= 0 && arrivedUs < sentUs) {
        LogStale(p);
        return {Received::kStale};
      }
    } else {
      if (!more) {
        if (deadline < 0) deadline = p.monotonicMs() + kWaitTries * timeoutMs;
        const int64_t left = std::min(deadline - p.monotonicMs(), timeoutMs);
        const int ready =
            left > 0 ? p.wait(socket, WaitFor::kReadable, static_cast<int32_t>(left / 1000),
                              static_cast<int32_t>(left % 1000) * 1000)
                     : 0;
        if (ready < 0) return {Received::kWaitFailed};
        if (ready == 0) {
          if (left > 0) continue;
          p.log(kLogLevel, "BRELK> recv() stopped short: %d of %d bytes", static_cast<int>(got),
                static_cast<int>(total != 0 ? total : header::kSize));
          return {Received::kShort};
        }
      }
      n = p.recv(socket, into, room);
    }
    more = false;
    if (n < 0) {
      if (WouldBlock(p)) continue;
      return {Received::kRecvFailed, 0, p.lastError()};
    }
    if (n == 0) {
      p.log(kLogLevel, "BRELK> recv() failed!, connection closed by the gateway");
      return {Received::kClosed};
    }
    got += static_cast<size_t>(n);
    more = static_cast<size_t>(n) == room;
    if (total == 0 && got >= header::kSize) {
      total = header::kSize + Get16le(buffer + header::kBodyLength);
    }
    if (total != 0 && got >= total) {
      if (got > total) {
        p.log(kLogLevel, "BRELK> recv() got %d bytes beyond the answer: stream out of step",
              static_cast<int>(got - total));
        return {Received::kBeyond};
      }
      return {Received::kWhole, std::min(total, capacity)};
    }
  }
}

}  // namespace brelk::stream
