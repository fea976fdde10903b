// The reference table against the driver's sources: every format a log call
// uses is in the table with the call's level, and the table names no format
// the driver no longer logs.
//
//   reference_drift_test DRIVER_FOLDER
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "driver/base/log.h"
#include "tests/reference/log_formats.h"
#include "tools/brelk/reference.h"

namespace brelk::reference_test {
namespace {

std::filesystem::path gDriver;

struct Found {
  std::string level;
  std::string where;  // file:line
};

// Every format of every source file under the driver folder.
std::multimap<std::string, Found> DriverFormats(std::vector<std::string>* problems) {
  std::multimap<std::string, Found> formats;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gDriver)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string name = std::filesystem::relative(entry.path(), gDriver).string();
    const Extraction found = ExtractLogFormats(text.str());
    for (const LogFormat& f : found.formats) {
      std::string where = name;
      where += ':';
      where += std::to_string(f.line);
      formats.emplace(f.format, Found{f.level, std::move(where)});
    }
    for (const std::string& p : found.problems) {
      std::string problem = name;
      problem += ' ';
      problem += p;
      problems->push_back(std::move(problem));
    }
  }
  return formats;
}

const reference::Message* InTable(const std::string& format) {
  for (const reference::Message& m : reference::kMessages) {
    if (m.format == format) return &m;
  }
  return nullptr;
}

int LevelOf(const std::string& argument) {
  static const std::map<std::string, int> kLevels = {{"kLogLevel", kLogLevel},
                                                     {"kLogLevelVersion", kLogLevelVersion}};
  const auto it = kLevels.find(argument);
  return it == kLevels.end() ? -1 : it->second;
}

TEST(Drift, EveryLogCallIsReadable) {
  std::vector<std::string> problems;
  const auto formats = DriverFormats(&problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_FALSE(formats.empty()) << "no log call found under " << gDriver;
}

TEST(Drift, EveryLoggedFormatIsInTheTableWithItsLevel) {
  std::vector<std::string> problems;
  for (const auto& [format, found] : DriverFormats(&problems)) {
    const reference::Message* m = InTable(format);
    if (m == nullptr) {
      ADD_FAILURE() << found.where << " logs a format the table lacks: \"" << format << "\"";
      continue;
    }
    EXPECT_EQ(m->level, LevelOf(found.level))
        << found.where << " logs \"" << format << "\" at " << found.level;
  }
}

TEST(Drift, TheTableNamesNoFormatTheDriverDropped) {
  std::vector<std::string> problems;
  const auto formats = DriverFormats(&problems);
  std::set<std::string_view> seen;
  for (const reference::Message& m : reference::kMessages) {
    EXPECT_TRUE(formats.count(std::string(m.format)) > 0)
        << "the table names \"" << m.format << "\", which no driver source logs";
    EXPECT_TRUE(seen.insert(m.format).second) << "\"" << m.format << "\" is in the table twice";
  }
}

// The extractor on the forms it must read, and on those it must refuse.
struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> formats;
  size_t problems;
};

const Case kCases[] = {
    {"literal over lines, joined",
     "void F() {\n  p.log(kLogLevel,\n  \"a %d \"\n  \"b\", 1);\n}",
     {"a %d b"},
     0},
    {"pointer call and escapes",
     "void F() { p->log(kLogLevel, \"rc=%d\\n\\x41\", rc); }",
     {"rc=%d\nA"},
     0},
    {"comments and strings are not calls",
     "// p.log(kLogLevel, \"old\");\n/* p.log(kLogLevel, \"older\"); */\n"
     "void F() { Use(\"p.log(kLogLevel, \\\"fake\\\")\"); q.log(kLogLevel, \"real\"); }",
     {"real"},
     0},
    {"preprocessor lines are skipped",
     "#define TEXT \"x\" \\\n  \"y\"\nvoid F() { p.log(kLogLevel, \"z\"); }",
     {"z"},
     0},
    {"a function's literals",
     "const char* Pick(bool a) { return a ? \"one %c\" : \"two %c\"; }\n"
     "void F() { p.log(kLogLevel, Pick(true), 'x'); }",
     {"one %c", "two %c"},
     0},
    {"a parameter's literals from the callers",
     "int Enter(const P& p, int code, const char* refusal) {\n"
     "  if (code) { p.log(kLogLevel, refusal, name); }\n  return 0;\n}\n"
     "int A() { return Enter(p, 1, \"first %s\"); }\n"
     "int B() { return Enter(p, 2, \"second %s\"); }",
     {"first %s", "second %s"},
     0},
    {"a lambda inside the function does not hide it",
     "int Enter(const char* refusal) {\n  auto f = [&](int n) { return n; };\n"
     "  p.log(kLogLevel, refusal);\n  return f(1);\n}\nint A() { return Enter(\"x\"); }",
     {"x"},
     0},
    {"a local variable is refused",
     "void F() { const char* f = \"x\"; p.log(kLogLevel, f); }",
     {},
     1},
    {"an expression is refused", "void F() { p.log(kLogLevel, a ? \"x\" : \"y\"); }", {}, 1},
    {"a caller passing no literal is refused",
     "int Enter(const char* r) { p.log(kLogLevel, r); return 0; }\n"
     "int A(const char* s) { return Enter(s); }",
     {},
     1},
};

TEST(Extractor, ReadsTheFormsItRelies) {
  for (const Case& c : kCases) {
    const Extraction e = ExtractLogFormats(c.source);
    std::vector<std::string> formats;
    for (const LogFormat& f : e.formats) formats.push_back(f.format);
    EXPECT_EQ(formats, c.formats) << c.name;
    EXPECT_EQ(e.problems.size(), c.problems)
        << c.name << ": " << ::testing::PrintToString(e.problems);
  }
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
