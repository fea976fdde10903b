/*
 * Decides whether the buffered start of a byte stream holds one whole request frame. It reads the
 * little-endian type at offset 0 and, for FINS and C-mode frames, the little-endian body length at
 * offset 8. It then reports the frame's size, how many bytes are still missing, or why the header
 * is malformed.
 */
#include "anynet_sim/frame.h"

#include "bytes.h"

namespace anynet_sim {

FrameCheck CheckFrame(std::span<const uint8_t> buffered) {
  if (buffered.size() < kHeaderSize) {
    return {FrameStatus::kNeedMore, kHeaderSize - buffered.size()};
  }
  const uint16_t type = detail::Get16le(&buffered[0]);
  size_t total = kHeaderSize;
  switch (static_cast<FrameType>(type)) {
    // A network-type query is only a header, whatever its length field holds.
    case FrameType::kNetworkQuery:
      break;
    case FrameType::kFins:
    case FrameType::kCMode: {
      const size_t body = detail::Get16le(&buffered[8]);
      if (body > kMaxRequestBody) {
        return {FrameStatus::kMalformed, 0, "body length above 2050"};
      }
      total += body;
      break;
    }
    default:
      return {FrameStatus::kMalformed, 0, "unknown frame type"};
  }
  if (buffered.size() < total) return {FrameStatus::kNeedMore, total - buffered.size()};
  return {FrameStatus::kComplete, total};
}

}  // namespace anynet_sim
