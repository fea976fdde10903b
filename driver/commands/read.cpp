#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "config/config.h"

namespace brelk {

namespace {

using gate::kCmdLinkStats;
using gate::kCmdPlcTime;
using gate::kCmdStatus;
using gate::kLinkStatsElements;

constexpr size_t kFinsDataOffset = 4;  // command code, end code
constexpr size_t kCDataOffset = 2;     // command byte, end code
constexpr uint8_t kCReadClock = 0x1C;  // also the read of memory type 'a'
constexpr uint16_t kCClockWords = 3;
constexpr uint8_t kCReadStatus = 0x10;
constexpr uint8_t kFinsMemoryRead[] = {0x01, 0x01};
constexpr size_t kClockTextSize = 18;  // 17 characters and the NUL
constexpr size_t kClockReadBytes = 6;  // year to second, in either series' order

size_t DataOffset(const Gate& gate) {
  return gate.fins() ? kFinsDataOffset : kCDataOffset;
}

// A block whose answer would not fit the receive area, or a clock text that
// would not fit the host's buffer, is refused before anything is sent.
bool FitsReceiveArea(const platform::Platform& p, const Gate& gate) {
  const IoRecord& io = gate.record;
  if (gate.command) {
    if (gate.commandCode() == kCmdPlcTime && io.count < static_cast<int32_t>(kClockTextSize)) {
      p.log(kLogLevel, msg::kClockBufferTooShort, io.text, io.count);
      return false;
    }
    return true;
  }
  const int64_t elements = gate.wireElements();
  const size_t room =
      (kMaxResponseSize - header::kSize - DataOffset(gate)) / (gate.width() == 8 ? 1 : 2);
  if (elements < 0 || static_cast<size_t>(elements) > room) {
    p.log(kLogLevel, msg::kReadTooLarge, io.count, io.text);
    return false;
  }
  return true;
}

void BuildReadBody(const Gate& gate, AnyNetFrame& frame) {
  uint8_t* body = frame.body();
  const auto elements = static_cast<uint16_t>(gate.wireElements());
  if (gate.command) {
    const uint16_t command = gate.commandCode();
    if (gate.fins()) {
      Put16be(body, command);
      frame.setBodyLength(2);
    } else if (command == kCmdPlcTime) {
      body[0] = kCReadClock;
      Put16be(body + 1, static_cast<uint16_t>(gate.record.info.address));
      Put16be(body + 3, kCClockWords);
      frame.setBodyLength(5);
    } else {
      body[0] = kCReadStatus;
      frame.setBodyLength(1);
    }
    return;
  }
  if (gate.fins()) {
    body[0] = kFinsMemoryRead[0];
    body[1] = kFinsMemoryRead[1];
    body[2] = gate.areaCode();
    Put16be(body + 3, FinsWordAddress(gate.record.info.address, gate.typeLetter()));
    body[5] = 0;  // bit position
    Put16be(body + 6, elements);
    return;  // the preset length 8
  }
  body[0] = gate.areaCode();
  Put16be(body + 1, static_cast<uint16_t>(gate.record.info.address));
  Put16be(body + 3, elements);
  frame.setBodyLength(5);
}

// The data bytes a memory read's answer carries: exactly what it asked for.
size_t MemoryDataSize(const Gate& gate) {
  return static_cast<size_t>(gate.wireElements()) * (gate.width() == 8 ? 1 : 2);
}

// From the driver itself, nothing sent: the gateway's counters as 32-bit
// elements in host order, as many as the block has.
Result ReadLinkStatsGate(const platform::Platform& p, const Gate& gate) {
  if (gate.record.data == nullptr) return Result::kRefused;
  const std::optional<NodeHandle> node = FindNode(p, gate);
  if (!node) return Result::kRefused;
  int32_t values[gate::kLinkStatsElements] = {};
  const size_t count =
      ReadLinkStats(p, *node->entry, values,
                    static_cast<size_t>(std::clamp(gate.record.count, 0, kLinkStatsElements)));
  for (size_t i = 0; i < count; ++i) Put32le(gate.data() + 4 * i, static_cast<uint32_t>(values[i]));
  return Result::kDone;
}

// The entry gates differ only in the one command gate they let through.
uint16_t AllowedCommand(Access access) {
  return access == Access::kSingle ? kCmdPlcTime : kCmdStatus;
}
const char* ReadRefusal(Access access) {
  return access == Access::kSingle ? msg::kNoSingleCommandRead : msg::kNoBlockCommandRead;
}

Result ReadRequest(const platform::Platform& p, const DriverRequest* request, Access access) {
  const std::optional<Gate> gate = MakeGate(p, request, access);
  if (!gate) return Result::kRefused;
  return ReadGate(p, *gate);
}

}  // namespace

Result SingleRead(const platform::Platform& p, DriverRequest* request) {
  return ReadRequest(p, request, Access::kSingle);
}

Result BlockRead(const platform::Platform& p, DriverRequest* request) {
  return ReadRequest(p, request, Access::kBlock);
}

namespace {

// What a read's entry refuses before anything is sent; kDone to go on.
Result RefuseCommandGate(const platform::Platform& p, const Gate& gate) {
  if (gate.command && gate.commandCode() != AllowedCommand(gate.access)) {
    p.log(kLogLevel, ReadRefusal(gate.access), gate.record.text);
    return Result::kRefused;
  }
  return Result::kDone;
}

Result ReadAt(const platform::Platform& p, const Gate& gate, const NodeHandle& node) {
  const Result opened = OpenNode(p, gate, node);
  if (opened != Result::kDone) return opened;

  AnyNetFrame frame;
  BuildHeader(gate.route(), node.timeout, frame);
  BuildReadBody(gate, frame);
  size_t received = 0;
  const Result checked = ExchangeChecked(p, gate, node, frame, &received);
  if (checked != Result::kDone) return checked;
  const size_t offset = header::kSize + DataOffset(gate);
  const size_t available = received > offset ? received - offset : 0;
  // A longer answer is no answer to this request (a copy of a larger
  // read's, say); a shorter one stopped short. Either way the connection
  // cannot be trusted to be in step.
  NodeEntry& entry = *node.entry;
  if (!gate.command && available > MemoryDataSize(gate)) {
    p.log(kLogLevel, msg::kAnswerTooLong, gate.record.text, static_cast<int>(available),
          static_cast<int>(MemoryDataSize(gate)));
    // Out of step, but an answer came through: nothing goes off scan.
    NoteFailure(p, entry, gate.route(), Blame::kNothing, "exchange");
    return Result::kCommFailure;
  }
  const Result decoded = DecodeReadData(p, gate, frame.bytes + offset, available);
  if (decoded == Result::kCommFailure) NoteShortAnswer(entry);
  return decoded;
}

}  // namespace

Result ReadGate(const platform::Platform& p, const Gate& gate) {
  if (gate.command && !gate.single() && gate.commandCode() == kCmdLinkStats) {
    return ReadLinkStatsGate(p, gate);
  }
  if (RefuseCommandGate(p, gate) != Result::kDone) return Result::kRefused;
  return PlcRead(p, gate);
}

Result ReadGateAt(const platform::Platform& p, const Gate& gate,
                  const std::optional<NodeHandle>& node) {
  if (RefuseCommandGate(p, gate) != Result::kDone) return Result::kRefused;
  if (gate.record.data == nullptr || !FitsReceiveArea(p, gate)) return Result::kRefused;
  if (!node) return Result::kRefused;
  return ReadAt(p, gate, *node);
}

Result PlcRead(const platform::Platform& p, const Gate& gate) {
  if (gate.record.data == nullptr) return Result::kRefused;
  if (!FitsReceiveArea(p, gate)) return Result::kRefused;
  const std::optional<NodeHandle> node = FindNode(p, gate);
  if (!node) return Result::kRefused;
  return ReadAt(p, gate, *node);
}

Result DecodeReadData(const platform::Platform& p, const Gate& gate, const uint8_t* d,
                      size_t available) {
  const IoRecord& io = gate.record;
  uint8_t* out = gate.data();
  const int32_t count = io.count < 0 ? 0 : io.count;
  const auto tooShort = [&](size_t needed) {
    if (available >= needed) return false;
    p.log(kLogLevel, msg::kResponseTooShort, io.text, static_cast<int>(available));
    return true;
  };

  const uint16_t command = gate.command ? gate.commandCode() : 0;
  if (command == kCmdPlcTime) {
    if (tooShort(kClockReadBytes)) return Result::kCommFailure;
    // BCD digits print as decimal digits in hexadecimal.
    static constexpr int kOrder[2][kClockReadBytes] = {{0, 1, 2, 3, 4, 5}, {4, 5, 2, 3, 0, 1}};
    const int* o = kOrder[gate.fins() ? 0 : 1];
    char text[kClockTextSize];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x %02x:%02x:%02x", d[o[0]], d[o[1]], d[o[2]],
                  d[o[3]], d[o[4]], d[o[5]]);
    // Never past `count` bytes; the read refuses a buffer under 18 before sending.
    std::memset(out, 0, static_cast<size_t>(count));
    std::memcpy(out, text, std::min(sizeof text, static_cast<size_t>(count)));
    return Result::kDone;
  }
  if (command == kCmdStatus) {
    // FINS: status, mode, then words; C-mode: bytes in the controller's order.
    const auto items = static_cast<size_t>(count);
    if (gate.fins()) {
      if (tooShort(items <= 2 ? items : 2 * items - 2)) return Result::kCommFailure;
      for (size_t i = 0; i < items; ++i) {
        const uint16_t value = i < 2 ? d[i] : Get16be(d + 2 * i - 2);
        Put16le(out + 2 * i, value);
      }
    } else {
      constexpr size_t kCStatusOrder[] = {1, 0, 3, 4};
      const size_t used = std::min<size_t>(items, 4);
      size_t needed = 0;
      for (size_t i = 0; i < used; ++i) needed = std::max(needed, kCStatusOrder[i] + 1);
      if (tooShort(needed)) return Result::kCommFailure;
      for (size_t i = 0; i < used; ++i) Put16le(out + 2 * i, d[kCStatusOrder[i]]);
    }
    return Result::kDone;
  }

