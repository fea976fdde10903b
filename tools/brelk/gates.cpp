/*
 * Turns gate text and command-line options into the setup a host would use, asks the driver
 * through the Session to parse the gate and then read it, and decodes the host buffer into values
 * by a Shape chosen from the parse result. A read runs InferGate, ParseGate, BufferSize and
 * MakeIo, then the driver call, then Decode. A refused parse stops early with a reason built from
 * captured log lines or from the session's node block. The file also finds the INT file's name in
 * the driver's log and rereads that file's node lines with the loader's own word rules, to report
 * the words the driver does not take.
 */
#include "tools/brelk/gates.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/node_words.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;

// The count given to the clock command gate, which InferGate sets up as gate type text. BufferSize
// turns it into 128 bytes.
constexpr int32_t kClockTextCount = 32;  // a string gate as a host sets one up

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  // "; " goes only between lines: {"a","b"} gives "a; b", and an empty list gives an empty string.
  for (const std::string& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

// Why the parser refused a gate, as far as the tool can tell.
std::string RefusalReason(const std::string& gate, const Session& session,
                          const std::vector<std::string>& logged) {
  // The checks run from most to least specific: the driver's captured lines win, then an empty
  // text, a bad station key, a key with no node, and last a general hint about bit gates.
  if (!logged.empty()) return Join(logged);
  if (gate.empty()) return "the gate text is empty";
  const int index = adr::KeyToIndex(gate[0]);
  if (index < 0) return std::string("station key '") + gate[0] + "' is not 0-9 or A-Z";
  // A null host name pointer counts as no node for that key. The index is non-negative here,
  // having passed the check above.
  if (session.block().nodes[index].hostName == nullptr) {
    if (session.intFileMissing()) return "no INT file was found, so no station key has a node";
    return std::string("no INT line for station key ") + gate[0] +
           " (or the loader refused it: see its messages)";
  }
  return "the driver logs no reason: a bit number needs gate type 6 (bit) on a single gate "
         "of a 16-bit area, and gate type 6 needs a bit number";
}

Shape ShapeOf(const std::string& gate, const GateSetup& s, const AddressInfo& info) {
  if (IsCommandGate(gate)) {
    // The low 15 bits of the area word hold the command code; the top bit is masked off before any
    // comparison.
    const auto code = static_cast<uint16_t>(info.areaWord & 0x7FFF);
    // Link statistics decode as such only when set up as a block; a single link-statistics gate
    // falls through to status.
    if (code == adr::kCmdLinkStats && s.block) return Shape::kLinkStats;
    return code == adr::kCmdPlcTime ? Shape::kClockText : Shape::kStatus;
  }
  // A single gate is a dword only when the parser reports a width of 32. A block is bytes only at
  // width 8, so any other width decodes as 16-bit words.
  if (!s.block) return info.width == 32 ? Shape::kDword : Shape::kWord;
  return info.width == 8 ? Shape::kBytes : Shape::kWords;
}

// The values as the host finds them in its buffer.
void Decode(const GateSetup& s, const std::vector<unsigned char>& data, Reading& r) {
  const auto word = [&](size_t i) {
    // Two bytes, low byte first: 0x34 then 0x12 give 0x1234.
    return uint32_t{data[2 * i]} | uint32_t{data[2 * i + 1]} << 8;
  };
  // A negative count decodes no elements instead of wrapping to a huge size_t.
  const size_t count = static_cast<size_t>(std::max(s.count, 0));
  switch (r.shape) {
    case Shape::kClockText:
      // strnlen is bounded by the buffer size, so the copy stays inside the buffer even if no
      // terminator was written.
      r.text.assign(reinterpret_cast<const char*>(data.data()),
                    strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
      break;
    case Shape::kStatus:
      // A single status gate yields one word. A block yields count words, capped at
      // kMaxStatusBlock.
      for (size_t i = 0; i < (s.block ? std::min<size_t>(count, adr::kMaxStatusBlock) : 1); ++i) {
        r.values.push_back(word(i));
      }
      break;
    case Shape::kLinkStats:
      // 32-bit elements in the host's order, as the driver puts them.
      for (size_t i = 0; i < std::min<size_t>(count, adr::kLinkStatsElements); ++i) {
        uint32_t value = 0;
        // memcpy reads each 4-byte element without casting the byte buffer to a uint32_t pointer.
        std::memcpy(&value, data.data() + 4 * i, sizeof value);
        r.values.push_back(value);
      }
      break;
    case Shape::kDword:
      // The low word comes first: 0x5678 then 0x1234 give 0x12345678.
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

}  // namespace

// Names are checked first, and "word" maps to type 0. Otherwise the whole text must be a base-10
// integer that fits int32_t: "7" gives 7, while "", "7x" or an out-of-range value gives nullopt.
std::optional<int32_t> GateTypeOption(const std::string& text) {
  if (text == "word") return 0;
  if (text == "bit") return BRELK_GATE_BIT;
  if (text == "dword") return BRELK_GATE_DWORD;
  if (text == "text") return BRELK_GATE_TEXT;
  char* end = nullptr;
  // errno is cleared first, so an ERANGE left from an earlier call is not taken for an overflow
  // here.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

bool IsCommandGate(std::string_view gate) {
  // The length test keeps the index kPosType inside the text.
  return gate.size() > static_cast<size_t>(adr::kPosType) &&
         gate[adr::kPosType] == adr::kCommandMark;
}

const adr::CommandGate* FindCommandGate(std::string_view gate) {
  if (!IsCommandGate(gate)) return nullptr;
  // Everything from kPosCommand on must equal a table name exactly, and the first match is
  // returned.
  const std::string_view name = gate.substr(adr::kPosCommand);
  for (const adr::CommandGate& command : adr::kCommandGates) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Later steps override earlier ones: defaults from the gate's text, then --type, then the number
// of values to write, then --count. A count above 1 turns block on for every type but text, and
// --block forces it. For example, a plain gate written with three values and no --count gets count
// 3 and becomes a block.
GateSetup InferGate(const std::string& gate, const GateOptions& o, size_t values) {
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
  // A --type text that names no type keeps the inferred type.
  if (o.type) s.gateType = GateTypeOption(*o.type).value_or(s.gateType);
  if (values > 1) s.count = static_cast<int32_t>(values);
  if (o.count) s.count = *o.count;
  if (s.count > 1 && s.gateType != BRELK_GATE_TEXT) s.block = true;
  if (o.block) s.block = true;
  return s;
}

Parsed ParseGate(Session& session, const std::string& gate, const GateSetup& s) {
  ParseRecord record{};
  // record.text points into gate, so gate must outlive the call.
  record.text = gate.c_str();
  record.gateType = s.gateType;
  record.count = s.count;
  const int32_t code = s.block ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER;
  Parsed parsed;
  // The capture is created before the call, and its messages are read after it for the refusal
  // reason.
  LogCapture capture;
  parsed.ok = session.Call(code, &record) == BRELK_OK;
  // info is copied either way. ReadGate uses it only when ok is set.
  parsed.info = record.info;
  if (!parsed.ok) parsed.reason = RefusalReason(gate, session, capture.messages());
  return parsed;
}

size_t BufferSize(const GateSetup& s) {
  // Each element gets four bytes, and the buffer is never under four bytes: a count of 0 or less
  // gives 4, and a count of 10 gives 40. This gives room for 32-bit link statistics elements and
  // for a single gate.
  return std::max<size_t>(4, static_cast<size_t>(std::max(s.count, 0)) * 4);
}

IoRecord MakeIo(const std::string& gate, const GateSetup& s, const AddressInfo& info, void* data) {
  IoRecord io{};
  // io keeps pointers to gate's text and to data, so both must stay alive until the driver call
  // that takes io returns.
  io.text = gate.c_str();
  io.info = info;
  io.gateType = s.gateType;
  io.count = s.count;
  io.data = data;
  return io;
}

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
  // The buffer is zero-filled, so bytes the driver leaves untouched decode as 0.
  std::vector<unsigned char> data(BufferSize(s), 0);
  IoRecord io = MakeIo(gate, s, parsed.info, data.data());
  LogCapture capture;
  r.sentAt = std::chrono::system_clock::now();
  // callMs and each captured line's time are measured from this start on the capture's clock.
  // sentAt is wall-clock time.
  const auto start = LogCapture::Clock::now();
  r.result = session.Call(s.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, &io);
  r.callMs = std::chrono::duration<double, std::milli>(LogCapture::Clock::now() - start).count();
  for (size_t i = 0; i < capture.messages().size(); ++i) {
    r.lines.push_back(
        {std::chrono::duration<double, std::milli>(capture.times()[i] - start).count(),
         capture.messages()[i]});
  }
  // On failure the values stay empty and Decode is skipped.
  if (r.result != BRELK_OK) {
    r.error = "read failed (" + std::to_string(r.result) + ")";
    r.logged = Join(capture.messages());
    return r;
  }
  Decode(s, data, r);
  return r;
}

std::string IntFileOpened(const std::vector<std::string>& logged) {
  const std::string_view found = msg::kIntFileFound;
  // Keeps the format's text after %s. A logged line longer than that tail and ending with it is
  // taken as the message, and the line with the tail cut off is returned.
  const std::string_view suffix = found.substr(found.find("%s") + 2);
  for (const std::string& line : logged) {
    if (line.size() > suffix.size() && line.ends_with(suffix)) {
      return line.substr(0, line.size() - suffix.size());
    }
  }
  return {};
}

std::string Dotted(uint32_t address) {
  // The first byte in memory is the first octet, because the address is kept in network order:
  // bytes C0 A8 00 01 print as 192.168.0.1.
  const auto* b = reinterpret_cast<const unsigned char*>(&address);  // network byte order
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

std::vector<IntNodeLine> IntNodeLines(const std::string& name) {
  std::vector<IntNodeLine> lines;
  // An empty name, or a file that does not open, gives an empty list.
  std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "r");
  if (file == nullptr) return lines;
  char line[node_words::kLinePieceSize];
  int number = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // number goes up on every fgets result, skipped lines included, and is the line number printed
    // in each message.
    ++number;
    const std::optional<node_words::NodeLine> node = node_words::ScanNodeLine(line);
    if (!node) continue;
    IntNodeLine seen{
        .line = number, .key = node->key, .host = std::string(node->host), .wordFaults = {}};
    NodeOptions options;
    // ReadWords calls this for each word after the host name that it does not take. A timeout= or
    // demote= word is reported as out of range with its upper limit; any other word is reported as
    // not known, with the known words listed.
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

}  // namespace brelk::tool
