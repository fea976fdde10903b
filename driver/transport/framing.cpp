/*
 * Finds where an AnyNet frame ends among the bytes received so far: the header size plus the
 * header's little-endian body length. With a 10-byte header announcing 4 and 12 bytes in, 2 more
 * are needed.
 */
#include "transport/framing.h"

#include "base/bytes.h"
#include "transport/transport.h"

namespace brelk::framing {

size_t AnnouncedSize(const uint8_t* bytes, size_t got) {
  if (got < header::kSize) return 0;
  return header::kSize + Get16le(bytes + header::kBodyLength);
}

Scan ScanFrame(const uint8_t* bytes, size_t got) {
  if (got < header::kSize) return {Progress::kNeedMore, header::kSize - got};
  const size_t total = AnnouncedSize(bytes, got);
  if (got < total) return {Progress::kNeedMore, total - got};
  if (got > total) return {Progress::kBeyond, got - total};
  return {Progress::kWhole, total};
}

}  // namespace brelk::framing
