// brelk explain over the reference table: every message found from its
// filled-in line, codes in every spelling, and input that matches nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "reference/explain.h"

namespace brelk::reference {
namespace {

// What Explain prints, and its result; `text` with its wrapping undone.
struct Printed {
  // What Explain returned; the tables below expect 0 when the query matched a message or code and
  // 1 when nothing matched or the query was empty.
  int result;
  // Leading blanks are dropped and every run of white space becomes one blank, so a search string
  // must be written with single blanks, and the text may end in a blank.
  std::string text;
};

// Explain writes to a temporary file, which is read back in 4096-byte chunks and then flattened,
// so the tests never depend on where Explain breaks its lines.
Printed Explained(std::string_view query) {
  std::FILE* out = std::tmpfile();
  const int result = Explain(query, out);
  // After Explain's writes the file position is at the end, so without the rewind fread would read
  // nothing and every search would fail.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  // For example "a\n   b\n" becomes "a b ": the first blank after a word is kept and the rest of
  // the run is skipped.
  std::string flat;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank) flat += c;
    if (blank && !flat.empty() && flat.back() != ' ') flat += ' ';
  }
  return {result, flat};
}

// A format with its conversions filled in.
struct Values {
  // Each field is the text pasted for its conversion letter; a format writes any 0x prefix itself,
  // so x holds bare hex digits.
  const char* s;
  const char* d;
  const char* x;
  const char* c;
};

// Only the single letter after a percent sign is read, so "%s" takes v.s, "%%" yields "%", and a
// percent sign at the very end of the format is copied as it stands.
std::string Fill(std::string_view format, const Values& v) {
  std::string line;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      line += format[i];
      continue;
    }
    // The pre-increment consumes the conversion letter, so the loop's own increment moves past it.
    switch (format[++i]) {
      case 's':
        line += v.s;
        break;
      case 'd':
        line += v.d;
        break;
      case 'x':
        line += v.x;
        break;
      case 'c':
        line += v.c;
        break;
      default:
        // Any other letter is kept without its percent sign; this is how "%%" becomes a single
        // "%".
        line += format[i];
    }
  }
  return line;
}

// Every message is filled with every row, so the matcher sees values with inner blanks, a negative
// number, an empty value at the end of a line, several blanks in a row and numbers of different
// widths.
const Values kSamples[] = {
    {"1F001005D00100", "3", "2", "X"},
    {"SYSMAC SLK", "-1", "ff", " "},  // blanks inside values, a negative number
    {"", "0", "0", "!"},              // empty text at the end of a line
    {"Dec  1 2026", "2046", "81", "a"},
};

// Rows are found by the address of their text, not its content, so only the very catalogue
// constant a row was built from finds that row; the table's size is returned when no row matches.
size_t Index(const char* text) {
  for (size_t i = 0; i < std::size(kMessages); ++i) {
    if (kMessages[i].entry.text.data() == text) return i;
  }
  return std::size(kMessages);
}

// How the line may reach the engineer: as the driver logs it, as brelk
// prints it, as MARVEK writes it, copied without its line break or with
// blanks around it.
std::vector<std::string> Spellings(const std::string& line, int level) {
  const std::string l = std::to_string(level);
  return {line, "  [" + l + "] " + line, l + " " + line, "  " + line + "  \n"};
}

// Each row, filled with each sample and written in each spelling, must match exactly one message,
// that row itself, and Explain must return 0 for it.
TEST(Explain, FindsEveryMessageFilledInAndOnlyIt) {
  for (const Message& m : kMessages) {
    for (const Values& v : kSamples) {
      for (const std::string& line : Spellings(Fill(m.entry.text, v), m.entry.level)) {
        const std::vector<LineMatch> found = MatchLine(line);
        // ASSERT ends the test on a miss, so found[0] below is only read when exactly one match
        // exists.
        ASSERT_EQ(found.size(), 1u) << "\"" << line << "\"";
        EXPECT_EQ(found[0].message, &m)
            << "\"" << line << "\" taken for " << found[0].message->entry.text;
        EXPECT_EQ(Explained(line).result, 0) << line;
      }
    }
  }
}

// A line is its one message, or the row for an unknown line.
TEST(Explain, IdentifiesALineOrCallsItUnknown) {
  // Identify returns a reference, so the test compares addresses; the leading level number is
  // accepted here and the row is picked by its catalogue constant.
  EXPECT_EQ(&Identify("32 Socket was not connected, iRC=111"),
            &kMessages[Index(msg::kNotConnectedCode)]);
  // A non-number where the format has %d, an empty line and a text that only begins like a message
  // all have to fall to the unknown row.
  for (const char* line :
       {"The widget frobnicated", "Socket was not connected, iRC=x", "", "Trying to connect"}) {
    EXPECT_EQ(&Identify(line), &kUnknown) << line;
  }
  // Explain tells what the unknown row tells.
  const Printed printed = Explained("The widget frobnicated");
  // The unknown row still prints its text, but the result is 1, as for any input that matches
  // nothing.
  EXPECT_EQ(printed.result, 1);
  EXPECT_NE(printed.text.find("every message is listed in docs/messages.md"), std::string::npos)
      << printed.text;
}

