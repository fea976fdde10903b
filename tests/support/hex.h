// Byte fixtures written as hex pairs: Hex("00 0a ff"). Header-only, so the
// simulator's tests, which link no driver code, use it too.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelk::test {

inline std::vector<uint8_t> Hex(std::string_view text) {
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const int high = nibble(text[at]);
    const int low = at + 1 < text.size() ? nibble(text[at + 1]) : -1;
    // A typo in a fixture must not pass as some other byte.
    if (high < 0 || low < 0) throw std::invalid_argument("not hex: " + std::string(text));
    out.push_back(static_cast<uint8_t>(high << 4 | low));
    at += 2;
  }
  return out;
}

}  // namespace brelk::test
