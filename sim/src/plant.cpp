/*
 * Turns a line-based plant description into gateways, each with its controllers and faults, then
 * checks it and builds it in a simulator. ParsePlant cuts the text into lines, drops everything
 * after '#', splits each line with SplitWords and dispatches on the first word. "controller" and
 * "fault" lines attach to the most recent "gateway" line. Every parser reports problems as
 * ConfigError, which ParsePlant rethrows with the line number in front. ApplyPlant runs CheckPlant
 * first, so a plant with duplicate controllers or faults aimed at unknown controllers is rejected
 * before any gateway is created.
 */
#include "anynet_sim/plant.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace anynet_sim {

namespace {

struct NetworkName {
  const char* name;
  const char* text;
};
// Maps a short network name to the text ParseNetworkText stores in the gateway config.
constexpr NetworkName kNetworks[] = {
    {"SLK", "SYSMAC SLK"},
    {"SNT", "SYSMAC SNT"},
};

struct ModeName {
  const char* name;
  Mode mode;
};
// Mode names accepted after "mode=" in a controller line, compared case-sensitively.
constexpr ModeName kModes[] = {
    {"program", Mode::kProgram},
    {"monitor", Mode::kMonitor},
    {"run", Mode::kRun},
};

// Parameters each fault kind takes beyond count/cmd/at; a leading '!' marks a required one.
struct FaultSyntax {
  const char* name;
  FaultKind kind;
  // Space-separated parameter names; HasParam and the required-parameter check at the end of
  // ParseFault walk them word by word.
  const char* params;
  bool frameFault;  // takes count, cmd and at
};
// clang-format off
constexpr FaultSyntax kFaultSyntax[] = {
    {"no-answer",      FaultKind::kNoAnswer,         "",               true},
    {"delay",          FaultKind::kDelay,            "!ms",            true},
    {"close",          FaultKind::kClose,            "",               true},
    {"pieces",         FaultKind::kPieces,           "size pause",     true},
    {"nsb",            FaultKind::kGatewayError,     "code",           true},
    {"wrong-node",     FaultKind::kWrongNode,        "!node",          true},
    {"fins-end",       FaultKind::kFinsEndCode,      "!main sub relay", true},
    {"c-end",          FaultKind::kCModeEndCode,     "!code",          true},
    {"wrong-echo",     FaultKind::kWrongEcho,        "!echo",          true},
    {"truncate",       FaultKind::kTruncate,         "!len",           true},
    {"garbage",        FaultKind::kGarbage,          "!len",           true},
    {"duplicate",      FaultKind::kDuplicate,        "ms",             true},
    {"trailing",       FaultKind::kTrailing,         "!len",           true},
    {"refuse",         FaultKind::kRefuseConnection, "count",          false},
    {"stop-listening", FaultKind::kStopListening,    "ms",             false},
    {"black-hole",     FaultKind::kBlackHole,        "ms after",       false},
    {"frozen",         FaultKind::kFrozen,           "ms after",       false},
    // Always the network-type query: no cmd, no at.
    {"query-nul",      FaultKind::kQueryNul,         "count tail",     false},
    {"query-length",   FaultKind::kQueryLength,      "count !len",     false},
};
// clang-format on

long ParseDecimal(std::string_view what, std::string_view text, long lo, long hi) {
  // strtol needs a NUL-terminated string, and a string_view does not guarantee one.
  const std::string s(text);
  char* end = nullptr;
  // Cleared so that an out-of-range number shows up as ERANGE, not as a stale errno.
  errno = 0;
  // A sign only where the range has negative numbers: "ms=-5" is no delay.
  const bool signOk = !s.empty() && (s[0] != '+' && (s[0] != '-' || lo < 0));
  // When the sign is refused, strtol is never called and end stays null, so the check below
  // throws; for example "-1" for a port gives v 0, end null, then the error.
  const long v = signOk ? std::strtol(s.c_str(), &end, 10) : 0;
  // Rejects empty text, no conversion, trailing characters such as "5ms", overflow and values
  // outside lo..hi.
  if (s.empty() || end == nullptr || *end != '\0' || errno != 0 || v < lo || v > hi) {
    throw ConfigError(std::string(what) + " must be a decimal number from " + std::to_string(lo) +
                      " to " + std::to_string(hi) + ", not '" + s + "'");
  }
  return v;
}

// Protocol codes are written in hex as in a frame dump, with or without "0x".
unsigned long ParseHex(std::string_view what, std::string_view text, size_t maxDigits,
                       size_t* digits = nullptr) {
  std::string s(text);
  // The prefix is stripped only when something follows it, so a bare "0x" keeps its 'x' and fails
  // the digit check.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  // maxDigits counts digits after the prefix; for example "0x1A2" with maxDigits 4 leaves 3 digits
  // and passes.
  const bool ok = !s.empty() && s.size() <= maxDigits &&
                  s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!ok) {
    throw ConfigError(std::string(what) + " must be at most " + std::to_string(maxDigits) +
                      " hex digits, not '" + std::string(text) + "'");
  }
  // ParseCommand uses the digit count to tell a C-mode byte from a FINS code.
  if (digits != nullptr) *digits = s.size();
  return std::strtoul(s.c_str(), nullptr, 16);
}

