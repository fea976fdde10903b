// The formats the driver's sources pass to the host's log, read from the
// source text.
//
// It relies on two things, and fails (naming the call) on anything else, so
// that a new way of logging teaches the extractor rather than slipping past:
//  - every log call is written `NAME.log(LEVEL, FORMAT, ...)` or
//    `NAME->log(...)`, spread over any number of lines;
//  - FORMAT is a string literal (adjacent literals joined), or a call of a
//    function defined in the same file (every literal in its body is a
//    format), or a parameter of the function around the call (the literal
//    each caller in the same file passes there is a format).
// Comments, character literals and preprocessor lines are skipped.
#pragma once

#include <string>
#include <vector>

namespace brelk::reference_test {

struct LogFormat {
  std::string format;  // escapes decoded
  std::string level;   // the level argument's text, e.g. kLogLevel
  int line;            // of the log call
};

struct Extraction {
  std::vector<LogFormat> formats;
  std::vector<std::string> problems;  // calls the rules above do not cover
};

Extraction ExtractLogFormats(const std::string& source);

}  // namespace brelk::reference_test
