// Where an AnyNet frame ends in a byte stream: no I/O, only the bytes taken
// so far. The receive feeds it until it says the frame is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brelk::framing {

enum class Progress {
  kNeedMore,  // `size`: bytes still missing, at least
  kWhole,     // `size`: the frame's size, and nothing came behind it
  kBeyond,    // `size`: bytes that came behind the frame
};

constexpr std::string_view to_string(Progress progress) {
  switch (progress) {
    case Progress::kNeedMore:
      return "need more";
    case Progress::kWhole:
      return "whole";
    case Progress::kBeyond:
      return "beyond";
  }
  return "unknown";
}

struct Scan {
  Progress progress;
  size_t size;
  bool operator==(const Scan&) const = default;
};

// What the first `got` bytes of the stream make of one frame: its 10-byte
// header, then the body its length field announces. `bytes` holds at least
// the first min(got, 10) of them.
Scan ScanFrame(const uint8_t* bytes, size_t got);

// The size a frame announces, once its header is in; 0 before.
size_t AnnouncedSize(const uint8_t* bytes, size_t got);

}  // namespace brelk::framing
