// Byte-level encoding helpers: every wire field goes through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anynet_sim::detail {

// Low byte first, e.g. {0x34, 0x12} gives 0x1234; the caller must supply two readable bytes.
inline uint16_t Get16le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint16_t Get16be(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline void Put16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put16be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v & 0xFF);
}

// High half first through Put16be, so 0x01020304 becomes 01 02 03 04; Put32le below writes the
// halves in the opposite order.
inline void Put32be(uint8_t* p, uint32_t v) {
  Put16be(p, static_cast<uint16_t>(v >> 16));
  Put16be(p + 2, static_cast<uint16_t>(v & 0xFFFF));
}
inline void Put32le(uint8_t* p, uint32_t v) {
  Put16le(p, static_cast<uint16_t>(v & 0xFFFF));
  Put16le(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void Append8(std::vector<uint8_t>& out, uint8_t v) {
  out.push_back(v);
}
inline void Append16be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Keeps only the last two decimal digits: 7 gives 0x07 and 2024 gives 0x24, so values above 99
// silently lose their hundreds.
inline uint8_t ToBcd(unsigned v) {
  return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10));
}

// Returns false for a nibble above 9.
inline bool FromBcd(uint8_t b, unsigned& v) {
  const unsigned hi = b >> 4;
  const unsigned lo = b & 0x0F;
  // 0x1A is rejected because its low nibble is 10; on false, v is left as it was.
  if (hi > 9 || lo > 9) return false;
  v = hi * 10 + lo;
  return true;
}

}  // namespace anynet_sim::detail
