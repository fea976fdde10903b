// brelk: a host for the driver on the command line. Loads the driver, serves
// its log function and drives it as a supervisory host would.
#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brelkin/version.h"
#include "reference/explain.h"
#include "tools/brelk/commands.h"
#include "tools/brelk/loader.h"
#include "tools/brelk/session.h"

namespace {

using brelk::tool::kExitUsage;

std::string VersionText() {
  return "brelk " BRELKIN_VERSION " (" + std::to_string(sizeof(void*) * 8) + "-bit)";
}

// The option name of an argument: "--count=4" -> "--count"; empty when the
// argument is no option (a value such as -5 included).
std::string OptionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) return {};
  return std::string(arg.substr(0, arg.find('=')));
}

// Says what CLI11 found in the words of this tool: where an option belongs
// when it came with the wrong command, which option lacks its value.
std::string DescribeUsageError(const CLI::App& app, const CLI::ParseError& e, int argc,
                               char** argv) {
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
  const auto find = [&](const std::string& name) {
    const CLI::Option* option = command != nullptr ? command->get_option_no_throw(name) : nullptr;
    return option != nullptr ? option : app.get_option_no_throw(name);
  };
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    for (int i = 1; i < argc; ++i) {
      const std::string name = OptionName(argv[i]);
      if (name.empty() || std::string_view(argv[i]).find('=') != std::string_view::npos) continue;
      const CLI::Option* option = find(name);
      const bool valueFollows = i + 1 < argc && OptionName(argv[i + 1]).empty();
      if (option != nullptr && option->get_type_size() > 0 && !valueFollows) {
        return name + " needs a value";
      }
    }
  }
  // The command's word: the first that is neither an option nor --driver's value.
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--driver") ++at;
    if (!arg.starts_with("-")) break;
  }
  if (command == nullptr) {
    if (at < argc) return "unknown command " + std::string(argv[at]);
    return "a command is needed: info, check, parse, read, poll, stats, write, probe or explain";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // The first option that its place does not know: brelk's own before the
    // command, the command's after it.
    int stray = 0;
    for (int i = 1; i < argc && stray == 0; ++i) {
      const std::string name = OptionName(argv[i]);
      const CLI::App& owner = i < at ? app : *command;
      if (i != at && !name.empty() && owner.get_option_no_throw(name) == nullptr) stray = i;
    }
    if (stray == 0) {
      if (command->get_name() == "read") return std::string(e.what()) + " (read takes one GATE)";
      return e.what();
    }
    const std::string name = OptionName(argv[stray]);
    if (stray > at && app.get_option_no_throw(name) != nullptr) {
      return name + " goes before the command: brelk " + name + " ... " + command->get_name();
    }
    std::string owners;
    for (const CLI::App* other : app.get_subcommands({})) {
      if (other->get_option_no_throw(name) != nullptr) {
        owners.append(owners.empty() ? "" : ", ").append(other->get_name());
      }
    }
    if (owners.empty()) return "unknown option " + name;
    if (stray < at) return name + " is an option of " + owners + " and goes after the command";
    return name + " is an option of " + owners + ", not of " + command->get_name();
  }
  return e.what();
}

// --help-all, which the man page is made from: each command as a paragraph
// "brelk COMMAND [OPTIONS] ARGS:" with its description, arguments, options
// and example (help2man makes each a subsection).
class AllHelpFormatter : public CLI::Formatter {
 public:
  std::string make_expanded(const CLI::App* command) const override {
    std::string usage = make_usage(command, "brelk " + command->get_name());
    usage = usage.substr(usage.find(": ") + 2);
    usage.pop_back();  // the line end
    std::string out = "\n" + usage + ":\n  " + command->get_description() + "\n\n";
    for (const CLI::Option* option : command->get_options()) {
      if (option == command->get_help_ptr() || option == command->get_help_all_ptr()) continue;
      out += make_option(option, option->get_positional());
    }
    std::string footer = command->get_footer();
    // Blank lines stay blank: help2man ends a paragraph there.
    for (size_t at = footer.find('\n'); at != std::string::npos; at = footer.find('\n', at + 1)) {
      if (at + 1 < footer.size() && footer[at + 1] != '\n') footer.insert(at + 1, "  ");
    }
    return out + "\n  " + footer + "\n";
  }
};

