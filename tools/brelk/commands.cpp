/*
 * Lists the tool's commands with their help summaries and the functions that define and run each,
 * and adds the options several commands share to a CLI11 subcommand. Each option is bound to a
 * field of Options, so parsing the command line fills that struct in place. OptionName lets a
 * caller tell an option from a negative number among the arguments.
 */
#include "tools/brelk/commands.h"

#include <CLI/CLI.hpp>

namespace brelk::tool {

namespace {

// The help lists the commands in this order. Only explain has no run function, so any caller of
// run must check it first.
constexpr Command kCommands[] = {
    {.name = "info",
     .summary = "Driver name, private block size and banner",
     .define = DefineInfo,
     .run = Info},
    {.name = "check",
     .summary = "Cold-start; show the log, node table and clock locations",
     .define = DefineCheck,
     .run = Check},
    {.name = "parse",
     .summary = "Set gates up as a host does; show AddressInfo or why refused",
     .define = DefineParse,
     .run = Parse},
    {.name = "read",
     .summary = "Read one gate and print its values",
     .define = DefineRead,
     .run = Read},
    {.name = "poll",
     .summary = "Read gates round after round; fails if any read failed",
     .define = DefinePoll,
     .run = Poll},
    {.name = "stats",
     .summary = "Print the link statistics of station keys, as the LINK_STATS gate gives them",
     .define = DefineStats,
     .run = Stats},
    {.name = "write",
     .summary = "Write a word, a block, a bit, or drive a command gate",
     .define = DefineWrite,
     .run = Write},
    {.name = "probe",
     .summary = "First contact: which stage fails for each station and controller; reads only",
     .define = DefineProbe,
     .run = Probe},
    {.name = "explain",
     .summary = "Look a log line, an NSB byte or an end code up: meaning, what to check",
     .define = DefineExplain,
     .run = nullptr},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

// The argument needs a dash and a second character that is not a digit, so "-5" and "-" give empty
// while "-v" gives "-v" and "--count=4" gives "--count". Without '=' find gives npos and the whole
// argument is kept.
std::string OptionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) return {};
  return std::string(arg.substr(0, arg.find('=')));
}

// The commands that cold-start the driver.
void AddStartOptions(CLI::App& command, Options& o, bool timeout) {
  command.add_option("--dir", o.start.dir, "Folder of the INT file (default: the current one)")
      ->type_name("DIR");
  command
      .add_option("--int", o.start.intNumber,
                  "INT file number: BRELKnn.INT, BRELKn.INT, BRELK.INT (default 0)")
      ->type_name("N");
  // Only commands whose caller passes timeout as true get --timeout.
  if (timeout) {
    command
        .add_option("--timeout", o.start.timeout,
                    "Socket timeout, hundredths of a second (default 100)")
        ->type_name("T");
  }
}

void AddGateOptions(CLI::App& command, Options& o, bool count) {
  // CLI11 treats an empty string from the check as success and any other text as the error it
  // shows. InferGate maps the same text again later through GateTypeOption.
  const CLI::Validator gateType(
      [](const std::string& text) {
        return GateTypeOption(text) ? std::string() : "is word, bit, dword, text or a number";
      },
      "", "gate type");
  command
      .add_option("--type", o.gate.type,
                  "word, bit (6), dword (3), text (7) or a number (default: by the text)")
      ->type_name("TYPE")
      ->check(gateType);
  if (count) {
    // The empty description keeps the range out of the help text. A count of 0 is accepted.
    command.add_option("--count", o.gate.count, "Elements; above 1 makes a block (default 1)")
        ->type_name("N")
        ->check(CLI::Range(0, 100000).description(""));
  }
  command.add_flag("--block", o.gate.block, "Set the gate up as a block");
}

void AddJsonOption(CLI::App& command, Options& o) {
  command.add_flag("--json", o.json, "One JSON object per gate: text, result, values");
}

}  // namespace brelk::tool
