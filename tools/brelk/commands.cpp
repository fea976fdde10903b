#include "tools/brelk/commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/gate_facts.h"
#include "base/messages.h"
#include "base/node_words.h"
#include "tools/brelk/cp437.h"
#include "tools/brelk/json.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;

constexpr int32_t kClockTextCount = 32;  // a string gate as a host sets one up

bool IsCommandGate(std::string_view gate) {
  return gate.size() > static_cast<size_t>(adr::kPosType) &&
         gate[adr::kPosType] == adr::kCommandMark;
}

// The command gate that the text names, or null.
const adr::CommandGate* FindCommandGate(std::string_view gate) {
  if (!IsCommandGate(gate)) return nullptr;
  const std::string_view name = gate.substr(adr::kPosCommand);
  for (const adr::CommandGate& command : adr::kCommandGates) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The name of a parsed command gate: its code, and its status selector
// (PLC_TIME keeps the clock location there) on its series.
std::string_view CommandName(uint16_t code, int32_t address, bool cSeries) {
  const uint8_t series = cSeries ? adr::kOnlyC : adr::kOnlyFins;
  for (const adr::CommandGate& command : adr::kCommandGates) {
    if (command.code != code || (command.series & series) == 0) continue;
    if (command.address == adr::kAddressClockLocation || command.address == address) {
      return command.name;
    }
  }
  return "?";
}

// How the host sets a gate up, from its text and the options.
struct GateSetup {
  int32_t gateType = 0;
  int32_t count = 1;
  bool block = false;
};

GateSetup InferGate(const std::string& gate, const GateOptions& o, size_t values = 1) {
  GateSetup s;
  if (const adr::CommandGate* command = FindCommandGate(gate)) {
    if (command->code == adr::kCmdPlcTime) {
      s.gateType = BRELK_GATE_TEXT;
      s.count = kClockTextCount;
    } else if (command->code == adr::kCmdLinkStats) {
      s.block = true;
      s.count = adr::kLinkStatsElements;
    } else if (command->blockAllowed) {
      s.block = true;
      s.count = adr::kMaxStatusBlock;
    }
  } else if (gate.size() >= static_cast<size_t>(adr::kBitGateLength)) {
    s.gateType = BRELK_GATE_BIT;
  }
  if (o.type) s.gateType = GateTypeOption(*o.type).value_or(s.gateType);
  if (values > 1) s.count = static_cast<int32_t>(values);
  if (o.count) s.count = *o.count;
  if (s.count > 1 && s.gateType != BRELK_GATE_TEXT) s.block = true;
  if (o.block) s.block = true;
  return s;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

// Why the parser refused a gate, as far as the tool can tell.
std::string RefusalReason(const std::string& gate, const Session& session,
                          const std::vector<std::string>& logged) {
  if (!logged.empty()) return Join(logged);
  if (gate.empty()) return "the gate text is empty";
  const int index = adr::KeyToIndex(gate[0]);
  if (index < 0) return std::string("station key '") + gate[0] + "' is not 0-9 or A-Z";
  if (session.block().nodes[index].hostName == nullptr) {
    if (session.intFileMissing()) return "no INT file was found, so no station key has a node";
    return std::string("no INT line for station key ") + gate[0] +
           " (or the loader refused it: see its messages)";
  }
  return "the driver logs no reason: a bit number needs gate type 6 (bit) on a single gate "
         "of a 16-bit area, and gate type 6 needs a bit number";
}

struct Parsed {
  bool ok = false;
  AddressInfo info{};
  std::string reason;  // when refused
};

Parsed ParseGate(Session& session, const std::string& gate, const GateSetup& s) {
  ParseRecord record{};
  record.text = gate.c_str();
  record.gateType = s.gateType;
  record.count = s.count;
  const int32_t code = s.block ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER;
  Parsed parsed;
  LogCapture capture;
  parsed.ok = session.Call(code, &record) == BRELK_OK;
  parsed.info = record.info;
  if (!parsed.ok) parsed.reason = RefusalReason(gate, session, capture.messages());
  return parsed;
}

// Bits 24-31 mix the gateway octet with the C-series flag and a network
// above 255, so the octet shown is the node table's.
void PrintInfo(const std::string& gate, const AddressInfo& a, const DriverPrivate& block) {
  const auto area = static_cast<uint32_t>(a.areaWord);
  const int index = adr::KeyToIndex(gate[0]);
  const uint32_t ip = index >= 0 ? block.nodes[index].ipAddress : 0;
  std::printf("%s\n", gate.c_str());
  std::printf("  node %" PRId32 ", network %u, gateway octet %u (bits 24-31: 0x%02X)\n", a.node,
              (area >> 16) & 0xFF, reinterpret_cast<const unsigned char*>(&ip)[3], area >> 24);
  if (IsCommandGate(gate)) {
    const auto code = static_cast<uint16_t>(area & 0x7FFF);
    const std::string_view name =
        CommandName(code, a.address, gate[adr::kPosSeries] == adr::kSeriesC);
    std::printf("  command 0x%04X (%.*s), %s %" PRId32 "\n", code, static_cast<int>(name.size()),
                name.data(), code == adr::kCmdPlcTime ? "clock location AR" : "status selector",
                a.address);
    std::printf("  C-series flag %s\n", (area & 0x80000000u) ? "set" : "clear");
  } else {
    std::printf("  memory-type code 0x%03X (area code 0x%02X), address %" PRId32 "\n",
                area & 0xFFFF, area & 0xFF, a.address);
  }
  std::printf("  bit %" PRId32 ", width %" PRId32 "\n", a.bitNumber, a.width);
  std::printf("  words: %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 "\n",
              static_cast<uint32_t>(a.node), area, static_cast<uint32_t>(a.address),
              static_cast<uint32_t>(a.bitNumber), static_cast<uint32_t>(a.width));
}

// ---- reading

Shape ShapeOf(const std::string& gate, const GateSetup& s, const AddressInfo& info) {
  if (IsCommandGate(gate)) {
    const auto code = static_cast<uint16_t>(info.areaWord & 0x7FFF);
    if (code == adr::kCmdLinkStats && s.block) return Shape::kLinkStats;
    return code == adr::kCmdPlcTime ? Shape::kClockText : Shape::kStatus;
  }
  if (!s.block) return info.width == 32 ? Shape::kDword : Shape::kWord;
  return info.width == 8 ? Shape::kBytes : Shape::kWords;
}

size_t BufferSize(const GateSetup& s) {
  return std::max<size_t>(4, static_cast<size_t>(std::max(s.count, 0)) * 4);
}

IoRecord MakeIo(const std::string& gate, const GateSetup& s, const AddressInfo& info, void* data) {
  IoRecord io{};
  io.text = gate.c_str();
  io.info = info;
  io.gateType = s.gateType;
  io.count = s.count;
  io.data = data;
  return io;
}

// The values as the host finds them in its buffer.
void Decode(const GateSetup& s, const std::vector<unsigned char>& data, Reading& r) {
  const auto word = [&](size_t i) {
    return uint32_t{data[2 * i]} | uint32_t{data[2 * i + 1]} << 8;
  };
  const size_t count = static_cast<size_t>(std::max(s.count, 0));
  switch (r.shape) {
    case Shape::kClockText:
      r.text.assign(reinterpret_cast<const char*>(data.data()),
                    strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
      break;
    case Shape::kStatus:
      for (size_t i = 0; i < (s.block ? std::min<size_t>(count, adr::kMaxStatusBlock) : 1); ++i) {
        r.values.push_back(word(i));
      }
      break;
    case Shape::kLinkStats:
      // 32-bit elements in the host's order, as the driver puts them.
      for (size_t i = 0; i < std::min<size_t>(count, adr::kLinkStatsElements); ++i) {
        uint32_t value = 0;
        std::memcpy(&value, data.data() + 4 * i, sizeof value);
        r.values.push_back(value);
      }
      break;
    case Shape::kDword:
      r.values.push_back(word(0) | word(1) << 16);
      break;
    case Shape::kWord:
      r.values.push_back(word(1));
      break;
    case Shape::kBytes:
      for (size_t i = 0; i < count; ++i) r.values.push_back(data[i]);
      break;
    case Shape::kWords:
      for (size_t i = 0; i < count; ++i) r.values.push_back(word(i));
      break;
  }
}

// The counters are signed: "seconds since good answer" is -1 before the first.
int32_t Signed(uint32_t value) {
  return static_cast<int32_t>(value);
}

// The printed name with "_" for its spaces.
std::string JsonKey(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

void PrintLinkStats(const std::vector<uint32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t value = Signed(values[i]);
    const char* note = "";
    if (i == adr::kStatState) {
      note = value == 0 ? " (up)" : value == 1 ? " (demoted)" : " (up, routes demoted)";
    }
    if (i == adr::kStatSinceGoodAnswer && value < 0) note = " (never)";
    const std::string_view name = adr::kLinkStatFacts[i].name;
    std::printf("  %-26.*s %10" PRId32 "%s\n", static_cast<int>(name.size()), name.data(), value,
                note);
  }
}

void PrintText(const Reading& r) {
  const char* gate = r.gate.c_str();
  if (r.result != BRELK_OK) {
    std::printf("%-24s %s\n", gate, r.error.c_str());  // the driver's messages are in its log
    return;
  }
  switch (r.shape) {
    case Shape::kClockText:
      std::printf("%-24s %s\n", gate, r.text.c_str());
      break;
    case Shape::kStatus: {
      // Items 2 and 3 differ by series.
      static const char* const kFinsNames[] = {"operating status", "mode", "fatal error word",
                                               "non-fatal error word"};
      static const char* const kCNames[] = {"operating status", "mode", "network status",
                                            "LAN status"};
      const char* const* names = r.gate[adr::kPosSeries] == adr::kSeriesC ? kCNames : kFinsNames;
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  %-22s %5" PRIu32 " (0x%04" PRIX32 ")\n", names[i], r.values[i], r.values[i]);
      }
      break;
    }
    case Shape::kLinkStats:
      std::printf("%s\n", gate);
      PrintLinkStats(r.values);
      break;
    case Shape::kDword:
      std::printf("%-24s %10" PRIu32 " (0x%08" PRIX32 ")\n", gate, r.values[0], r.values[0]);
      break;
    case Shape::kWord:
      std::printf("%-24s %5" PRIu32 " (0x%04" PRIX32 ")\n", gate, r.values[0], r.values[0]);
      break;
    case Shape::kBytes:
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  [%3zu] %3" PRIu32 " (0x%02" PRIX32 ")\n", i, r.values[i], r.values[i]);
      }
      break;
    case Shape::kWords:
      std::printf("%s\n", gate);
      for (size_t i = 0; i < r.values.size(); ++i) {
        std::printf("  [%3zu] %5" PRIu32 " (0x%04" PRIX32 ")\n", i, r.values[i], r.values[i]);
      }
      break;
  }
}

// One line per gate: {"text":..,"result":..,"values":[..]}, with "error"
// when the read failed and "round" when polling.
void PrintJson(const Reading& r, int round) {
  JsonWriter json;
  json.Object().String("text", r.gate).Int("result", r.result);
  if (round > 0) json.Int("round", round);
  json.Array("values");
  const bool link = r.result == BRELK_OK && r.shape == Shape::kLinkStats;
  if (r.result == BRELK_OK && r.shape == Shape::kClockText) {
    json.String(r.text);
  } else {
    for (const uint32_t value : r.values) json.Int(link ? Signed(value) : int64_t{value});
  }
  json.End();
  if (link) {
    json.Object("stats");
    for (size_t i = 0; i < r.values.size(); ++i) {
      json.Int(JsonKey(adr::kLinkStatFacts[i].name), Signed(r.values[i]));
    }
    json.End();
  }
  if (r.result != BRELK_OK) {
    json.String("error", r.logged.empty() ? r.error : r.error + ": " + r.logged);
  }
  std::printf("%s\n", json.End().text().c_str());
}

// Reads each gate once; false when any read failed.
bool ReadRound(Session& session, const Options& o, int round, bool print = true) {
  bool ok = true;
  for (const std::string& gate : o.gates) {
    const Reading r = ReadGate(session, gate, o.gate);
    ok = ok && r.result == BRELK_OK;
    if (!print) continue;
    if (o.json) {
      PrintJson(r, round);
    } else {
      PrintText(r);
    }
  }
  std::fflush(stdout);
  return ok;
}

// ---- link statistics

// Any gate text of the key will do: the driver answers it itself.
std::string LinkStatsGate(char key) {
  return std::string(1, key) + "F001005!LINK_STATS";
}

// Prints each key's statistics; false when any could not be read.
bool PrintKeyStats(Session& session, const std::vector<char>& keys, bool json) {
  bool ok = true;
  for (const char key : keys) {
    const Reading r = ReadGate(session, LinkStatsGate(key), {});
    ok = ok && r.result == BRELK_OK;
    if (json) {
      PrintJson(r, 0);
    } else if (r.result != BRELK_OK) {
      PrintText(r);
    } else {
      const NodeEntry& node = session.block().nodes[adr::KeyToIndex(key)];
      std::printf("station key %c (%s)\n", key,
                  node.hostName != nullptr ? node.hostName : "no host name");
      PrintLinkStats(r.values);
    }
  }
  std::fflush(stdout);
  return ok;
}

// The keys of the gates, each once, in order; only those with a node.
std::vector<char> KeysOf(const std::vector<std::string>& gates, const DriverPrivate& block) {
  std::vector<char> keys;
  for (const std::string& gate : gates) {
    const int index = gate.empty() ? -1 : adr::KeyToIndex(gate[0]);
    if (index < 0 || block.nodes[index].hostName == nullptr) continue;
    if (std::find(keys.begin(), keys.end(), gate[0]) == keys.end()) keys.push_back(gate[0]);
  }
  return keys;
}

void PrintScanTimes(const std::vector<double>& ms, bool json) {
  if (ms.empty()) return;
  if (json) {
    JsonWriter line;
    line.Object().Array("scan_ms");
    for (const double m : ms) line.Fixed(m);
    std::printf("%s\n", line.End().End().text().c_str());
    return;
  }
  double total = 0;
  for (const double m : ms) total += m;
  const double longest = *std::max_element(ms.begin(), ms.end());
  const double mean = total / static_cast<double>(ms.size());
  std::printf(
      "scan time (wall time per round): last %.1f ms, mean %.1f ms, longest %.1f ms "
      "over %zu round%s\n",
      ms.back(), mean, longest, ms.size(), ms.size() == 1 ? "" : "s");
}

// ---- node line words

// ---- writing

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

Reading ReadGate(Session& session, const std::string& gate, const GateOptions& o) {
  Reading r;
  r.gate = gate;
  const GateSetup s = InferGate(gate, o);
  const Parsed parsed = ParseGate(session, gate, s);
  if (!parsed.ok) {
    r.result = BRELK_REFUSED;
    r.error = "refused by the parser: " + parsed.reason;
    return r;
  }
  r.shape = ShapeOf(gate, s, parsed.info);
  std::vector<unsigned char> data(BufferSize(s), 0);
  IoRecord io = MakeIo(gate, s, parsed.info, data.data());
  LogCapture capture;
  r.sentAt = std::chrono::system_clock::now();
  const auto start = LogCapture::Clock::now();
  r.result = session.Call(s.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, &io);
  r.callMs = std::chrono::duration<double, std::milli>(LogCapture::Clock::now() - start).count();
  for (size_t i = 0; i < capture.messages().size(); ++i) {
    r.lines.push_back(
        {std::chrono::duration<double, std::milli>(capture.times()[i] - start).count(),
         capture.messages()[i]});
  }
  if (r.result != BRELK_OK) {
    r.error = "read failed (" + std::to_string(r.result) + ")";
    r.logged = Join(capture.messages());
    return r;
  }
  Decode(s, data, r);
  return r;
}

// The INT file the driver opened, as its log names it; empty when none.
std::string IntFileOpened(const std::vector<std::string>& logged) {
  const std::string_view found = msg::kIntFileFound;
  const std::string_view suffix = found.substr(found.find("%s") + 2);
  for (const std::string& line : logged) {
    if (line.size() > suffix.size() && line.ends_with(suffix)) {
      return line.substr(0, line.size() - suffix.size());
    }
  }
  return {};
}

std::string Dotted(uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);  // network byte order
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

std::vector<IntNodeLine> IntNodeLines(const std::string& name) {
  std::vector<IntNodeLine> lines;
  std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "r");
  if (file == nullptr) return lines;
  char line[node_words::kLinePieceSize];
  int number = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    ++number;
    const std::optional<node_words::NodeLine> node = node_words::ScanNodeLine(line);
    if (!node) continue;
    IntNodeLine seen{
        .line = number, .key = node->key, .host = std::string(node->host), .wordFaults = {}};
    NodeOptions options;
    node_words::ReadWords(node->rest, &options, [&](std::string_view word) {
      char text[512];
      const int length = static_cast<int>(word.size());
      if (word.starts_with("timeout=")) {
        std::snprintf(
            text, sizeof text, "%s line %d: word \"%.*s\" is out of range (timeout=1-%" PRId32 ")",
            name.c_str(), number, length, word.data(), node_words::kMostTimeoutHundredths);
      } else if (word.starts_with("demote=")) {
        std::snprintf(text, sizeof text,
                      "%s line %d: word \"%.*s\" is out of range (demote=1-%" PRId32 ")",
                      name.c_str(), number, length, word.data(), node_words::kMostDemoteSeconds);
      } else {
        std::snprintf(text, sizeof text, "%s line %d: word \"%.*s\" is not known (%s)",
                      name.c_str(), number, length, word.data(), node_words::kKnownWords);
      }
      seen.wordFaults.emplace_back(text);
    });
    lines.push_back(std::move(seen));
  }
  std::fclose(file);
  return lines;
}