  if (gate.single()) {
    switch (gate.width()) {
      case 8:
        if (tooShort(1)) return Result::kCommFailure;
        Put16le(out, 0);
        Put16le(out + 2, d[0]);
        return Result::kDone;
      case 16: {
        if (tooShort(2)) return Result::kCommFailure;
        const uint16_t value = Get16be(d);
        Put16le(out, 0);
        const int32_t bit = io.info.bitNumber;
        const bool bitGate = io.gateType == BRELK_GATE_BIT;
        Put16le(out + 2, !bitGate               ? value
                         : bit >= 0 && bit < 16 ? static_cast<uint16_t>((value >> bit) & 1)
                                                : 0);
        return Result::kDone;
      }
      case 32: {
        if (tooShort(4)) return Result::kCommFailure;
        const uint32_t value = SwapWordBytes(d);
        Put16le(out, static_cast<uint16_t>(value));
        Put16le(out + 2, static_cast<uint16_t>(value >> 16));
        return Result::kDone;
      }
      default:
        return Result::kRefused;
    }
  }
  switch (gate.width()) {
    case 8:
      if (tooShort(static_cast<size_t>(count))) return Result::kCommFailure;
      std::memcpy(out, d, static_cast<size_t>(count));
      return Result::kDone;
    case 16:
      if (tooShort(2 * static_cast<size_t>(count))) return Result::kCommFailure;
      for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        Put16le(out + 2 * i, Get16be(d + 2 * i));
      }
      return Result::kDone;
    default:
      return count == 0 ? Result::kDone : Result::kRefused;
  }
}

}  // namespace brelk