// Bytes as in a frame dump: pairs of hex digits, at most maxBytes of them.
std::vector<uint8_t> ParseHexBytes(std::string_view what, std::string_view text, size_t maxBytes) {
  // Empty text passes and yields no bytes; an odd length such as "ABC" is rejected.
  const bool ok = text.size() % 2 == 0 && text.size() <= 2 * maxBytes &&
                  text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  if (!ok) {
    throw ConfigError(std::string(what) + " must be pairs of hex digits, at most " +
                      std::to_string(maxBytes) + " bytes, not '" + std::string(text) + "'");
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::string pair(text.substr(i, 2));
    bytes.push_back(static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  return bytes;
}

std::pair<uint8_t, uint8_t> ParseNetNode(std::string_view text) {
  // Only the first colon splits; "1:2:3" leaves "2:3" as the node, which ParseDecimal rejects for
  // its trailing characters.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    throw ConfigError("controller must be written NET:NODE, not '" + std::string(text) + "'");
  }
  return {static_cast<uint8_t>(ParseDecimal("network", text.substr(0, colon), 0, 255)),
          static_cast<uint8_t>(ParseDecimal("node", text.substr(colon + 1), 0, 255))};
}

uint16_t ParseCommand(std::string_view text) {
  // The network-type query has its own word and cannot be written as a hex code (see the check
  // below).
  if (text == "query") return kNetworkQuery;
  size_t digits = 0;
  const unsigned long v = ParseHex("cmd", text, 4, &digits);
  // Two digits or fewer mean a C-mode command byte, so "0A" gives 0x0A, but "000A" has four digits
  // and fails the FINS range check.
  if (digits <= 2) return static_cast<uint16_t>(v);  // C-mode command byte
  if (v < 0x0100 || v == kNetworkQuery) {
    throw ConfigError("FINS command code must be 0100-FFFE, not '" + std::string(text) + "'");
  }
  return static_cast<uint16_t>(v);
}

// Sets *required, when it is non-null, to whether the matched name carries the '!' marker.
bool HasParam(const char* params, std::string_view key, bool* required) {
  std::string_view rest(params);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    const bool req = !word.empty() && word[0] == '!';
    if (req) word.remove_prefix(1);
    if (word == key) {
      if (required != nullptr) *required = req;
      return true;
    }
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return false;
}

std::pair<std::string_view, std::string_view> KeyValue(const std::string& word) {
  const size_t eq = word.find('=');
  // A word without '=' is all key with an empty value, so "echo-bit7" yields key "echo-bit7"; the
  // views point into word, which must outlive them.
  if (eq == std::string::npos) return {word, {}};
  return {std::string_view(word).substr(0, eq), std::string_view(word).substr(eq + 1)};
}

}  // namespace

// Separators outside quotes are space, tab, comma, CR and LF; quote characters are dropped but
// mark a word, so `a "b c",d` gives a, "b c" and d, and `""` gives one empty word.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char ch : text) {
    if (ch == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n')) {
      // A moved-from string is left in an unspecified state, so it is cleared before reuse.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(ch);
      inWord = true;
    }
  }
  // A quote without its partner fails the whole line.
  if (quoted) throw ConfigError("unterminated quote");
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> ParseNetworkText(std::string_view value) {
  for (const NetworkName& n : kNetworks) {
    if (value == n.name) return std::string(n.text);
  }
  if (value == "none") return std::nullopt;
  // Everything after "text:" is kept verbatim, including an empty remainder.
  if (value.starts_with("text:")) return std::string(value.substr(5));
  throw ConfigError("network must be SLK, SNT, none or text:TEXT, not '" + std::string(value) +
                    "'");
}

uint16_t ParsePort(std::string_view value) {
  return static_cast<uint16_t>(ParseDecimal("port", value, 0, 65535));
}

