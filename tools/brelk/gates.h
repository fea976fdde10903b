// Gates as a host sets them up and reads them, and the INT file as the
// driver's loader reads it: what every command of the tool builds on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gate_facts.h"
#include "reference/contact.h"
#include "tools/brelk/session.h"

namespace brelk::tool {

// How a gate is set up beyond what its text implies.
struct GateOptions {
  std::optional<std::string> type;  // word, bit, dword, text or a number
  std::optional<int32_t> count;
  bool block = false;
};

// The gate type that a --type text names, or nullopt.
std::optional<int32_t> GateTypeOption(const std::string& text);

bool IsCommandGate(std::string_view gate);
// The command gate that the text names, or null.
const gate::CommandGate* FindCommandGate(std::string_view gate);

// How the host sets a gate up, from its text and the options.
struct GateSetup {
  int32_t gateType = 0;
  int32_t count = 1;
  bool block = false;
};
GateSetup InferGate(const std::string& gate, const GateOptions& o, size_t values = 1);

struct Parsed {
  bool ok = false;
  AddressInfo info{};
  std::string reason;  // when refused
};
Parsed ParseGate(Session& session, const std::string& gate, const GateSetup& s);

// The host's data buffer for the gate, and the record that hands it over.
size_t BufferSize(const GateSetup& s);
IoRecord MakeIo(const std::string& gate, const GateSetup& s, const AddressInfo& info, void* data);

// What a read delivers, by the gate's setup.
enum class Shape { kClockText, kStatus, kLinkStats, kDword, kWord, kBytes, kWords };

// One read as the host made it: what came back, and the driver's lines with
// their times.
struct Reading {
  std::string gate;
  int32_t result = BRELK_OK;  // the driver's; 1 also for a refused parse
  std::string error;          // what failed, when result is not 0
  std::string logged;         // the driver's messages of a failed read
  Shape shape = Shape::kWord;
  std::vector<uint32_t> values;
  std::string text;                         // the clock
  std::vector<reference::TimedLine> lines;  // since the call began
  double callMs = 0;
  std::chrono::system_clock::time_point sentAt;  // when the call began
};

// Sets the gate up as a host would (by its text and the options) and reads it.
Reading ReadGate(Session& session, const std::string& gate, const GateOptions& o);

// The INT file the driver opened, as its log names it; empty when none.
std::string IntFileOpened(const std::vector<std::string>& logged);

// A node line of the INT file, read by the loader's own rules, and what
// brelk says of each word after the host name that the driver does not take.
struct IntNodeLine {
  int line;
  char key;
  std::string host;
  std::vector<std::string> wordFaults;
};
std::vector<IntNodeLine> IntNodeLines(const std::string& name);

// An IPv4 address as the driver keeps it (network byte order), dotted.
std::string Dotted(uint32_t address);

}  // namespace brelk::tool