// Each row's example line must be matched by its own format and by no other, so the examples
// double as test data for the matcher.
TEST(Explain, EveryExampleIsItsOwnMessage) {
  for (const Message& m : kMessages) {
    const std::vector<LineMatch> found = MatchLine(m.example);
    ASSERT_EQ(found.size(), 1u) << m.example;
    EXPECT_EQ(found[0].message, &m) << m.example;
  }
}

// The advice on a line (what `brelk probe` prints under a failure) says
// nothing `brelk explain` does not: its meaning, check and code title are
// paragraphs of what explain prints for the same line.
TEST(Explain, AdviceIsWhatExplainSays) {
  // Backticks are removed from the advice part only, so the part is still found in the printed
  // text whether or not Explain prints them.
  const auto flat = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
      if (c == '`') continue;
      if (!blank) out += c;
      if (blank && !out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
  };
  std::vector<std::string> lines;
  // The example lines are joined by code lines carrying codes the reference lists and codes it
  // does not, so both the code row and the message's own words are covered.
  for (const Message& m : kMessages) lines.emplace_back(m.example);
  // Codes the reference knows and does not: the code's row, or the
  // message's words when it has none.
  for (const char* line : {
           "BRELK> Error (1F001005D00100) from Omron NSB: Error code = 0x1",
           "BRELK> Error (1F001005D00100) from Omron NSB: Error code = 0x77",
           "BRELK>Error (FINS commands) (1F001005D00100): main code = 0x1, subcode = 0x5",
           "BRELK>Error (FINS commands) (1F001005D00100): main code = 0x11, subcode = 0x77",
           "BRELK>Error (FINS commands) (1F001005D00100): main code = 0x81, subcode = 0x2",
           "BRELK>Error (FINS commands) (1F001005D00100): main code = 0x66, subcode = 0x1",
           "BRELK>Error (C commands) (1C001005D00100): code = 0x99",
       }) {
    lines.emplace_back(line);
  }
  for (const std::string& line : lines) {
    const Advice advice = Advise(line);
    ASSERT_NE(advice.message, &kUnknown) << line;
    const std::string printed = Explained(line).text;
    // Meaning, check and code title must each appear, flattened, in what Explain prints for the
    // same line.
    for (const std::string& part : {advice.meaning, advice.check, advice.code}) {
      EXPECT_NE(printed.find(flat(part)), std::string::npos)
          << line << "\n  advice: " << part << "\n  explain: " << printed;
    }
    EXPECT_FALSE(advice.meaning.empty()) << line;
    EXPECT_FALSE(advice.check.empty()) << line;
    // An advice has a code title exactly when its message row declares a code kind.
    EXPECT_EQ(advice.code.empty(), advice.message->code.kind == CodeKind::kNone) << line;
  }
  EXPECT_EQ(Advise("The widget frobnicated").message, &kUnknown);
  EXPECT_EQ(Advise("BRELK> Error (1F001005D00100) from Omron NSB: Error code = 0x2").code,
            "Gateway error byte (NSB) 02: network known but not the node");
}

// Values come back in the order their conversions appear; the format holds the 0x, so "0x11"
// yields "11", and a %s value keeps its inner blank, as "SYSMAC SNT" shows.
TEST(Explain, ValuesComeBackInOrder) {
  std::vector<std::string> values;
  ASSERT_TRUE(MatchFormat("BRELK>Error (FINS commands) (%s): main code = 0x%x, subcode = 0x%x",
                          "BRELK>Error (FINS commands) (1F001005D00100): main code = 0x11, "
                          "subcode = 0x3",
                          &values));
  EXPECT_EQ(values, (std::vector<std::string>{"1F001005D00100", "11", "3"}));
  ASSERT_TRUE(MatchFormat("BRELK>Network of host %s is %s",
                          "BRELK>Network of host gw is SYSMAC SNT", &values));
  EXPECT_EQ(values, (std::vector<std::string>{"gw", "SYSMAC SNT"}));
  // A %d facing "x", or a line that stops before the format ends, must not match.
  EXPECT_FALSE(MatchFormat("Socket was not connected, iRC=%d", "Socket was not connected, iRC=x"));
  EXPECT_FALSE(MatchFormat("Trying to connect to socket. Retry:%d.", "Trying to connect"));
}