// Options may repeat, and a later value overrides an earlier one; only words[0] must be NET:NODE.
ControllerConfig ParseController(const std::vector<std::string>& words) {
  if (words.empty()) throw ConfigError("controller needs NET:NODE");
  ControllerConfig cfg;
  std::tie(cfg.network, cfg.node) = ParseNetNode(words[0]);
  for (size_t i = 1; i < words.size(); ++i) {
    const auto [key, value] = KeyValue(words[i]);
    if (key == "clock") {
      cfg.clockArWord = static_cast<uint16_t>(ParseDecimal("clock", value, 0, 509));
    } else if (key == "mode") {
      bool found = false;
      for (const ModeName& m : kModes) {
        if (value == m.name) {
          cfg.mode = m.mode;
          found = true;
        }
      }
      if (!found) {
        throw ConfigError("mode must be program, monitor or run, not '" + std::string(value) + "'");
      }
    } else if (key == "clock-offset") {
      // A day either way is as far as a misset controller clock goes in practice.
      cfg.clockOffsetSeconds =
          static_cast<int32_t>(ParseDecimal("clock-offset", value, -86400, 86400));
    } else if (words[i] == "echo-bit7") {
      cfg.cmodeEchoBit7 = true;
    } else {
      throw ConfigError("unknown controller option '" + words[i] + "'");
    }
  }
  return cfg;
}

PlantFault ParseFault(const std::vector<std::string>& words) {
  if (words.empty()) throw ConfigError("fault needs a kind");
  const FaultSyntax* syntax = nullptr;
  // The last matching entry wins; the names in the table are distinct.
  for (const FaultSyntax& s : kFaultSyntax) {
    if (words[0] == s.name) syntax = &s;
  }
  if (syntax == nullptr) {
    std::string names;
    for (const FaultSyntax& s : kFaultSyntax)
      names += std::string(names.empty() ? "" : ", ") + s.name;
    throw ConfigError("unknown fault '" + words[0] + "' (known: " + names + ")");
  }
  PlantFault out;
  Fault& f = out.fault;
  f.kind = syntax->kind;
  // Views into words, which outlives this function's use of them; each key, including "at" and
  // "cmd", may appear only once.
  std::vector<std::string_view> seen;
  for (size_t i = 1; i < words.size(); ++i) {
    const auto [key, value] = KeyValue(words[i]);
    for (std::string_view s : seen) {
      if (s == key) throw ConfigError("fault parameter '" + std::string(key) + "' given twice");
    }
    seen.push_back(key);
    // Prefixes error messages, for example "delay ms must be a decimal number...".
    const std::string where = std::string(syntax->name) + " " + std::string(key);
    // count is allowed for every frame fault and for the kinds that list it (refuse, query-nul,
    // query-length); "every" becomes -1, otherwise 1..1000000.
    if (key == "count" && (syntax->frameFault || HasParam(syntax->params, key, nullptr))) {
      f.remaining =
          value == "every" ? -1 : static_cast<int>(ParseDecimal(where, value, 1, 1000000));
    } else if (syntax->frameFault && key == "cmd") {
      f.command = ParseCommand(value);
    } else if (syntax->frameFault && key == "at") {
      // Only recorded here; CheckPlant later verifies that the gateway has this controller.
      out.controller = ParseNetNode(value);
    } else if (!HasParam(syntax->params, key, nullptr)) {
      throw ConfigError("fault " + std::string(syntax->name) + " takes no parameter '" +
                        std::string(key) + "'");
    } else if (key == "ms") {
      f.delayMs = static_cast<uint32_t>(ParseDecimal(where, value, 0, 3600000));
    } else if (key == "after") {
      f.afterMs = static_cast<uint32_t>(ParseDecimal(where, value, 0, 3600000));
    } else if (key == "size") {
      f.pieceSize = static_cast<uint32_t>(ParseDecimal(where, value, 1, 2048));
    } else if (key == "pause") {
      f.pauseMs = static_cast<uint32_t>(ParseDecimal(where, value, 0, 60000));
    } else if (key == "code" && f.kind == FaultKind::kGatewayError) {
      f.nsb = static_cast<uint8_t>(ParseHex(where, value, 2));
    } else if (key == "code") {
      f.cEndCode = static_cast<uint8_t>(ParseHex(where, value, 2));
    } else if (key == "node") {
      f.node = static_cast<uint8_t>(ParseDecimal(where, value, 0, 255));
    } else if (key == "main") {
      f.finsMain = static_cast<uint8_t>(ParseHex(where, value, 2));
    } else if (key == "sub") {
      f.finsSub = static_cast<uint8_t>(ParseHex(where, value, 2));
    } else if (key == "relay") {
      // Up to four hex digits split into two bytes: "0102" gives relay1 0x01 and relay2 0x02,
      // while "12" gives 0x00 and 0x12.
      const unsigned long relay = ParseHex(where, value, 4);
      f.relay1 = static_cast<uint8_t>(relay >> 8);
      f.relay2 = static_cast<uint8_t>(relay & 0xFF);
    } else if (key == "echo") {
      f.echo = static_cast<uint16_t>(ParseHex(where, value, 4));
    } else if (key == "len") {
      f.length = static_cast<uint32_t>(ParseDecimal(where, value, 0, 65535));
    } else if (key == "tail") {
      f.tail = ParseHexBytes(where, value, 255);
    }
  }
  // A parameter a kind requires must be there: no silent default for the point of the fault.
  std::string_view rest(syntax->params);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    // For example "delay" without ms= fails with "fault delay needs ms=", while fins-end requires
    // only main.
    if (word.starts_with('!')) {
      bool given = false;
      for (std::string_view s : seen) given = given || s == word.substr(1);
      if (!given) {
        throw ConfigError("fault " + std::string(syntax->name) + " needs " +
                          std::string(word.substr(1)) + "=");
      }
    }
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return out;
}

