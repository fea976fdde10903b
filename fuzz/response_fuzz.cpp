// Answers of any shape and size: the check and the decoders must never read
// a byte that was not received, nor write past the host's buffer.
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/support/fake_platform.h"

// Input is one byte choosing the gate case, modulo the number of cases, followed by the answer as
// received; the three seeds pick cases 0, 1 and 2.
std::vector<std::string> FuzzSeeds() {
  return {
      std::string("\x00\x00\x00\x00\x01\x05\x00\x00\x0a\x00\x08\x00\x01\x01\x00\x00\x12\x34", 18),
      std::string("\x01\x00\x00\x01\x05\x00\x00\x0a\x00\x06\x00\x0a\x00\x12\x34\x56\x78", 17),
      std::string("\x02\x00\x00\x01\x05\x00\x00\x0a\x00\x0b\x00\x07\x01\x00\x00\x24\x03\x15\x10\x30"
                  "\x45\x05",
                  22)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static brelk::test::FakePlatform fake;
  const brelk::platform::Platform& p = fake.platform();
  struct Case {
    const char* text;
    AddressInfo info;
    int32_t gateType, count, code;
  };
  static const Case gates[] = {
      {"1F001005D00100", {5, 0x82, 100, -1, 16}, 0, 1, 5},
      {"1C001005D00100", {5, 0x0A, 100, -1, 16}, 0, 3, 6},
      {"1F001005!PLC_TIME", {5, 0x0701, 18, -1, 16}, 7, 18, 5},
      {"1C001005!PLC_TIME", {5, 0x0701, 18, -1, 16}, 7, 18, 5},
      {"1F001005!PLC_STATUS", {5, 0x0601, 0, -1, 16}, 0, 4, 6},
      {"1C001005!PLC_STATUS", {5, 0x0601, 0, -1, 16}, 0, 4, 6},
      {"1F001005x00100", {5, 0x03, 100, -1, 8}, 0, 5, 6},
      {"1F001005D00100", {5, 0x82, 100, -1, 32}, 3, 1, 5},
      {"1F001005D0010015", {5, 0x82, 100, 15, 16}, 6, 1, 5},
  };
  const Case& gate = gates[data[0] % (sizeof gates / sizeof gates[0])];
  // Input longer than kMaxResponseSize is cut to that length, and the cut length is what the check
  // and decoder are told was received.
  const size_t received = size - 1 < brelk::kMaxResponseSize ? size - 1 : brelk::kMaxResponseSize;
  // Exactly the received bytes, so reading one more is caught.
  std::vector<uint8_t> answer(data + 1, data + 1 + received);
  brelk::AnyNetFrame frame;
  std::memset(frame.bytes, 0, sizeof frame.bytes);
  if (!answer.empty()) std::memcpy(frame.bytes, answer.data(), answer.size());
  const char series = gate.text[1];
  // The check compares the answer against this: FINS or C-mode from the series letter at index 1,
  // with command 0x0101 for FINS and 0x0A for C-mode.
  const brelk::Sent sent{series == 'F' ? brelk::FrameType::kFins : brelk::FrameType::kCMode,
                         static_cast<uint16_t>(series == 'F' ? 0x0101 : 0x0A), 5};
  // Decoders run only on answers the check accepts as done.
  if (brelk::CheckResponse(p, frame, received, sent, gate.text).result == brelk::Result::kDone) {
    // Data begins after the header plus 4 bytes (FINS) or 2 (C-mode); when the answer is no longer
    // than that, the decoder gets length 0.
    const size_t offset = brelk::header::kSize + (series == 'F' ? 4 : 2);
    const size_t available = received > offset ? received - offset : 0;
    // Four bytes per counted item, never under 4: count 18 gives 72 bytes.
    std::vector<uint8_t> host(
        static_cast<size_t>(gate.count) * 4 < 4 ? 4 : static_cast<size_t>(gate.count) * 4);
    IoRecord io{};
    io.text = gate.text;
    io.info = gate.info;
    io.gateType = gate.gateType;
    io.count = gate.count;
    io.data = host.data();
    // Cases whose code equals BRELK_SINGLE_READ decode as single access, all others as block.
    const bool single = gate.code == BRELK_SINGLE_READ;
    const brelk::Gate decoded{nullptr, io, single ? brelk::Access::kSingle : brelk::Access::kBlock,
                              *brelk::gate::SeriesOf(series), gate.text[8] == '!'};
    brelk::DecodeReadData(p, decoded, answer.data() + (available ? offset : 0), available);
  }
  // Cleared on each run so the static fake's log does not grow across inputs.
  fake.log.clear();
  return 0;
}
