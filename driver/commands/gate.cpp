/*
 * Turns a host read or write request into a Gate, copying the host's record into it. A request is
 * refused when its gate text has no known series letter, when its width is not 8, 16 or 32, or
 * when a single bit gate names a bit outside 0 to 15; each of these refusals is logged.
 */
#include <cstring>

#include "base/bytes.h"
#include "base/log.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "config/config.h"

namespace brelk {

namespace {

bool KnownWidth(int32_t width) {
  return width == 8 || width == 16 || width == 32;
}

}  // namespace

// The network is bits 16 to 23 of the area word; for example, area word 0x00030182 gives network
// 3, while areaCode() takes its low byte 0x82.
Route Gate::route() const {
  return {fins() ? FrameType::kFins : FrameType::kCMode,
          static_cast<uint8_t>(static_cast<uint32_t>(record.info.areaWord) >> 16),
          static_cast<uint8_t>(record.info.node)};
}

std::optional<Gate> MakeGate(const platform::Platform& p, const DriverRequest* request,
                             Access access) {
  // A missing block, payload or short text returns nothing and is not logged.
  if (request->privateBlock == nullptr || request->payload == nullptr) return std::nullopt;
  const IoRecord& record = *static_cast<const IoRecord*>(request->payload);
  const char* text = record.text;
  // The text must reach position 8, the type letter, so it needs at least 9 characters.
  if (text == nullptr || std::strlen(text) <= gate::kPosType) return std::nullopt;
  const std::optional<gate::Series> series = gate::SeriesOf(text[gate::kPosSeries]);
  if (!series) {
    p.log(kLogLevel, msg::kNoSeries, text);
    return std::nullopt;
  }
  // The width decides how many bytes move between frame and host buffer.
  if (!KnownWidth(record.info.width)) {
    p.log(kLogLevel, msg::kWidthNotServed, text, record.info.width);
    return std::nullopt;
  }
  const bool command = text[gate::kPosType] == gate::kCommandMark;
  // Outside a word's 16 bits a read would give 0 and a write change nothing,
  // both reported as done.
  const int32_t bit = record.info.bitNumber;
  // Command gates and block access skip the bit check.
  if (access == Access::kSingle && record.gateType == BRELK_GATE_BIT && !command &&
      (bit < 0 || bit > 15)) {
    p.log(kLogLevel, msg::kBitNumberNotServed, text, bit);
    return std::nullopt;
  }
  return Gate{request->privateBlock, record, access, *series, command};
}

}  // namespace brelk
