// brelk explain: a logged line, a gateway error byte or an end code looked
// up in the reference table; no driver needed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <string_view>

#include "reference/explain.h"
#include "tools/brelk/commands.h"

namespace brelk::tool {

// Listed for the help; its words are taken before CLI11 sees them.
void DefineExplain(CLI::App& command, Options& o) {
  command.add_option("TEXT", o.words, "A log line, nsb HH, fins MMSS or c HH (quote a line)")
      ->required()
      ->type_name("");
  command.footer("Example:\n  brelk explain \"Trying to connect to socket. Retry:3.\"");
}

// A log line may begin with "-" ("- Probably Server not ready or not
// found"), so the words after explain are the text, whatever they look like.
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
      std::fputs(reference::kExplainUsage, query.empty() ? stderr : stdout);
      return query.empty() ? kExitUsage : 0;
    }
    return reference::Explain(query, stdout);
  }
  return -1;
}

}  // namespace brelk::tool
