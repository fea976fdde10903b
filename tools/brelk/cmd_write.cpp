// brelk write: values laid out in the host's buffer as the driver takes
// them, and refused before anything is sent when they cannot land as given.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gate_facts.h"
#include "tools/brelk/commands.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;

// A write value: decimal (also negative) or 0x hexadecimal, never octal;
// nullopt when it is no number or does not fit 32 bits.
std::optional<int64_t> ParseValue(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool negative = !hex && !text.empty() && text[0] == '-';
  char* end = nullptr;
  errno = 0;
  const int64_t value = hex ? static_cast<int64_t>(std::strtoull(text.c_str() + 2, &end, 16))
                            : std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  if ((negative && value < INT32_MIN) || value > UINT32_MAX) return std::nullopt;
  return value;
}

// Status and clock gates answer their read whatever is written, and the
// driver would report that read as the write.
bool ReadOnlyCommand(const adr::CommandGate& command) {
  return command.code == adr::kCmdStatus || command.code == adr::kCmdPlcTime;
}

// How wide the memory area of a gate text is; 0 when the tables know no such area.
int AreaWidth(std::string_view gate) {
  if (gate.size() <= static_cast<size_t>(adr::kPosType)) return 0;
  const char letter = gate[adr::kPosType];
  const auto find = [letter](const auto& types) {
    for (const adr::MemoryType& type : types) {
      if (type.letter == letter) return static_cast<int>(type.width);
    }
    return 0;
  };
  switch (adr::SeriesOf(gate[adr::kPosSeries]).value_or(adr::Series::kFins)) {
    case adr::Series::kFins:
      return find(adr::kFinsMemoryTypes);
    case adr::Series::kC:
      return find(adr::kCMemoryTypes);
  }
  return 0;
}

// What one written value may be. Unsigned as reads print it, or negative
// down to the signed minimum, which lands as its two's complement; a bit
// and RUN's mode byte (the driver sends no more of the value) unsigned only.
struct ValueRange {
  int64_t bottom;
  int64_t top;
  std::string says;
};

ValueRange RangeOf(const std::string& gate, const GateSetup& s, const AddressInfo& info,
                   bool dwords) {
  const adr::CommandGate* command = FindCommandGate(gate);
  if (command != nullptr && command->code == adr::kCmdRun) {
    return {0, 255, "RUN's mode byte is 0 to 255"};
  }
  if (command == nullptr && !s.block && s.gateType == BRELK_GATE_BIT) {
    return {0, 1, "a bit gate takes 0 or 1"};
  }
  const int bits = dwords ? 32 : std::clamp<int>(info.width, 8, 32);  // no shift past 63
  const int64_t top = (int64_t{1} << bits) - 1;
  const int64_t bottom = -(int64_t{1} << (bits - 1));
  return {bottom, top,
          (bits == 8 ? "an " : "a ") + std::to_string(bits) + "-bit value is 0 to " +
              std::to_string(top) + ", or " + std::to_string(bottom) +
              " to -1 as its two's complement"};
}

// Why the values cannot be written as they are, or empty.
std::string ValueRefusal(const std::string& gate, const GateSetup& s, const AddressInfo& info,
                         bool dwords, const std::vector<int64_t>& values,
                         const std::vector<std::string>& texts) {
  if (dwords && AreaWidth(gate) == 8) {
    return gate + " is byte-wide: 32-bit values need a word area";
  }
  const ValueRange range = RangeOf(gate, s, info, dwords);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] < range.bottom || values[i] > range.top) {
      return texts[i] + " does not fit " + gate + ": " + range.says;
    }
  }
  return {};
}

// The host's buffer for the values, laid out as the driver takes it from a
// host: little-endian words, a single value in the second word, a byte
// block one byte an element; 32-bit elements two words each, low word first.
std::vector<unsigned char> WriteBuffer(const GateSetup& s, const AddressInfo& info, bool dwords,
                                       const std::vector<int64_t>& values) {
  std::vector<unsigned char> data(BufferSize(s) + values.size() * 4, 0);
  const auto putWord = [&data](size_t word, uint32_t value) {
    data[2 * word] = static_cast<unsigned char>(value);
    data[2 * word + 1] = static_cast<unsigned char>(value >> 8);
  };
  for (size_t i = 0; i < values.size(); ++i) {
    const auto u = static_cast<uint32_t>(values[i]);
    if (dwords) {
      const size_t first = s.block ? 2 * i : 0;
      putWord(first, u & 0xFFFF);
      putWord(first + 1, u >> 16);
    } else if (!s.block) {
      putWord(1, u);
    } else if (info.width == 8) {
      data[i] = static_cast<unsigned char>(u);
    } else {
      putWord(i, u);
    }
  }
  return data;
}

}  // namespace

