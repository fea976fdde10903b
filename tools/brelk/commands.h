// The tool's commands: each defines its options on the command line and
// drives the driver as a host would.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/brelk/gates.h"
#include "tools/brelk/loader.h"
#include "tools/brelk/session.h"

namespace CLI {
class App;
}  // namespace CLI

namespace brelk::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What the command line gave, each field for the commands named.
struct Options {
  StartOptions start;
  GateOptions gate;
  std::vector<std::string> gates;   // parse, poll, probe
  std::string target;               // read, write: the one GATE
  std::vector<std::string> values;  // write
  bool json = false;                // read, poll, stats, probe
  double every = 1.0;               // poll
  int times = 1;                    // poll, stats
  bool stats = false;               // poll: the link statistics after the rounds
  std::vector<std::string> keys;    // stats: station keys
  std::vector<std::string> reads;   // stats: gates read before
  std::vector<std::string> words;   // explain, for the help only
};

struct Command {
  std::string_view name;
  std::string_view summary;
  // Adds the command's arguments, options and footer, bound to `o`.
  void (*define)(CLI::App& command, Options& o);
  // Null for explain: it runs before the command line is parsed and needs
  // no driver.
  int (*run)(KelMainFn kelMain, const Options& o);
};

// Every command, in the order the help lists them.
std::span<const Command> Commands();

// The option name of an argument: "--count=4" -> "--count"; empty when the
// argument is no option (a value such as -5 included).
std::string OptionName(std::string_view arg);

// Options that several commands share.
void AddStartOptions(CLI::App& command, Options& o, bool timeout);
void AddGateOptions(CLI::App& command, Options& o, bool count);
void AddJsonOption(CLI::App& command, Options& o);

void DefineInfo(CLI::App& command, Options& o);
int Info(KelMainFn kelMain, const Options& o);
void DefineCheck(CLI::App& command, Options& o);
int Check(KelMainFn kelMain, const Options& o);
void DefineParse(CLI::App& command, Options& o);
int Parse(KelMainFn kelMain, const Options& o);
void DefineRead(CLI::App& command, Options& o);
int Read(KelMainFn kelMain, const Options& o);
void DefinePoll(CLI::App& command, Options& o);
int Poll(KelMainFn kelMain, const Options& o);
void DefineStats(CLI::App& command, Options& o);
int Stats(KelMainFn kelMain, const Options& o);
void DefineWrite(CLI::App& command, Options& o);
int Write(KelMainFn kelMain, const Options& o);
void DefineProbe(CLI::App& command, Options& o);
int Probe(KelMainFn kelMain, const Options& o);
void DefineExplain(CLI::App& command, Options& o);
// explain's words as they are, when the command is explain: its exit
// status; -1 for any other command.
int ExplainWords(int argc, char** argv);

}  // namespace brelk::tool