std::optional<int32_t> GateTypeOption(const std::string& text) {
  if (text == "word") return 0;
  if (text == "bit") return BRELK_GATE_BIT;
  if (text == "dword") return BRELK_GATE_DWORD;
  if (text == "text") return BRELK_GATE_TEXT;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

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

int Info(KelMainFn kelMain) {
  DriverInfo info{};
  if (CallDriver(kelMain, BRELK_GET_KEL_INFO, &info) != BRELK_OK) return kExitFailed;
  std::printf("driver:        %s\n", info.driverName);
  std::printf("private block: %" PRId32 " bytes\n", info.privateSize);
  std::printf("banner:%s", Cp437ToUtf8(info.banner).c_str());
  return kExitOk;
}

bool StationKeyOption(const std::string& text) {
  return text.size() == 1 && adr::KeyToIndex(text[0]) >= 0;
}

int Check(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  std::optional<int32_t> rc;
  std::string intFile;
  {
    LogCapture capture;
    rc = session.Start(o.start);
    intFile = IntFileOpened(capture.messages());
  }
  if (!rc) return kExitUsage;
  std::printf("ColdStart result: %" PRId32 "\n", *rc);
  const DriverPrivate& block = session.block();
  std::printf("timeout: %" PRId32 " s %" PRId32 " us\n", block.timeoutSec, block.timeoutUsec);
  std::printf("\nnode table:\n  key  host name                                          address\n");
  for (const NodeEntry& node : block.nodes) {
    if (node.hostName == nullptr) continue;
    std::printf("  %c    %-50s %s\n", node.key, node.hostName, Dotted(node.ipAddress).c_str());
  }
  std::printf("\nclock locations:\n  gate                             AR word\n");
  for (const ClockLocation& clock : block.clocks) {
    if (clock.gateName[0] == '\0') continue;
    std::printf("  %-32s %" PRId32 "\n", clock.gateName, clock.arWord);
  }
  // A word the driver does not take changes nothing: a misspelt
  // "readonly" would leave the gateway writable without a sound.
  bool wordFaults = false;
  for (const IntNodeLine& line : IntNodeLines(intFile)) {
    for (const std::string& fault : line.wordFaults) {
      if (!wordFaults) std::printf("\n");
      wordFaults = true;
      std::printf("%s\n", fault.c_str());
    }
  }
  return *rc == BRELK_OK && !wordFaults ? kExitOk : kExitFailed;
}

int Parse(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  int status = kExitOk;
  for (const std::string& gate : o.gates) {
    const Parsed parsed = ParseGate(session, gate, InferGate(gate, o.gate));
    if (parsed.ok) {
      PrintInfo(gate, parsed.info, session.block());
    } else {
      std::printf("%s\n  refused: %s\n", gate.c_str(), parsed.reason.c_str());
      status = kExitFailed;
    }
  }
  return status;
}

int Read(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  return ReadRound(session, o, 0) ? kExitOk : kExitFailed;
}

int Poll(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  bool ok = true;
  std::vector<double> scanMs;
  for (int round = 1; round <= o.times; ++round) {
    if (round > 1) std::this_thread::sleep_for(std::chrono::duration<double>(o.every));
    const auto start = std::chrono::steady_clock::now();
    // Every round counts: a failure early on is not undone by a later success.
    ok = ReadRound(session, o, round) && ok;
    scanMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (o.stats) {
    // The reads' outcome decides the status; a key without a node has said so.
    if (!o.json) std::printf("\n");
    PrintScanTimes(scanMs, o.json);
    PrintKeyStats(session, KeysOf(o.gates, session.block()), o.json);
  }
  return ok ? kExitOk : kExitFailed;
}

int Write(KelMainFn kelMain, const Options& o) {
  const std::string& gate = o.gates.at(0);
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

int Stats(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  if (!o.reads.empty()) {
    Options reads = o;
    reads.gates = o.reads;
    for (int round = 1; round <= o.times; ++round) ReadRound(session, reads, round, false);
  }
  std::vector<char> keys;
  for (const std::string& key : o.keys) keys.push_back(key.at(0));
  return PrintKeyStats(session, keys, o.json) ? kExitOk : kExitFailed;
}

}  // namespace brelk::tool
