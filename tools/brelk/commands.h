// The tool's commands: each drives the driver as a host would and prints
// what it got.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference/contact.h"
#include "tools/brelk/loader.h"
#include "tools/brelk/session.h"

namespace brelk::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// How a gate is set up beyond what its text implies.
struct GateOptions {
  std::optional<std::string> type;  // word, bit, dword, text or a number
  std::optional<int32_t> count;
  bool block = false;
};

struct Options {
  StartOptions start;
  GateOptions gate;
  std::vector<std::string> gates;
  std::vector<std::string> values;  // write
  bool json = false;                // read, poll
  double every = 1.0;               // poll
  int times = 1;                    // poll, stats
  bool stats = false;               // poll: the link statistics after the rounds
  std::vector<std::string> keys;    // stats: station keys
  std::vector<std::string> reads;   // stats: gates read before
};

// The gate type that a --type text names, or nullopt.
std::optional<int32_t> GateTypeOption(const std::string& text);
// A station key as stats takes it: one of 0-9, A-Z.
bool StationKeyOption(const std::string& text);
// A controller as probe takes it: a gate text's first eight characters,
// station key, series, network and node (1F001005); more may follow.
bool ControllerTextOption(const std::string& text);
// A write value: decimal (also negative) or 0x hexadecimal, never octal;
// nullopt when it is no number or does not fit 32 bits.
std::optional<int64_t> ParseValue(const std::string& text);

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

int Info(KelMainFn kelMain);
int Check(KelMainFn kelMain, const Options& o);
int Parse(KelMainFn kelMain, const Options& o);
int Read(KelMainFn kelMain, const Options& o);
int Poll(KelMainFn kelMain, const Options& o);
int Write(KelMainFn kelMain, const Options& o);
int Stats(KelMainFn kelMain, const Options& o);
int Probe(KelMainFn kelMain, const Options& o);

}  // namespace brelk::tool