struct CodeCase {
  const char* query;
  CodeKind kind;
  // For FINS the main code is the high byte and the sub code the low byte, so "fins 11 03" gives
  // 0x1103; a main code alone keeps its one byte under kFinsMain.
  uint16_t value;
};

// Without a kind word, two bytes read as a FINS code ("11 03" gives 0x1103) and a single byte
// reads as kNone with its value kept; "fins 103" pads to 0x0103.
const CodeCase kCodes[] = {
    {"nsb 02", CodeKind::kNsb, 0x02},
    {"NSB 0x2", CodeKind::kNsb, 0x02},
    {"nsb=0x10", CodeKind::kNsb, 0x10},
    {"nsb02", CodeKind::kNsb, 0x02},
    {"fins 11 03", CodeKind::kFins, 0x1103},
    {"fins 1103", CodeKind::kFins, 0x1103},
    {"FINS 0x1103", CodeKind::kFins, 0x1103},
    {"fins 0x11 0x03", CodeKind::kFins, 0x1103},
    {"11 03", CodeKind::kFins, 0x1103},
    {"1103", CodeKind::kFins, 0x1103},
    {"0x1103", CodeKind::kFins, 0x1103},
    {"fins 103", CodeKind::kFins, 0x0103},
    {"fins 11", CodeKind::kFinsMain, 0x11},
    {"c 14", CodeKind::kCMode, 0x14},
    {"c14", CodeKind::kCMode, 0x14},
    {"C 0x14", CodeKind::kCMode, 0x14},
    {"cmode 14", CodeKind::kCMode, 0x14},
    {"c-mode 14", CodeKind::kCMode, 0x14},
    {"c mode 14", CodeKind::kCMode, 0x14},
    {"c:0x14", CodeKind::kCMode, 0x14},
    {"02", CodeKind::kNone, 0x02},
    {"0x2", CodeKind::kNone, 0x02},
};

TEST(Explain, ReadsCodesInTheirSpellings) {
  for (const CodeCase& c : kCodes) {
    const std::optional<CodeQuery> code = ParseCode(c.query);
    ASSERT_TRUE(code.has_value()) << c.query;
    EXPECT_EQ(code->kind, c.kind) << c.query;
    EXPECT_EQ(code->value, c.value) << c.query;
  }
  // Each of these must be refused: too many bytes for the kind given, a kind word without a
  // number, five digits, a character that is not hex, and plain message text.
  for (const char* wrong : {"nsb 1103", "c 11 03", "fins 1 2 3", "nsb", "12345", "0xg1", "zz",
                            "nsb 02 03", "Closing TCP/IP socket.", "Cannot create socket"}) {
    EXPECT_FALSE(ParseCode(wrong).has_value()) << wrong;
  }
}

// Explain's output for a query: it must name these things.
struct Shown {
  const char* query;
  int result;
  // Each string is searched for in the flattened output, so it has to be written with single
  // blanks.
  std::vector<const char*> contains;
};

// The queries cover log lines with and without a level prefix, code queries of each kind (known
// and unknown), single words, and inputs that match nothing; the empty query prints the usage line
// and returns 1.
const Shown kShown[] = {
    {"  [32] BRELK> Error (1F001005D00100) from Omron NSB: Error code = 0x2",
     0,
     {"from Omron NSB", "Gateway error byte (NSB) 02: network known but not the node",
      "Read 2, write 1"}},
    {"32 BRELK>Error (FINS commands) (1F001005D09999): main code = 0x11, subcode = 0x3",
     0,
     {"main code = 0x%x", "FINS end code 11 03: address range error", "parameter error"}},
    {"BRELK>Error (FINS commands) (1F001005D00100): main code = 0x81, subcode = 0x1",
     0,
     {"FINS end code 81 01: local node not in network", "relay error", "Host gets: 1."}},
    {"BRELK>Error (FINS commands) (1F001005!RUN): main code = 0x22, subcode = 0x43",
     0,
     {"FINS end code 22 43: wrong mode: PROGRAM", "non-fatal error"}},
    {"BRELK>Error (FINS commands) (1F001005D00100): main code = 0x11, subcode = 0x77",
     0,
     {"parameter error, sub code not in this reference"}},
    {"BRELK>Error (C commands) (2C002009D00100): code = 0x15",
     0,
     {"C-mode end code 15: entry number data error"}},
    {"BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!",
     0,
     {"C-mode end code 01: not executable in RUN mode"}},
    {"nsb 02", 0, {"Gateway error byte (NSB) 02: network known but not the node"}},
    {"nsb 77", 0, {"Gateway error byte (NSB) 77: not in this reference", "gate text"}},
    {"02", 0, {"Gateway error byte (NSB) 02", "C-mode end code 02: not executable in MONITOR"}},
    {"0x10", 0, {"Gateway error byte (NSB) 10: malformed frame"}},
    {"fins 0205", 0, {"FINS end code 02 05: response timeout", "Read 2, write 1"}},
    {"fins 11", 0, {"FINS main code 11: parameter error"}},
    {"fins 77 01", 0, {"FINS end code 77 01: not in this reference"}},
    {"c 16", 0, {"C-mode end code 16: command not supported"}},
    {"c 77", 0, {"C-mode end code 77: not in this reference"}},
    {"out of step", 0, {"Bytes from before the request were waiting", "bytes beyond the answer"}},
    {"retry", 0, {"Trying to connect to socket. Retry:%d."}},
    {"Error", 0, {"messages contain \"Error\""}},
    {"Socket was not connect due to timeout -", 0, {"system's own time-out"}},
    {"Could not find a useable WinSock DLL, rc=10091", 0, {"(ends with a line break)"}},
    {"The widget frobnicated", 1, {"no message or code matches"}},
    {"77", 1, {"no message or code matches"}},
    {"ab", 1, {"no message or code matches"}},
    {"", 1, {"usage: brelk explain"}},
};

