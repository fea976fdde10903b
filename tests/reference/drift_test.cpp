// The driver's message catalogue (driver/base/messages.def), the reference
// table and the driver's sources walked together: every catalogue entry has
// one row and every row an entry; the driver logs every entry, at the
// entry's level, and never a text of its own.
//
//   reference_drift_test DRIVER_FOLDER
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "reference/reference.h"

namespace brelk::reference_test {
namespace {

std::filesystem::path gDriver;

// ---- the log calls of a source text

// The source with comments, preprocessor lines and the insides of literals
// blanked, line breaks kept: what is left of a string literal is its quotes.
std::string Masked(const std::string& s) {
  std::string out(s);
  const auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < out.size(); ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
  };
  bool lineStart = true;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (lineStart && c == '#') {
      size_t end = i;
      while (end < s.size() && (s[end] != '\n' || s[end - 1] == '\\')) ++end;
      blank(i, end);
      i = end;
    } else if (s.compare(i, 2, "//") == 0) {
      const size_t end = std::min(s.find('\n', i), s.size());
      blank(i, end);
      i = end;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
      blank(i, end);
      i = end;
    } else if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < s.size() && s[end] != c) end += s[end] == '\\' ? 2 : 1;
      blank(c == '"' ? i + 1 : i, c == '"' ? end : end + 1);
      i = end + 1;
    } else {
      ++i;
    }
    if (c == '\n') {
      lineStart = true;
    } else if (c != ' ' && c != '\t') {
      lineStart = false;
    }
  }
  return out;
}

// The index of the bracket that closes the one at `open`.
size_t Closing(const std::string& s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '{' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == '}' || s[i] == ']') && --depth == 0) return i;
  }
  return std::string::npos;
}

std::vector<std::string> NamesIn(const std::string& text) {
  static const std::regex kName(R"(\bmsg::(k\w+))");
  std::vector<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), kName), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// The catalogue names a function of the same source returns: a format
// chosen by a helper such as SeriesRefusal(series).
std::vector<std::string> NamesOfFunction(const std::string& masked, const std::string& name) {
  const std::regex definition("\\b" + name + R"(\s*\([^;{()]*\)\s*(const\s*)?\{)");
  std::smatch found;
  if (!std::regex_search(masked, found, definition)) return {};
  const size_t open = static_cast<size_t>(found.position(0) + found.length(0) - 1);
  const size_t close = Closing(masked, open);
  if (close == std::string::npos) return {};
  return NamesIn(masked.substr(open, close - open));
}

struct LogCall {
  std::string level;               // the level argument's text, e.g. kLogLevel
  std::vector<std::string> names;  // the catalogue entries its format may be
  int line;
  std::string problem;  // when the format is not a catalogue entry
};

