// Whole frames over a byte stream, shared by the exchange and the
// network-type query. Internal to the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brelk/brelk.h"
#include "config/config.h"
#include "platform/platform.h"

namespace brelk::stream {

// One request's time: every wait of it ends by three timeouts after it
// started, whatever interrupts the waits. Nothing arriving is retried in
// tries of one timeout each, each logged.
struct Deadline {
  int64_t startMs;
  int64_t timeoutMs;  // < 0: the block's timeout cannot be waited with
  int64_t tryEnd(int tries) const { return startMs + tries * timeoutMs; }
  int64_t end() const;
  int32_t tryMs() const;  // one try's wait, the one the socket's receive wait is set to
};
Deadline StartDeadline(const platform::Platform& p, const Timeout& timeout);

// The receive wait a connected socket is set to: one timeout, in milliseconds;
// 0 when the block's timeout cannot be waited with.
int32_t TryMs(const Timeout& timeout);

enum class Received {
  kWhole,       // one whole frame, nothing behind it
  kTimedOut,    // nothing came within three timeouts (retry lines logged)
  kWaitFailed,  // the block's timeout cannot be waited with
  kRecvFailed,  // `error` holds the code
  kClosed,      // the gateway closed the connection (logged)
  kShort,       // the frame stopped short (logged)
  kBeyond,      // bytes came behind the frame: the stream is out of step (logged)
  kStale,       // bytes were waiting before the request went out (logged)
};

constexpr std::string_view to_string(Received status) {
  switch (status) {
    case Received::kWhole:
      return "whole";
    case Received::kTimedOut:
      return "timed out";
    case Received::kWaitFailed:
      return "wait failed";
    case Received::kRecvFailed:
      return "receive failed";
    case Received::kClosed:
      return "closed";
    case Received::kShort:
      return "short";
    case Received::kBeyond:
      return "bytes beyond";
    case Received::kStale:
      return "stale";
  }
  return "unknown";
}

struct Reception {
  Received status;
  size_t kept = 0;  // bytes of the frame in the buffer, at most `capacity`
  int error = 0;
};

// Before a request goes out: anything waiting already would be taken for
// its answer, and a closed connection would swallow it. Nothing when the
// stream is in step; otherwise why not (kStale, kClosed logged).
std::optional<Reception> CheckInStep(const platform::Platform& p, int32_t socket);

// Sends every byte by the deadline. On failure `error` is the platform's
// error code.
bool SendAll(const platform::Platform& p, int32_t socket, const uint8_t* data, size_t size,
             const Deadline& deadline, int* error);

// Receives one frame: its 10-byte header, then the body the header
// announces. Bytes of the frame beyond `capacity` are read and dropped;
// a `capacity` above the largest valid answer shows bytes behind one.
Reception ReceiveFrame(const platform::Platform& p, int32_t socket, uint8_t* buffer,
                       size_t capacity, const Deadline& deadline);

// Receives the network-type answer: its header, the text up to its first
// NUL or the length the header announces, and whatever else is waiting
// (no request is outstanding, so it can be no other answer). Bytes beyond
// `capacity` are dropped; a text that stops short is taken as it is.
Reception ReceiveText(const platform::Platform& p, int32_t socket, uint8_t* buffer, size_t capacity,
                      const Deadline& deadline);

}  // namespace brelk::stream
