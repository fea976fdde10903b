// How an INT file line is told for a node line, and the words such a line
// may carry after its host name. The driver's loader and `brelk check` both
// read lines by these rules, so a word one takes the other never calls
// unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace brelk {

// What a node line may say after the host name. A line without these words
// gives a node as it always was.
struct NodeOptions {
  int32_t timeoutHundredths = 0;  // timeout=N: the node's own timeout; 0 the ColdStart one
  int32_t demoteSeconds = 0;      // demote=S: put off scan S s after a failure; 0 never
  bool readOnly = false;          // readonly: every write refused
  bool noControl = false;         // nocontrol: RUN, STOP and ERROR_CLEAR refused
};

namespace node_words {

// The loader reads a file in pieces of at most 255 characters; each piece
// counts as a line.
inline constexpr size_t kLinePieceSize = 256;
inline constexpr int32_t kMostTimeoutHundredths = 360000;  // an hour
inline constexpr int32_t kMostDemoteSeconds = 86400;       // a day
inline constexpr char kKnownWords[] = "timeout=N, demote=S, readonly, nocontrol";

// "%c = %s": the key, the host name word, and what follows it.
struct NodeLine {
  char key;
  std::string_view host;
  const char* rest;
};

inline std::optional<NodeLine> ScanNodeLine(const char* line) {
  char key = 0;
  int start = -1;
  int end = -1;
  if (std::sscanf(line, "%c = %n%*s%n", &key, &start, &end) < 1) return std::nullopt;
  if (start < 0 || end <= start) return std::nullopt;
  return NodeLine{.key = key,
                  .host = std::string_view(line + start, static_cast<size_t>(end - start)),
                  .rest = line + end};
}

// A decimal number from 1 to `most`, the whole of `text`.
inline bool Number(std::string_view text, int32_t most, int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  int32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > most) return false;
  *value = n;
  return true;
}

// False for a word not known or a value out of range: `options` unchanged.
inline bool TakeWord(std::string_view word, NodeOptions* options) {
  constexpr std::string_view kTimeout = "timeout=";
  constexpr std::string_view kDemote = "demote=";
  if (word == "readonly") {
    options->readOnly = true;
    return true;
  }
  if (word == "nocontrol") {
    options->noControl = true;
    return true;
  }
  if (word.substr(0, kTimeout.size()) == kTimeout) {
    return Number(word.substr(kTimeout.size()), kMostTimeoutHundredths,
                  &options->timeoutHundredths);
  }
  if (word.substr(0, kDemote.size()) == kDemote) {
    return Number(word.substr(kDemote.size()), kMostDemoteSeconds, &options->demoteSeconds);
  }
  return false;
}

// Takes the blank-separated words of `rest`; each one not taken goes to
// `unknown(word)`.
template <typename Unknown>
void ReadWords(std::string_view rest, NodeOptions* options, Unknown&& unknown) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  for (size_t at = rest.find_first_not_of(kBlanks); at != std::string_view::npos;) {
    const size_t found = rest.find_first_of(kBlanks, at);
    const size_t end = found == std::string_view::npos ? rest.size() : found;
    const std::string_view word = rest.substr(at, end - at);
    if (!TakeWord(word, options)) unknown(word);
    at = rest.find_first_not_of(kBlanks, end);
  }
}

}  // namespace node_words
}  // namespace brelk
