// What every request shares around the body it builds: the host's record
// made a Gate, the node found and made ready, the frame exchanged and
// checked, the result for the host; and between the controller's
// representation and the host's, what reads and writes both convert: word
// addresses, 32-bit values, the clock.
#include <cstring>
#include <ctime>

#include "base/bytes.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "config/config.h"

namespace brelk {

namespace {

bool KnownWidth(int32_t width) {
  return width == 8 || width == 16 || width == 32;
}

}  // namespace

Route Gate::route() const {
  return {fins() ? FrameType::kFins : FrameType::kCMode,
          static_cast<uint8_t>(static_cast<uint32_t>(record.info.areaWord) >> 16),
          static_cast<uint8_t>(record.info.node)};
}

std::optional<Gate> MakeGate(const platform::Platform& p, const DriverRequest* request,
                             Access access) {
  if (request->privateBlock == nullptr || request->payload == nullptr) return std::nullopt;
  const IoRecord& record = *static_cast<const IoRecord*>(request->payload);
  const char* text = record.text;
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
  if (access == Access::kSingle && record.gateType == BRELK_GATE_BIT && !command &&
      (bit < 0 || bit > 15)) {
    p.log(kLogLevel, msg::kBitNumberNotServed, text, bit);
    return std::nullopt;
  }
  return Gate{request->privateBlock, record, access, *series, command};
}

std::optional<NodeHandle> FindNode(const platform::Platform& p, const Gate& gate) {
  DriverPrivate& block = *gate.block;
  const int index = KeyToIndex(gate.record.text[address::kPosKey]);
  // A block ColdStart never loaded has no node of ours.
  if (index < 0 || !AcceptNode(p, block.nodes[index], index)) return std::nullopt;
  return NodeHandle{&block, &block.nodes[index], index, NodeTimeout(block, index)};
}

Result OpenNode(const platform::Platform& p, const Gate& gate, const NodeHandle& node) {
  const Route route = gate.route();
  // The second exchange of a request was admitted with its first.
  if (gate.exchanges != Exchanges::kSecondOfTwo &&
      AdmitRequest(p, *node.block, node.index, route) != Result::kDone) {
    return Result::kCommFailure;
  }
  if (PrepareNode(p, *node.block, node.index) != Result::kDone) {
    NoteFailure(p, *node.entry, route, Blame::kGateway, "connection");
    return Result::kCommFailure;
  }
  return Result::kDone;
}

Result ExchangeChecked(const platform::Platform& p, const Gate& gate, const NodeHandle& handle,
                       AnyNetFrame& frame, size_t* received) {
  NodeEntry& node = *handle.entry;
  // The response overwrites the frame: keep what the check compares.
  const Route route = gate.route();
  const uint16_t command = gate.fins() ? Get16be(frame.body()) : frame.body()[0];
  const Sent sent{route.type, command, frame.bytes[header::kDestNode]};
  const int64_t startUs = p.monotonicUs(p.context);
  const Blame failed = Exchange(p, node.socket, frame, handle.timeout, received);
  if (failed != Blame::kNothing) {
    NoteFailure(p, node, route, failed, "exchange");
    return Result::kCommFailure;
  }
  const int64_t answeredUs = p.monotonicUs(p.context);
  node.failed = 0;
  const Verdict checked = CheckResponse(p, frame, *received, sent, gate.record.text);
  // A good first answer of two is not the request's answer yet.
  if (checked.result != Result::kDone || gate.exchanges != Exchanges::kFirstOfTwo) {
    NoteAnswer(p, node, route, checked.result, checked.blame, answeredUs - startUs, answeredUs);
  }
  return checked.result;
}

// ---- conversions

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

bool EncodeClock(const platform::Platform& p, uint8_t* destination, gate::Series series) {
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
  std::memcpy(destination, series == gate::Series::kFins ? fins : cMode, kClockWriteBytes);
  return true;
}

}  // namespace brelk
