// Whole frames over a byte stream, shared by the exchange and the
// network-type query. Internal to the transport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brelk/brelk.h"
#include "platform/platform.h"

namespace brelk::stream {

// Sends every byte, waiting for room within three timeouts. On failure
// `error` is the platform's error code.
bool SendAll(const platform::Platform& p, int32_t socket, const uint8_t* data, size_t size,
             const DriverPrivate& block, int* error);

enum class Received {
  kWhole,       // one whole frame, nothing behind it
  kTimedOut,    // nothing came within three timeouts (retry lines logged)
  kWaitFailed,  // the wait itself failed
  kRecvFailed,  // `error` holds the code
  kClosed,      // the gateway closed the connection (logged)
  kShort,       // the frame stopped short (logged)
  kBeyond,      // bytes came behind the frame: the stream is out of step (logged)
  kStale,       // the first bytes came before the request went out (logged)
};

struct Reception {
  Received status;
  size_t kept = 0;  // bytes of the frame in the buffer, at most `capacity`
  int error = 0;
};

// Receives one frame: its 10-byte header, then the body the header
// announces. Bytes of the frame beyond `capacity` are read and dropped.
// `sentUs`, on the platform's clock, is when the request went out.
Reception ReceiveFrame(const platform::Platform& p, int32_t socket, uint8_t* buffer,
                       size_t capacity, const DriverPrivate& block, int64_t sentUs);

// When a request goes out, for telling its answer from bytes that came
// before it: from the platform's clock, or a probe of what is waiting.
// False (logged) when bytes from before are waiting already.
bool StartRequest(const platform::Platform& p, int32_t socket, int64_t* sentUs);

}  // namespace brelk::stream
