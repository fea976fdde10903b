// Byte-level encoding helpers, shared by the command bodies and the frame
// header: AnyNet headers are little-endian, FINS and C-mode data big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brelk {

inline void Put16le(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline uint16_t Get16le(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
inline void Put32le(uint8_t* at, uint32_t value) {
  Put16le(at, static_cast<uint16_t>(value));
  Put16le(at + 2, static_cast<uint16_t>(value >> 16));
}
inline void Put16be(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
inline uint16_t Get16be(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// A text that came from the wire, as a log line may show it: control bytes
// and the backslash become \xNN, so no text can start a line of its own or
// steer a terminal. Cut to fit `size` (at least 1) bytes with its NUL.
inline void ShowWireText(const char* text, size_t length, char* out, size_t size) {
  constexpr char kHex[] = "0123456789abcdef";
  constexpr size_t kEscaped = 4;  // \xNN
  size_t at = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    const bool plain = byte >= 0x20 && byte != 0x7F && byte != '\\';
    if (at + (plain ? 1 : kEscaped) >= size) break;
    if (plain) {
      out[at++] = static_cast<char>(byte);
      continue;
    }
    out[at++] = '\\';
    out[at++] = 'x';
    out[at++] = kHex[byte >> 4];
    out[at++] = kHex[byte & 0xF];
  }
  out[at] = '\0';
}

}  // namespace brelk