TEST(Explain, PrintsMeaningsAndCodes) {
  for (const Shown& s : kShown) {
    const Printed printed = Explained(s.query);
    EXPECT_EQ(printed.result, s.result) << s.query << "\n" << printed.text;
    for (const char* part : s.contains) {
      EXPECT_NE(printed.text.find(part), std::string::npos)
          << s.query << ": no \"" << part << "\" in\n"
          << printed.text;
    }
  }
}

// The table itself: what the docs and the lookup rely on.
TEST(Table, RowsAreComplete) {
  for (const Message& m : kMessages) {
    EXPECT_TRUE(m.entry.level == 8 || m.entry.level == 32) << m.entry.text;
    for (std::string_view field : {m.when, m.result, m.meaning, m.check, m.example}) {
      EXPECT_FALSE(field.empty()) << m.entry.text;
    }
    // A row whose code is read from its line must have an example that yields enough values: arg
    // is the index of the first code value and FINS needs two. For a FINS row with arg 1 at least
    // 3 values are needed, such as "1F001005D00100", "11" and "3".
    if (m.code.kind != CodeKind::kNone && m.code.arg >= 0) {
      std::vector<std::string> values;
      ASSERT_TRUE(MatchFormat(m.entry.text, m.example, &values)) << m.entry.text;
      const size_t needed =
          static_cast<size_t>(m.code.arg) + (m.code.kind == CodeKind::kFins ? 2 : 1);
      EXPECT_GE(values.size(), needed) << m.entry.text;
    }
  }
  // For each kind exactly one row reads a code out of its line.
  for (CodeKind kind : {CodeKind::kNsb, CodeKind::kFins, CodeKind::kCMode}) {
    size_t carriers = 0;
    for (const Message& m : kMessages) carriers += m.code.kind == kind && m.code.arg >= 0;
    EXPECT_EQ(carriers, 1u) << "one message carries each kind of code";
  }
}

// Codes are unique per kind and value. The FINS list is grouped: each main code row comes before
// its sub code rows, and a sub code's high byte must equal that main code, so 0x1103 has to follow
// main code 0x11.
TEST(Table, CodesAreUniqueAndFinsCodesHaveTheirClass) {
  std::set<std::pair<CodeKind, uint16_t>> seen;
  const auto add = [&](const Code& c) {
    EXPECT_TRUE(seen.insert({c.kind, c.value}).second) << c.name;
    EXPECT_FALSE(c.name.empty());
    EXPECT_FALSE(c.meaning.empty()) << c.name;
  };
  for (const auto& c : kNsbCodes) add(c);
  for (const auto& c : kCModeCodes) add(c);
  // 0xFFFF can never equal value >> 8, which is at most 0xFF, so a sub code row listed before any
  // main code row fails.
  uint16_t group = 0xFFFF;
  for (const auto& c : kFinsCodes) {
    add(c);
    if (c.kind == CodeKind::kFinsMain) {
      group = c.value;
      EXPECT_FALSE(c.check.empty() || c.result.empty()) << c.name;
    } else {
      EXPECT_EQ(c.value >> 8, group) << c.name << ": listed under another main code";
      // Sub code rows leave result empty; the main code row carries result and check for the whole
      // class.
      EXPECT_TRUE(c.result.empty()) << c.name << ": the class gives the result";
    }
  }
}

}  // namespace
}  // namespace brelk::reference
