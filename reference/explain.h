// brelk explain: a log line, a gateway error byte or an end code looked up
// in the reference table, with its meaning and what to check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference/reference.h"

namespace brelk::reference {

// The help text of `brelk explain`: what it accepts.
extern const char kExplainUsage[];

// Looks `query` up and prints what it finds to `out`: 0 found, 1 nothing
// matches (a hint is printed then).
int Explain(std::string_view query, std::FILE* out);

// Matches `text` whole against a driver format (%s, %d, %c and %x);
// `values` gets each conversion's text, in order.
bool MatchFormat(std::string_view format, std::string_view text,
                 std::vector<std::string>* values = nullptr);

struct LineMatch {
  const Message* message;
  std::vector<std::string> values;
};

// The messages whose format matches a whole log line: as the driver logs
// it, or with its level in front as brelk ("  [32] ") or MARVEK ("32 ")
// write it.
std::vector<LineMatch> MatchLine(std::string_view line);

// The one message a whole log line is; kUnknown when none or several match.
const Message& Identify(std::string_view line);

// `text` after `lead`, its words wrapped at 78 columns under the lead.
void PrintWrapped(std::FILE* out, std::string_view lead, std::string_view text);

// What a log line means and what to check, as `brelk explain` prints them
// (plain text: without Markdown's backticks):
// from the row of the code the line carries where the reference has one,
// from the message's row otherwise.
struct Advice {
  const Message* message;  // kUnknown when no one message matches
  std::string code;        // "FINS end code 11 03: address range error"; empty: none carried
  std::string meaning;
  std::string check;
};
Advice Advise(std::string_view line);

// A code as an engineer types it: "nsb 02", "fins 11 03", "c 14", "1103",
// "0x2". kNone: a bare byte, which may be a gateway error or a C-mode code.
struct CodeQuery {
  CodeKind kind;
  uint16_t value;
};
std::optional<CodeQuery> ParseCode(std::string_view text);

}  // namespace brelk::reference
