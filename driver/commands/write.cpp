#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "config/config.h"

namespace brelk {

namespace {

using namespace gate;

constexpr uint8_t kFinsMemoryWrite[] = {0x01, 0x02};
constexpr uint8_t kCModeChange = 0x11;
constexpr uint8_t kCStopMode = 0x01;
constexpr uint8_t kCWriteClock = 0x2D;
constexpr size_t kConversionSize = 2048;
constexpr size_t kFinsWriteHead = 8;  // 01 02 area address bit count
constexpr size_t kCWriteHead = 3;     // code address

int32_t ElementBytes(const Gate& gate) {
  return gate.width() / 8;
}

// The largest block the body (and the conversion buffer) can carry.
bool FitsWrite(const platform::Platform& p, const Gate& gate) {
  if (gate.command) return true;
  const size_t head = gate.fins() ? kFinsWriteHead : kCWriteHead;
  const size_t room = std::min(kMaxBodySize - head, kConversionSize);
  const int64_t bytes = gate.elements() * ElementBytes(gate);
  if (bytes < 0 || static_cast<uint64_t>(bytes) > room) {
    p.log(kLogLevel, msg::kWriteTooLarge, gate.record.count, gate.record.text);
    return false;
  }
  return true;
}

// Reads the controller word through the read path, on a gate of its own
// whose buffer is ours, and folds the host's bit into it.
Result ComputeBitWord(const platform::Platform& p, const Gate& gate,
                      const std::optional<NodeHandle>& node, uint8_t* value) {
  uint8_t current[4] = {};
  Gate word = gate;
  word.access = Access::kSingle;
  word.record.info.bitNumber = -1;
  word.record.gateType = 0;
  word.record.count = 1;
  word.record.data = current;
  word.exchanges = Exchanges::kFirstOfTwo;
  // The read a single read would make: a command gate is refused here
  // before any frame goes out, never sent as if it were a word.
  if (ReadGateAt(p, word, node) != Result::kDone) return Result::kRefused;

  const int32_t bitNumber = gate.record.info.bitNumber;
  const auto mask = static_cast<uint16_t>(bitNumber >= 0 && bitNumber < 16 ? 1u << bitNumber : 0);
  const uint16_t was = Get16le(current + 2);
  const uint16_t now =
      value[1] == 1 ? static_cast<uint16_t>(was | mask) : static_cast<uint16_t>(was & ~mask);
  Put16be(value, now);
  return Result::kDone;
}

Result BuildCommandBody(const platform::Platform& p, const Gate& gate, const uint8_t* value,
                        AnyNetFrame& frame) {
  uint8_t* body = frame.body();
  const uint16_t command = gate.commandCode();
  if (gate.fins()) {
    Put16be(body, command);
    switch (command) {
      case kCmdRun:
        body[2] = 0x00;  // program number
        body[3] = 0x00;
        body[4] = value[1];
        frame.setBodyLength(5);
        return Result::kDone;
      case kCmdErrorClear:
        body[2] = value[0];
        body[3] = value[1];
        frame.setBodyLength(4);
        return Result::kDone;
      case kCmdTimeSync:
        if (!EncodeClock(p, body + 2, gate.series)) break;
        frame.setBodyLength(2 + kClockWriteBytes);
        return Result::kDone;
      default:
        frame.setBodyLength(2);
        return Result::kDone;
    }
  } else {
    switch (command) {
      case kCmdRun:
        body[0] = kCModeChange;
        body[1] = value[1];
        frame.setBodyLength(2);
        return Result::kDone;
      case kCmdStop:
        body[0] = kCModeChange;
        body[1] = kCStopMode;
        frame.setBodyLength(2);
        return Result::kDone;
      case kCmdTimeSync:
        body[0] = kCWriteClock;
        if (!EncodeClock(p, body + 1, gate.series)) break;
        return Result::kDone;  // the preset length 8
      default:
        p.log(kLogLevel, msg::kCommandNotSupported, gate.record.text);
        return Result::kRefused;
    }
  }
  p.log(kLogLevel, msg::kNoLocalTime);
  return Result::kRefused;
}

void BuildMemoryBody(const Gate& gate, const uint8_t* value, AnyNetFrame& frame) {
  uint8_t* body = frame.body();
  const auto dataLength = static_cast<size_t>(gate.elements() * ElementBytes(gate));
  const uint8_t area = gate.areaCode();
  if (gate.fins()) {
    body[0] = kFinsMemoryWrite[0];
    body[1] = kFinsMemoryWrite[1];
    body[2] = area;
    Put16be(body + 3, FinsWordAddress(gate.record.info.address, gate.typeLetter()));
    body[5] = 0;  // bit position
    Put16be(body + 6, static_cast<uint16_t>(gate.wireElements()));
    std::memcpy(body + kFinsWriteHead, value, dataLength);
    frame.setBodyLength(static_cast<uint16_t>(kFinsWriteHead + dataLength));
    return;
  }
  body[0] = static_cast<uint8_t>(area + 1);
  Put16be(body + 1, static_cast<uint16_t>(gate.record.info.address));
  std::memcpy(body + kCWriteHead, value, dataLength);
  frame.setBodyLength(static_cast<uint16_t>(kCWriteHead + dataLength));
}

// FINS and C-mode carry no authentication: a node line's `readonly` and
// `nocontrol` are the plant's guard against a host writing where it must
// not. Checked before anything is sent, the bit write's read included.
bool WriteAllowed(const platform::Platform& p, const Gate& gate, const NodeEntry& node) {
  const NodeOptions& options = RecordOf(node).options;
  if (options.readOnly) {
    p.log(kLogLevel, msg::kWriteReadOnly, node.hostName, gate.record.text);
    return false;
  }
  const uint16_t command = gate.command ? gate.commandCode() : 0;
  if (options.noControl &&
      (command == kCmdRun || command == kCmdStop || command == kCmdErrorClear)) {
    p.log(kLogLevel, msg::kWriteNoControl, node.hostName, gate.record.text);
    return false;
  }
  return true;
}

// A write needs the host's buffer; the read path refuses its absence itself.
std::optional<Gate> MakeWriteGate(const platform::Platform& p, const DriverRequest* request,
                                  Access access) {
  std::optional<Gate> gate = MakeGate(p, request, access);
  if (gate && gate->record.data == nullptr) return std::nullopt;
  return gate;
}

}  // namespace

Result PlcWrite(const platform::Platform& p, const Gate& gate, uint8_t* value) {
  if (gate.command && gate.commandCode() == kCmdLinkStats) {
    p.log(kLogLevel, msg::kLinkStatsNotWritten, gate.record.text);
    return Result::kRefused;
  }
  const std::optional<NodeHandle> node = FindNode(p, gate);
  if (node && !WriteAllowed(p, gate, *node->entry)) return Result::kRefused;
  // The word is read first: its read opens the node when it needs opening,
  // and the write then goes out on that connection, not on another one.
  Gate write = gate;
  if (gate.single() && gate.record.gateType == BRELK_GATE_BIT) {
    if (ComputeBitWord(p, gate, node, value) != Result::kDone) return Result::kRefused;
    write.exchanges = Exchanges::kSecondOfTwo;
  }
  if (!node) return Result::kRefused;
  const Result opened = OpenNode(p, write, *node);
  if (opened != Result::kDone) return opened;

  AnyNetFrame frame;
  BuildHeader(gate.route(), node->timeout, frame);
  if (gate.command) {
    const Result built = BuildCommandBody(p, gate, value, frame);
    if (built != Result::kDone) return built;
  } else {
    BuildMemoryBody(gate, value, frame);
  }
  size_t received = 0;
  return ExchangeChecked(p, write, *node, frame, &received);
}

Result SingleWrite(const platform::Platform& p, DriverRequest* request) {
  const std::optional<Gate> gate = MakeWriteGate(p, request, Access::kSingle);
  if (!gate) return Result::kRefused;
  // The bit goes into one 16-bit word: folded into a byte or a double word
  // it would write the word's bytes where they do not belong.
  if (gate->record.gateType == BRELK_GATE_BIT && !gate->command && gate->width() != 16) {
    p.log(kLogLevel, msg::kBitGateWidth, gate->record.text, gate->width());
    return Result::kRefused;
  }
  const uint8_t* data = gate->data();
  uint8_t value[4] = {};
  switch (gate->width()) {
    case 8:
      value[0] = data[2];
      break;
    case 32:
      // Low word to the lower address, each word high byte first.
      value[0] = data[1];
      value[1] = data[0];
      value[2] = data[3];
      value[3] = data[2];
      break;
    default:
      Put16be(value, Get16le(data + 2));
      break;
  }
  return PlcWrite(p, *gate, value);
}

Result BlockWrite(const platform::Platform& p, DriverRequest* request) {
  const std::optional<Gate> gate = MakeWriteGate(p, request, Access::kBlock);
  if (!gate || !FitsWrite(p, *gate)) return Result::kRefused;
  const uint8_t* data = gate->data();
  uint8_t converted[kConversionSize];
  const size_t count = gate->elements() < 0 ? 0 : static_cast<size_t>(gate->elements());
  const size_t bytes = gate->command ? std::min(count * 2, kConversionSize)
                                     : count * static_cast<size_t>(ElementBytes(*gate));
  std::memcpy(converted, data, bytes);
  if (gate->width() == 16) {
    for (size_t i = 0; i + 1 < bytes; i += 2) Put16be(converted + i, Get16le(data + i));
  }
  return PlcWrite(p, *gate, converted);
}

}  // namespace brelk