// Every `NAME.log(LEVEL, FORMAT, ...)` and `NAME->log(...)`: FORMAT names
// catalogue entries (msg::kSomeName, or a choice of them), or calls a
// function of the same source that returns one.
std::vector<LogCall> LogCalls(const std::string& source) {
  const std::string masked = Masked(source);
  static const std::regex kCall(R"((\.|->)\s*log\s*\()");
  std::vector<LogCall> calls;
  for (std::sregex_iterator it(masked.begin(), masked.end(), kCall), end; it != end; ++it) {
    const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
    const size_t close = Closing(masked, open);
    LogCall call;
    call.line = static_cast<int>(std::count(masked.begin(), masked.begin() + open, '\n')) + 1;
    // The arguments, split at the commas outside brackets.
    std::vector<std::string> args(1);
    for (size_t i = open + 1; i < close && close != std::string::npos; ++i) {
      if (masked[i] == '(' || masked[i] == '{' || masked[i] == '[') {
        const size_t inner = Closing(masked, i);
        args.back() += masked.substr(i, inner - i + 1);
        i = inner;
      } else if (masked[i] == ',') {
        args.emplace_back();
      } else {
        args.back() += masked[i];
      }
    }
    if (args.size() < 2) {
      call.problem = "logs without a format";
      calls.push_back(std::move(call));
      continue;
    }
    static const std::regex kTrim(R"(^\s+|\s+$)");
    call.level = std::regex_replace(args[0], kTrim, "");
    const std::string format = args[1];
    static const std::regex kHelper(R"(^\s*(\w+)\s*\()");
    std::smatch helper;
    call.names = NamesIn(format);
    if (call.names.empty() && std::regex_search(format, helper, kHelper)) {
      call.names = NamesOfFunction(masked, helper[1]);
    }
    if (format.find('"') != std::string::npos) {
      call.problem = "logs a text of its own, not a catalogue entry";
    } else if (call.names.empty()) {
      call.problem = "logs a format that names no catalogue entry";
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// ---- the driver's sources

struct Found {
  std::string level;
  std::string where;  // file:line
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every catalogue name every log call under the driver folder may log.
std::multimap<std::string, Found> DriverLogs(std::vector<std::string>* problems) {
  std::multimap<std::string, Found> logged;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gDriver)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string name = std::filesystem::relative(entry.path(), gDriver).string();
    for (const LogCall& call : LogCalls(ReadFile(entry.path()))) {
      const std::string where = name + ":" + std::to_string(call.line);
      if (!call.problem.empty()) problems->push_back(where + " " + call.problem);
      for (const std::string& n : call.names) logged.emplace(n, Found{call.level, where});
    }
  }
  return logged;
}

const msg::Entry* InCatalogue(std::string_view name) {
  for (const msg::Entry& e : msg::kCatalogue) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

int LevelOf(const std::string& argument) {
  static const std::map<std::string, int> kLevels = {{"kLogLevel", kLogLevel},
                                                     {"kLogLevelVersion", kLogLevelVersion}};
  const auto it = kLevels.find(argument);
  return it == kLevels.end() ? -1 : it->second;
}

// The catalogue is made from the rows of messages.def, so it lists every
// text the header declares; a text declared beside the rows is a name the
// catalogue lacks, which the walk of the driver's log calls reports.
TEST(Catalogue, HoldsEveryTextOnceAtALevel) {
  std::set<std::string_view> texts;
  for (const msg::Entry& e : msg::kCatalogue) {
    EXPECT_TRUE(texts.insert(e.text).second) << e.name << ": \"" << e.text << "\" twice";
    EXPECT_TRUE(e.level == kLogLevel || e.level == kLogLevelVersion) << e.name;
  }
}

TEST(Drift, EveryLogCallLogsACatalogueEntry) {
  std::vector<std::string> problems;
  const auto logged = DriverLogs(&problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_FALSE(logged.empty()) << "no log call found under " << gDriver;
}

TEST(Drift, TheDriverLogsEveryEntryAtItsLevel) {
  std::vector<std::string> problems;
  const auto logged = DriverLogs(&problems);
  for (const auto& [name, found] : logged) {
    const msg::Entry* e = InCatalogue(name);
    if (e == nullptr) {
      ADD_FAILURE() << found.where << " logs msg::" << name << ", which the catalogue lacks";
      continue;
    }
    EXPECT_EQ(e->level, LevelOf(found.level))
        << found.where << " logs " << name << " at " << found.level;
  }
  for (const msg::Entry& e : msg::kCatalogue) {
    EXPECT_TRUE(logged.count(std::string(e.name)) > 0)
        << "the catalogue names " << e.name << " (\"" << e.text
        << "\"), which no driver source logs";
  }
}

TEST(Table, EveryEntryHasOneRowAndEveryRowAnEntry) {
  std::map<std::string_view, int> rows;
  for (const reference::Message& m : reference::kMessages) {
    ++rows[m.entry.name];
    const msg::Entry* e = InCatalogue(m.entry.name);
    ASSERT_NE(e, nullptr) << "the row of " << m.entry.name << " names no catalogue entry";
    EXPECT_EQ(m.entry.text, e->text) << m.entry.name;
    EXPECT_EQ(m.entry.level, e->level) << m.entry.name;
  }
  for (const msg::Entry& e : msg::kCatalogue) {
    EXPECT_EQ(rows[e.name], 1) << e.name << " (\"" << e.text << "\") needs one row in the table";
  }
  EXPECT_EQ(InCatalogue(reference::kUnknown.entry.name), nullptr)
      << "the row for an unknown line is no catalogue entry";
}

// The call reader on the forms the driver uses, and on those it must refuse.
struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> names;
  size_t problems;
};

const Case kCases[] = {
    {.name = "a literal format is refused, also over lines",
     .source = "void F() {\n  p.log(kLogLevel,\n  \"a %d \"\n  \"b\", 1);\n}",
     .names = {},
     .problems = 1},
    {.name = "pointer call",
     .source = "void F() { p->log(kLogLevel, msg::kRecvFailed, rc); }",
     .names = {"kRecvFailed"},
     .problems = 0},
    {.name = "comments and strings are not calls",
     .source = "// p.log(kLogLevel, msg::kOld);\n/* p.log(kLogLevel, msg::kOlder); */\n"
               "void F() { Use(\"p.log(kLogLevel, msg::kFake)\"); q.log(kLogLevel, msg::kReal); }",
     .names = {"kReal"},
     .problems = 0},
    {.name = "preprocessor lines are skipped",
     .source = "#define LOG p.log(kLogLevel, msg::kX) \\\n  p.log(kLogLevel, msg::kY)\n"
               "void F() { p.log(kLogLevel, msg::kZ); }",
     .names = {"kZ"},
     .problems = 0},
    {.name = "a choice of two entries",
     .source = "void F() { p.log(kLogLevel, c ? msg::kA : msg::kB, 'x'); }",
     .names = {"kA", "kB"},
     .problems = 0},
    {.name = "a function's entries",
     .source = "const char* Pick(bool a) { return a ? msg::kOne : msg::kTwo; }\n"
               "void F() { p.log(kLogLevel, Pick(true), 'x'); }",
     .names = {"kOne", "kTwo"},
     .problems = 0},
    {.name = "a lambda inside the function does not hide it",
     .source = "const char* Pick(int n) {\n  auto f = [&](int m) { return m; };\n"
               "  return f(n) ? msg::kX : msg::kY;\n}\nvoid F() { p.log(kLogLevel, Pick(1)); }",
     .names = {"kX", "kY"},
     .problems = 0},
    {.name = "a parameter is refused",
     .source = "int Enter(const char* refusal) { p.log(kLogLevel, refusal, name); return 0; }\n"
               "int A() { return Enter(msg::kX); }",
     .names = {},
     .problems = 1},
    {.name = "a local variable is refused",
     .source = "void F() { const char* f = msg::kX; p.log(kLogLevel, f); }",
     .names = {},
     .problems = 1},
    {.name = "an expression with a literal is refused",
     .source = "void F() { p.log(kLogLevel, a ? msg::kX : \"y\"); }",
     .names = {"kX"},
     .problems = 1},
};

TEST(Calls, ReadsTheFormsItRelies) {
  for (const Case& c : kCases) {
    std::vector<std::string> names;
    size_t problems = 0;
    for (const LogCall& call : LogCalls(c.source)) {
      names.insert(names.end(), call.names.begin(), call.names.end());
      problems += !call.problem.empty();
      EXPECT_EQ(call.level, "kLogLevel") << c.name;
    }
    EXPECT_EQ(names, c.names) << c.name;
    EXPECT_EQ(problems, c.problems) << c.name;
  }
}

TEST(Calls, KnowTheirLines) {
  const std::vector<LogCall> calls =
      LogCalls("// one\nvoid F() {\n  p.log(kLogLevelVersion,\n        msg::kVersion);\n}\n");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].line, 3);
  EXPECT_EQ(calls[0].level, "kLogLevelVersion");
}

}  // namespace
}  // namespace brelk::reference_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: reference_drift_test DRIVER_FOLDER\n");
    return 2;
  }
  brelk::reference_test::gDriver = argv[1];
  return RUN_ALL_TESTS();
}