// `explain` takes its words as they are: a log line may begin with "-"
// ("- Probably Server not ready or not found"). Nothing else: -1.
int ExplainWords(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--driver") {
      ++i;
      continue;
    }
    if (!OptionName(arg).empty()) continue;
    if (arg != "explain") return -1;
    std::string query;
    for (int word = i + 1; word < argc; ++word) {
      if (!query.empty()) query += ' ';
      query += argv[word];
    }
    if (query.empty() || query == "--help" || query == "-h") {
      std::fputs(brelk::reference::kExplainUsage, query.empty() ? stderr : stdout);
      return query.empty() ? kExitUsage : 0;
    }
    return brelk::reference::Explain(query, stdout);
  }
  return -1;
}

int Run(int argc, char** argv) {
  namespace tool = brelk::tool;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keeps log lines and output in order
  if (const int explained = ExplainWords(argc, argv); explained >= 0) return explained;
  tool::Options o;
  std::string driverPath;
  bool quiet = false;

  CLI::App app("Drives the BRELKIN driver as a supervisory host does.", "brelk");
  app.set_version_flag("--version", VersionText(), "Print the version and the build (32/64-bit)");
  app.set_help_all_flag("--help-all", "Print the help of every command");
  app.require_subcommand(1);
  app.add_option("--driver", driverPath, "Driver library to load instead of the default")
      ->type_name("PATH");
  app.add_flag("-q,--quiet", quiet, "Show the driver's log only when the command fails");
  app.footer(std::string("Loads ") + tool::DriverFileName() +
             " from brelk's folder, else from ../lib beside it, else wherever the\n"
             "system finds libraries. The driver's log goes to standard error as \"  [LEVEL] "
             "text\".\n"
             "Exit status: 0 done, 1 the driver refused or failed, 2 usage or load error.\n"
             "Run brelk COMMAND --help for a command's options and an example.");
  app.formatter(std::make_shared<AllHelpFormatter>());
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");

  // Options of the commands that cold-start the driver.
  const auto addStart = [&o](CLI::App* command, bool timeout) {
    command->add_option("--dir", o.start.dir, "Folder of the INT file (default: the current one)")
        ->type_name("DIR");
    command
        ->add_option("--int", o.start.intNumber,
                     "INT file number: BRELKnn.INT, BRELKn.INT, BRELK.INT (default 0)")
        ->type_name("N");
    if (timeout) {
      command
          ->add_option("--timeout", o.start.timeout,
                       "Socket timeout, hundredths of a second (default 100)")
          ->type_name("T");
    }
  };
  const CLI::Validator gateType(
      [](const std::string& text) {
        return tool::GateTypeOption(text) ? std::string() : "is word, bit, dword, text or a number";
      },
      "", "gate type");
  const auto addGate = [&o, &gateType](CLI::App* command, bool count) {
    command
        ->add_option("--type", o.gate.type,
                     "word, bit (6), dword (3), text (7) or a number (default: by the text)")
        ->type_name("TYPE")
        ->check(gateType);
    if (count) {
      command->add_option("--count", o.gate.count, "Elements; above 1 makes a block (default 1)")
          ->type_name("N")
          ->check(CLI::Range(0, 100000).description(""));
    }
    command->add_flag("--block", o.gate.block, "Set the gate up as a block");
  };
  const auto addJson = [&o](CLI::App* command) {
    command->add_flag("--json", o.json, "One JSON object per gate: text, result, values");
  };

  CLI::App* info = app.add_subcommand("info", "Driver name, private block size and banner");
  info->footer("Example:\n  brelk info");

  CLI::App* check =
      app.add_subcommand("check", "Cold-start; show the log, node table and clock locations");
  addStart(check, true);
  check->footer(
      "Node lines may carry words after the host name (timeout=N, demote=S, readonly,\n"
      "nocontrol); each word the driver does not know is named with its line, and makes\n"
      "the exit status 1 as a failed cold start does.\n\n"
      "Example:\n  brelk check --dir /etc/brelk --int 3");

  CLI::App* parse =
      app.add_subcommand("parse", "Set gates up as a host does; show AddressInfo or why refused");
  parse->add_option("GATE", o.gates, "Gate address texts")->required()->type_name("");
  addGate(parse, true);
  addStart(parse, false);
  parse->footer("Example:\n  brelk parse 1F001005D00100 1F001005I0000107 --dir /etc/brelk");

  CLI::App* read = app.add_subcommand("read", "Read one gate and print its values");
  std::string readGate;
  read->add_option("GATE", readGate, "Gate address text")->required()->type_name("");
  addGate(read, true);
  addJson(read);
  addStart(read, true);
  read->footer("Example:\n  brelk read 1F001005D00100 --count 10 --dir /etc/brelk");

  CLI::App* poll =
      app.add_subcommand("poll", "Read gates round after round; fails if any read failed");
  poll->add_option("GATE", o.gates, "Gate address texts")->required()->type_name("");
  poll->add_option("--every", o.every, "Seconds between rounds (default 1)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](const std::string& text) {
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            const bool ok = end != text.c_str() && *end == '\0' && seconds >= 0;
            return ok ? std::string() : "is a number of seconds, 0 or more";
          },
          "", "seconds"));
  poll->add_option("--times", o.times, "Rounds (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, INT_MAX).description(""));
  poll->add_flag("--stats", o.stats,
                 "After the rounds: each round's wall time and the link statistics of the "
                 "gates' station keys");
  addGate(poll, true);
  addJson(poll);
  addStart(poll, true);
  poll->footer(
      "Example:\n  brelk poll 1F001005D00100 1C002009!PLC_STATUS --every 0.5 --times 10 --json");

  CLI::App* stats = app.add_subcommand(
      "stats", "Print the link statistics of station keys, as the LINK_STATS gate gives them");
  const CLI::Validator stationKey(
      [](const std::string& text) {
        return tool::StationKeyOption(text) ? std::string() : "is not a station key (0-9, A-Z)";
      },
      "", "station key");
  stats->add_option("KEY", o.keys, "Station keys")->required()->type_name("")->check(stationKey);
  stats
      ->add_option("--read", o.reads,
                   "A gate to read first, not printed (repeat for more); the statistics count it")
      ->type_name("GATE")
      ->allow_extra_args(false);
  stats->add_option("--times", o.times, "Rounds of --read (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, INT_MAX).description(""));
  addJson(stats);
  addStart(stats, true);
  stats->footer(
      "Counted by the driver since the cold start, so without --read a key shows no requests.\n"
      "Items: requests, good answers, failed exchanges, rejected answers, connections opened,\n"
      "demotions, refused while demoted, state (0 up, 1 demoted), seconds since good answer\n"
      "(-1 never), last and longest round trip in microseconds.\n\n"
      "Example:\n  brelk stats A B --read AF001005D00100 --times 10 --dir /etc/brelk");

  CLI::App* write =
      app.add_subcommand("write", "Write a word, a block, a bit, or drive a command gate");
  const CLI::Validator number(
      [](const std::string& text) {
        return tool::ParseValue(text) ? std::string()
                                      : "is not a 32-bit number (decimal or 0x hexadecimal)";
      },
      "", "value");
  std::string writeGate;
  write->add_option("GATE", writeGate, "Gate address text")->required()->type_name("");
  write
      ->add_option("VALUE", o.values,
                   "Values: decimal or 0x hexadecimal, that fit the gate; several make a block")
      ->required()
      ->type_name("")
      ->check(number);
  addGate(write, false);
  addStart(write, true);
  write->footer(
      "Each value must fit its gate: 0 to 255 on a byte-wide area and for RUN's mode byte,\n"
      "0 to 65535 on a word, 0 to 4294967295 with --type dword, 0 or 1 on a bit gate. Other\n"
      "than for a bit or RUN, a negative value down to -128, -32768 or -2147483648 is written\n"
      "as its two's complement; reads print it unsigned (-1 written to a word reads 65535).\n"
      "Several values with --type dword make a block of 32-bit elements, two words each, the\n"
      "low word first. PLC_STATUS, PLC_MODE, PLC_TIME and the other status gates only read.\n"
      "A value that does not fit or a gate that only reads is a usage error (exit status 2)\n"
      "and nothing is written.\n\n"
      "Example:\n  brelk write 1F001005D00100 1 2 3 4 --dir /etc/brelk");

  CLI::App* probe = app.add_subcommand(
      "probe", "First contact: which stage fails for each station and controller; reads only");
  const CLI::Validator controllerText(
      [](const std::string& text) {
        return tool::ControllerTextOption(text)
                   ? std::string()
                   : "does not name a controller: station key, F or C, network and node, as a "
                     "gate text starts (1F001005)";
      },
      "", "controller");
  probe->add_option("GATE", o.gates, "Controllers to ask: gate texts, or their first 8 characters")
      ->type_name("")
      ->check(controllerText);
  probe->add_flag("--json", o.json,
                  "One JSON object per line: station, gate (controller lines), stage, figures");
  addStart(probe, true);
  probe->footer(
      "Cold-starts the driver with the INT file and reports the file's faults by line. Then,\n"
      "for every station (node line) of the INT file, one request through the gateway: the\n"
      "status of the first GATE given for that station, or else of network 0 node 0, which\n"
      "only serves to connect and ask the gateway's network. For every GATE its controller's\n"
      "status and clock, with the clock's offset from this PC corrected by half the round\n"
      "trip. One line each, with the stage reached: lookup (the host name), connect (TCP\n"
      "to the gateway), network (the gateway's network question), route (the way to the\n"
      "controller: network and node numbers), controller (the controller refused) or ok;\n"
      "the time each stage took, and for a failure the driver's line, what it means and\n"
      "what to check, as brelk explain tells it.\n\n"
      "probe never writes: it sends only status and clock reads and the network question.\n"
      "Exit status 0 when every station and controller answered, 1 when any did not.\n\n"
      "Example:\n  brelk probe 1F001005 2C002009D00100 --dir /etc/brelk");

  // Listed for the help; its words are taken before CLI11 sees them.
  CLI::App* explain = app.add_subcommand(
      "explain", "Look a log line, an NSB byte or an end code up: meaning, what to check");
  std::vector<std::string> explainWords;
  explain->add_option("TEXT", explainWords, "A log line, nsb HH, fins MMSS or c HH (quote a line)")
      ->required()
      ->type_name("");
  explain->footer("Example:\n  brelk explain \"Trying to connect to socket. Retry:3.\"");

  for (CLI::App* command : app.get_subcommands({})) command->group("Commands");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --help-all, --version
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string help =
        chosen.empty() ? "brelk --help" : "brelk " + chosen[0]->get_name() + " --help";
    std::fprintf(stderr, "brelk: %s\n(see %s)\n", DescribeUsageError(app, e, argc, argv).c_str(),
                 help.c_str());
    return kExitUsage;
  }
  if (read->parsed()) o.gates = {readGate};
  if (write->parsed()) o.gates = {writeGate};

  tool::DriverLibrary driver;
  std::string error;
  if (!driver.Open(driverPath, &error)) {
    std::fprintf(stderr, "brelk: %s\n", error.c_str());
    return kExitUsage;
  }
  tool::SetQuiet(quiet);
  int status = kExitUsage;
  const tool::KelMainFn kelMain = driver.kelMain();
  if (info->parsed()) status = tool::Info(kelMain);
  if (check->parsed()) status = tool::Check(kelMain, o);
  if (parse->parsed()) status = tool::Parse(kelMain, o);
  if (read->parsed()) status = tool::Read(kelMain, o);
  if (poll->parsed()) status = tool::Poll(kelMain, o);
  if (write->parsed()) status = tool::Write(kelMain, o);
  if (stats->parsed()) status = tool::Stats(kelMain, o);
  if (probe->parsed()) status = tool::Probe(kelMain, o);
  tool::ReleaseLog(status != tool::kExitOk);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brelk: %s\n", e.what());
    return kExitUsage;
  }
}
