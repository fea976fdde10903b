// Between the controller's representation and the host's: word addresses,
// 32-bit values, the clock. Shared by reads and writes.
#include <cstring>
#include <ctime>

#include "commands/commands.h"

namespace brelk {

using gate::Series;

uint16_t FinsWordAddress(int32_t address, char letter) {
  // Areas that share a FINS area code with another, told apart by an offset.
  struct Offset {
    char letter;
    uint16_t offset;
  };
  static constexpr Offset kOffsets[] = {{'A', 0x0B00}, {'G', 0x0A00}, {'C', 0x0800}, {'c', 0x0800}};
  uint32_t sum = static_cast<uint32_t>(address);
  for (const Offset& o : kOffsets) {
    if (o.letter == letter) sum += o.offset;
  }
  return static_cast<uint16_t>(sum);
}

uint32_t SwapWordBytes(const uint8_t bytes[4]) {
  return static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[0]) << 8 |
         static_cast<uint32_t>(bytes[3]) << 16 | static_cast<uint32_t>(bytes[2]) << 24;
}

bool EncodeClock(const platform::Platform& p, uint8_t* destination, Series series) {
  std::tm now{};
  if (!p.localTime(p.context, 0, &now)) return false;
  const auto bcd = [](int value) {
    value %= 100;
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
  };
  const uint8_t year = bcd(now.tm_year + 1900), month = bcd(now.tm_mon + 1), day = bcd(now.tm_mday),
                hour = bcd(now.tm_hour), minute = bcd(now.tm_min), second = bcd(now.tm_sec),
                weekday = bcd(now.tm_wday);
  const uint8_t fins[kClockWriteBytes] = {year, month, day, hour, minute, second, weekday};
  const uint8_t cMode[kClockWriteBytes] = {minute, second, day, hour, year, month, weekday};
  std::memcpy(destination, series == Series::kFins ? fins : cMode, kClockWriteBytes);
  return true;
}

}  // namespace brelk
