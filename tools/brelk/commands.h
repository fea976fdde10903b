// The tool's commands: each drives the driver as a host would and prints
// what it got.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// A write value: decimal (also negative) or 0x hexadecimal, never octal;
// nullopt when it is no number or does not fit 32 bits.
std::optional<int64_t> ParseValue(const std::string& text);

int Info(KelMainFn kelMain);
int Check(KelMainFn kelMain, const Options& o);
int Parse(KelMainFn kelMain, const Options& o);
int Read(KelMainFn kelMain, const Options& o);
int Poll(KelMainFn kelMain, const Options& o);
int Write(KelMainFn kelMain, const Options& o);
int Stats(KelMainFn kelMain, const Options& o);

}  // namespace brelk::tool