Plant ParsePlant(std::string_view text) {
  Plant plant;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    // A final line without a newline is still read, and a trailing newline adds no empty pass
    // because text becomes empty.
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // The cut happens before quotes are read, so a '#' inside quotes also ends the line.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    try {
      std::vector<std::string> words = SplitWords(line);
      if (words.empty()) continue;
      // Copied because erasing the front element would invalidate a reference to it.
      const std::string keyword = words.front();
      words.erase(words.begin());
      if (keyword == "gateway") {
        if (words.empty()) throw ConfigError("gateway needs an address");
        PlantGateway g;
        g.config.address = words[0];
        for (size_t i = 1; i < words.size(); ++i) {
          const auto [key, value] = KeyValue(words[i]);
          if (key == "port") {
            g.config.port = ParsePort(value);
          } else if (key == "network") {
            g.config.networkText = ParseNetworkText(value);
          } else {
            throw ConfigError("unknown gateway option '" + words[i] + "'");
          }
        }
        plant.gateways.push_back(std::move(g));
      } else if (keyword == "controller" || keyword == "fault") {
        // Controllers and faults belong to the most recent gateway, so one must come first.
        if (plant.gateways.empty()) throw ConfigError(keyword + " before the first gateway");
        PlantGateway& g = plant.gateways.back();
        if (keyword == "controller") {
          g.config.controllers.push_back(ParseController(words));
        } else {
          g.faults.push_back(ParseFault(words));
        }
      } else {
        throw ConfigError("unknown statement '" + keyword + "'");
      }
    } catch (const ConfigError& e) {
      // lineNo is 1-based and counts blank and comment lines, so it matches the line in the source
      // text.
      throw ConfigError("line " + std::to_string(lineNo) + ": " + e.what());
    }
  }
  return plant;
}

void CheckPlant(const Plant& plant) {
  if (plant.gateways.empty()) throw ConfigError("no gateway defined");
  for (const PlantGateway& g : plant.gateways) {
    const auto& cs = g.config.controllers;
    // Pairwise comparison within one gateway; the same NET:NODE under two different gateways is
    // allowed.
    for (size_t i = 0; i < cs.size(); ++i) {
      for (size_t j = i + 1; j < cs.size(); ++j) {
        if (cs[i].network == cs[j].network && cs[i].node == cs[j].node) {
          throw ConfigError("gateway " + g.config.address + ": controller " +
                            std::to_string(cs[i].network) + ":" + std::to_string(cs[i].node) +
                            " defined twice");
        }
      }
    }
    for (const PlantFault& f : g.faults) {
      // Faults without "at" apply to the gateway itself and need no controller.
      if (!f.controller) continue;
      bool found = false;
      for (const ControllerConfig& c : cs) {
        found = found || (c.network == f.controller->first && c.node == f.controller->second);
      }
      if (!found) {
        throw ConfigError("gateway " + g.config.address + ": fault at " +
                          std::to_string(f.controller->first) + ":" +
                          std::to_string(f.controller->second) + ", which is no controller of it");
      }
    }
  }
}

std::vector<Gateway*> ApplyPlant(Simulator& sim, const Plant& plant) {
  // Checking first means an invalid plant adds no gateway to the simulator.
  CheckPlant(plant);
  std::vector<Gateway*> out;
  for (const PlantGateway& g : plant.gateways) {
    Gateway& gw = sim.addGateway(g.config);
    for (const PlantFault& f : g.faults) {
      if (f.controller) {
        // The lookup relies on CheckPlant having proved that this controller exists on this
        // gateway.
        gw.controller(f.controller->first, f.controller->second).injectFault(f.fault);
      } else {
        gw.injectFault(f.fault);
      }
    }
    // Pointers are returned in plant order; the simulator owns the gateways they point to.
    out.push_back(&gw);
  }
  return out;
}

}  // namespace anynet_sim