void DefineWrite(CLI::App& command, Options& o) {
  const CLI::Validator number(
      [](const std::string& text) {
        return ParseValue(text) ? std::string()
                                : "is not a 32-bit number (decimal or 0x hexadecimal)";
      },
      "", "value");
  command.add_option("GATE", o.target, "Gate address text")->required()->type_name("");
  command
      .add_option("VALUE", o.values,
                  "Values: decimal or 0x hexadecimal, that fit the gate; several make a block")
      ->required()
      ->type_name("")
      ->check(number);
  AddGateOptions(command, o, false);
  AddStartOptions(command, o, true);
  command.footer(
      "Each value must fit its gate: 0 to 255 on a byte-wide area and for RUN's mode byte,\n"
      "0 to 65535 on a word, 0 to 4294967295 with --type dword, 0 or 1 on a bit gate. Other\n"
      "than for a bit or RUN, a negative value down to -128, -32768 or -2147483648 is written\n"
      "as its two's complement; reads print it unsigned (-1 written to a word reads 65535).\n"
      "Several values with --type dword make a block of 32-bit elements, two words each, the\n"
      "low word first. PLC_STATUS, PLC_MODE, PLC_TIME and the other status gates only read.\n"
      "A value that does not fit or a gate that only reads is a usage error (exit status 2)\n"
      "and nothing is written.\n\n"
      "Example:\n  brelk write 1F001005D00100 1 2 3 4 --dir /etc/brelk");
}

int Write(KelMainFn kelMain, const Options& o) {
  const std::string& gate = o.target;
  if (const adr::CommandGate* command = FindCommandGate(gate);
      command != nullptr && ReadOnlyCommand(*command)) {
    std::fprintf(stderr,
                 "brelk: %s cannot be written: %.*s only reads the controller; the command "
                 "gates that write are RUN, STOP, ERROR_CLEAR and TIME_SYNC\n"
                 "(see brelk write --help)\n",
                 gate.c_str(), static_cast<int>(command->name.size()), command->name.data());
    return kExitUsage;
  }
  std::vector<int64_t> values;
  for (const std::string& text : o.values) values.push_back(ParseValue(text).value_or(0));
  GateSetup s = InferGate(gate, o.gate, values.size());
  if (!s.block && values.size() > 1) {
    std::fprintf(stderr,
                 "brelk: %s takes one value as it is set up (a single gate), not %zu\n"
                 "(see brelk write --help)\n",
                 gate.c_str(), values.size());
    return kExitUsage;
  }
  const bool dwords = s.gateType == BRELK_GATE_DWORD && !IsCommandGate(gate);
  // The block parser keeps 16-bit elements: a 32-bit one takes two words.
  if (dwords && s.block) s.count = static_cast<int32_t>(2 * values.size());

  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  const Parsed parsed = ParseGate(session, gate, s);
  if (!parsed.ok) {
    std::printf("%s refused by the parser: %s\n", gate.c_str(), parsed.reason.c_str());
    return kExitFailed;
  }
  if (const std::string refusal = ValueRefusal(gate, s, parsed.info, dwords, values, o.values);
      !refusal.empty()) {
    std::fprintf(stderr, "brelk: %s\n(see brelk write --help)\n", refusal.c_str());
    return kExitUsage;
  }
  std::vector<unsigned char> data = WriteBuffer(s, parsed.info, dwords, values);
  IoRecord io = MakeIo(gate, s, parsed.info, data.data());
  const int32_t rc = session.Call(s.block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, &io);
  if (rc != BRELK_OK) {
    std::printf("%s write failed (%" PRId32 ")\n", gate.c_str(), rc);
    return kExitFailed;
  }
  std::printf("%s written: %zu value%s\n", gate.c_str(), values.size(),
              values.size() == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace brelk::tool
