// brelk: a host for the driver on the command line. Loads the driver, serves
// its log function and drives it as a supervisory host would.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelkin/version.h"
#include "tools/brelk/commands.h"
#include "tools/brelk/loader.h"
#include "tools/brelk/session.h"

namespace {

using brelk::tool::kExitUsage;
using brelk::tool::OptionName;

std::string VersionText() {
  return "brelk " BRELKIN_VERSION " (" + std::to_string(sizeof(void*) * 8) + "-bit)";
}

// "info, check, ... or explain"
std::string CommandNames() {
  const std::span<const brelk::tool::Command> commands = brelk::tool::Commands();
  std::string names;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) names += i + 1 < commands.size() ? ", " : " or ";
    names += commands[i].name;
  }
  return names;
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
    return "a command is needed: " + CommandNames();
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

// brelk's own options, which come before the command, and its help.
void DefineBrelk(CLI::App& app, std::string& driverPath, bool& quiet) {
  app.set_version_flag("--version", VersionText(), "Print the version and the build (32/64-bit)");
  app.set_help_all_flag("--help-all", "Print the help of every command");
  app.require_subcommand(1);
  app.add_option("--driver", driverPath, "Driver library to load instead of the default")
      ->type_name("PATH");
  app.add_flag("-q,--quiet", quiet, "Show the driver's log only when the command fails");
  app.footer(std::string("Loads ") + brelk::tool::DriverFileName() +
             " from brelk's folder, else from ../lib beside it, else wherever the\n"
             "system finds libraries. The driver's log goes to standard error as \"  [LEVEL] "
             "text\".\n"
             "Exit status: 0 done, 1 the driver refused or failed, 2 usage or load error.\n"
             "Run brelk COMMAND --help for a command's options and an example.");
  app.formatter(std::make_shared<AllHelpFormatter>());
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
}

int Run(int argc, char** argv) {
  namespace tool = brelk::tool;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keeps log lines and output in order
  if (const int explained = tool::ExplainWords(argc, argv); explained >= 0) return explained;
  tool::Options o;
  std::string driverPath;
  bool quiet = false;
  CLI::App app("Drives the BRELKIN driver as a supervisory host does.", "brelk");
  DefineBrelk(app, driverPath, quiet);
  for (const tool::Command& command : tool::Commands()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    command.define(*sub, o);
    sub->group("Commands");
  }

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
  const std::string chosen = app.get_subcommands().front()->get_name();
  const tool::Command& command =
      *std::ranges::find(tool::Commands(), std::string_view(chosen), &tool::Command::name);

  tool::DriverLibrary driver;
  std::string error;
  if (!driver.Open(driverPath, &error)) {
    std::fprintf(stderr, "brelk: %s\n", error.c_str());
    return kExitUsage;
  }
  tool::SetQuiet(quiet);
  const int status = command.run != nullptr ? command.run(driver.kelMain(), o) : kExitUsage;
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
