/*
 * Answers `brelk explain` and the advice on single log lines from the reference tables. A query is
 * first parsed as a code (NSB byte, C-mode end code, FINS main or end code) and printed from the
 * code tables. Otherwise it is matched as a whole log line against every message's printf format,
 * and finally searched for as a fragment of a format. Matching is one backtracking matcher, strict
 * for whole lines and case-blind and able to stop early for fragments. MatchLine retries without a
 * leading level, and Identify and Advise accept only a single match.
 */
#include "reference/explain.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace brelk::reference {

const char kExplainUsage[] =
    "usage: brelk explain CODE-OR-TEXT\n"
    "\n"
    "Looks a driver log line, a gateway error byte (NSB) or an end code up in\n"
    "the field engineer's reference (docs/messages.md) and prints what it means\n"
    "and what to check. Quote the argument.\n"
    "\n"
    "  a log line       as logged, values filled in, with or without the level:\n"
    "                   \"  [32] BRELK> Error (1F001005D00100) from Omron NSB:\n"
    "                   Error code = 0x2\", \"32 Socket was not connected!\"\n"
    "  part of a line   \"out of step\": every message that contains it\n"
    "  NSB byte         nsb 02, nsb 0x2\n"
    "  FINS end code    fins 11 03, fins 1103, fins 0x1103, 11 03, 1103;\n"
    "                   fins 11 for the main code alone\n"
    "  C-mode end code  c 14, c14, c 0x14, cmode 14, c-mode 14\n"
    "  a bare byte      02, 0x2: shown as NSB and as C-mode end code\n"
    "\n"
    "Codes are hexadecimal, with or without 0x. Exit status: 0 found, 1 nothing\n"
    "matches.\n";

namespace {

constexpr size_t kWidth = 78;
constexpr size_t kLabelWidth = 13;   // "  Host gets: "
constexpr size_t kMinPartial = 3;    // shorter text matches too much to help
constexpr size_t kFullPartials = 3;  // more partial matches are listed by format only

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// How many characters from `at` a conversion may take, longest first; the
// caller tries each.
size_t ConversionReach(char conversion, std::string_view text, size_t at) {
  size_t end = at;
  // A %d reaches over an optional minus sign and its digits, so "-12" reaches 3. A %x reaches over
  // hex digits and a %c over one character. Any other conversion reaches the whole rest of the
  // text, which is why Match tries shorter lengths when a longer one fails.
  switch (conversion) {
    case 'd':
      if (end < text.size() && text[end] == '-') ++end;
      while (end < text.size() && IsDigit(text[end])) ++end;
      return end - at;
    case 'x':
      while (end < text.size() && IsHex(text[end])) ++end;
      return end - at;
    case 'c':
      return at < text.size() ? 1 : 0;
    default:  // 's'
      return text.size() - at;
  }
}

// Only %s may match nothing; every other conversion needs at least one character.
size_t ConversionMinimum(char conversion) {
  return conversion == 's' ? 0 : 1;
}

// True when the rest of a format can print as blanks alone: blanks and %s.
bool EmptyTail(std::string_view rest, std::vector<std::string>* values) {
  size_t strings = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 1 < rest.size() && rest[i + 1] == 's') {
      ++strings;
      ++i;
    } else if (rest[i] != ' ') {
      return false;
    }
  }
  // Each %s in the tail gets an empty value, so the values still hold one entry per conversion.
  if (values != nullptr) values->resize(values->size() + strings);
  return true;
}

// Backtracking over the conversions (a format has three at most). With
// `prefix`, the text may end anywhere in the format: it is then part of a
// line, compared without regard to case, and must take in some of the
// format's own text, not only values.
bool Match(std::string_view format, size_t f, std::string_view text, size_t t, bool prefix,
           size_t literals, std::vector<std::string>* values) {
  // In prefix mode, the end of the text counts only after at least kMinPartial of the format's own
  // characters were met. A fragment made of a value alone is therefore never found.
  const auto ended = [&] { return t == text.size() && (!prefix || literals >= kMinPartial); };
  while (f < format.size()) {
    if (prefix && ended()) return true;
    // An empty value at the end leaves blanks that a copied line has lost.
    if (!prefix && t == text.size() && EmptyTail(format.substr(f), values)) return true;
    if (format[f] == '%' && f + 1 < format.size() && format[f + 1] != '%') {
      const char conversion = format[f + 1];
      const size_t reach = ConversionReach(conversion, text, t);
      // Lengths run from the longest reach down to the minimum. Example: "%s ok" against "a ok"
      // tries 4, 3 and 2 characters for %s, then succeeds with "a". After each failed try, the
      // values are cut back to `mark`.
      for (size_t n = reach + 1; n-- > ConversionMinimum(conversion);) {
        // A lone minus sign is not a number, so %d never takes just "-".
        if (conversion == 'd' && n == 1 && text[t] == '-') continue;
        const size_t mark = values != nullptr ? values->size() : 0;
        if (values != nullptr) values->emplace_back(text.substr(t, n));
        if (Match(format, f + 2, text, t + n, prefix, literals, values)) return true;
        if (values != nullptr) values->resize(mark);
      }
      return false;
    }
    // A "%%" stands for one percent sign: it uses two format characters but one text character.
    const char expected = format[f] == '%' ? '%' : format[f];
    const size_t width = format[f] == '%' ? 2 : 1;
    if (t >= text.size()) return false;
    if (prefix ? Lower(text[t]) != Lower(expected) : text[t] != expected) return false;
    f += width;
    ++t;
    ++literals;
  }
  // At the format's end the text must be used up as well; in prefix mode, enough literals must
  // also have been met.
  return ended();
}

// The format as compared: its line break and trailing blanks are not part
// of what an engineer copies from a log.
std::string_view Comparable(std::string_view format) {
  while (!format.empty() && IsSpace(format.back())) format.remove_suffix(1);
  return format;
}

// True when `text` occurs in some line the format can produce.
bool OccursIn(std::string_view format, std::string_view text) {
  format = Comparable(format);
  // A fragment may begin anywhere in a line, so each format position is tried as a start for a
  // prefix-mode match.
  for (size_t f = 0; f < format.size(); ++f) {
    if (f > 0 && format[f - 1] == '%') continue;  // the middle of a conversion
    if (Match(format, f, text, 0, true, 0, nullptr)) return true;
  }
  return false;
}

// The level in front of a line, as brelk ("[32] ") or MARVEK ("32 ") writes it.
std::optional<std::string_view> WithoutLevel(std::string_view line) {
  // Example: "[32] Socket" and "32 Socket" both give "Socket". A line without leading digits, or
  // "[32]x", gives nullopt.
  size_t at = 0;
  const bool bracket = at < line.size() && line[at] == '[';
  if (bracket) ++at;
  const size_t digits = at;
  while (at < line.size() && IsDigit(line[at])) ++at;
  if (at == digits) return std::nullopt;
  if (bracket) {
    if (at >= line.size() || line[at] != ']') return std::nullopt;
    ++at;
  }
  if (at >= line.size() || line[at] != ' ') return std::nullopt;
  return Trim(line.substr(at));
}

// Hex digits with an optional 0x: the value, or nothing.
std::optional<uint32_t> HexToken(std::string_view token, size_t* digits) {
  // The 0x is removed only when digits follow it. "0x" alone fails the hex check, and more than
  // four digits is no code. `digits` is written only on success.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    token.remove_prefix(2);
  }
  if (token.empty() || token.size() > 4) return std::nullopt;
  if (!std::all_of(token.begin(), token.end(), IsHex)) return std::nullopt;
  *digits = token.size();
  return static_cast<uint32_t>(std::strtoul(std::string(token).c_str(), nullptr, 16));
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (IsSpace(text[at]) || text[at] == ':' || text[at] == '=')) ++at;
    const size_t start = at;
    while (at < text.size() && !IsSpace(text[at]) && text[at] != ':' && text[at] != '=') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// ---- printing

std::string Plain(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (c != '`') plain += c;
  }
  return plain;
}

// One labelled paragraph, wrapped under its label.
void Paragraph(std::FILE* out, std::string_view label, std::string_view text) {
  std::string lead = "  " + std::string(label);
  // Labels are padded to kLabelWidth so every paragraph's text starts in one column; a longer
  // label still gets one blank after it.
  lead.resize(std::max(lead.size() + 1, kLabelWidth), ' ');
  PrintWrapped(out, lead, Plain(text));
}

std::string Printable(std::string_view format) {
  std::string text(Comparable(format));
  // A format with trailing blanks that ends in a line break is shown trimmed, with a note about
  // the break.
  if (format.size() > text.size() && format.back() == '\n') text += "  (ends with a line break)";
  return text;
}

void PrintMessage(std::FILE* out, const Message& m) {
  std::fprintf(out, "%s\n", Printable(m.entry.text).c_str());
  Paragraph(out, "Level:", std::to_string(m.entry.level) + ", " + std::string(to_string(m.topic)));
  Paragraph(out, "When:", m.when);
  Paragraph(out, "Host gets:", m.result);
  Paragraph(out, "Meaning:", m.meaning);
  Paragraph(out, "Check:", m.check);
}

const Message& MessageCarrying(CodeKind kind) {
  for (const Message& m : kMessages) {
    // The first message whose code comes from one of its values (arg >= 0) stands for codes of
    // that kind that the tables lack.
    if (m.code.kind == kind && m.code.arg >= 0) return m;
  }
  return kMessages[0];  // every kind has its message: tests/reference says so
}

template <size_t N>
const Code* Find(const Code (&table)[N], CodeKind kind, uint16_t value) {
  for (const Code& code : table) {
    if (code.kind == kind && code.value == value) return &code;
  }
  return nullptr;
}

std::string Hex2(unsigned value) {
  char text[8];
  // Only the low byte prints, as two upper-case digits: 0x2 shows as "02".
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// What the reference says of one code; `brelk explain` prints it and the
// advice on a log line quotes it.
struct CodeText {
  std::string title;  // "FINS end code 11 03: address range error"
  std::string kind;   // FINS: "Class:" paragraph; empty otherwise
  std::string meaning;
  std::string check;
  std::string result;
};

// A one-byte code (a gateway error byte, a C-mode end code): its row, or
// for a code the reference lacks, what the message that carries it says.
template <size_t N>
CodeText ByteCodeText(const Code (&table)[N], CodeKind kind, const char* title,
                      const char* whoNames, uint8_t value) {
  const Code* code = Find(table, kind, value);
  CodeText text;
  text.title = std::string(title) + " " + Hex2(value) + ": " +
               (code != nullptr ? std::string(code->name) : "not in this reference");
  if (code != nullptr) {
    text.meaning = code->meaning;
    text.check = code->check;
    text.result = code->result;
    return text;
  }
  // For a code not in the table, the carrying message's meaning is followed by a pointer to the
  // device's manual.
  const Message& m = MessageCarrying(kind);
  text.meaning = std::string(m.meaning) + " " + whoNames;
  text.check = m.check;
  text.result = m.result;
  return text;
}

CodeText NsbText(uint8_t value) {
  return ByteCodeText(kNsbCodes, CodeKind::kNsb, "Gateway error byte (NSB)",
                      "The gateway's manual names its values.", value);
}

CodeText CModeText(uint8_t value) {
  return ByteCodeText(kCModeCodes, CodeKind::kCMode, "C-mode end code",
                      "The controller's manual names the code.", value);
}

void PrintByteCode(std::FILE* out, const CodeText& text) {
  std::fprintf(out, "%s\n", text.title.c_str());
  Paragraph(out, "Meaning:", text.meaning);
  Paragraph(out, "Check:", text.check);
  Paragraph(out, "Host gets:", text.result);
}

void PrintNsb(std::FILE* out, uint8_t value) {
  PrintByteCode(out, NsbText(value));
}

void PrintCMode(std::FILE* out, uint8_t value) {
  PrintByteCode(out, CModeText(value));
}

// The relay flag sits in the main code; the fatal and non-fatal flags sit in the sub code.
constexpr uint8_t kRelayFlag = 0x80;
constexpr uint8_t kFatalFlag = 0x80;
constexpr uint8_t kNonFatalFlag = 0x40;

CodeText FinsText(uint8_t main, uint8_t sub, bool mainOnly) {
  // The flags are masked off before lookup. Example: 91 C3 is looked up as main 11, and 11 03 as
  // its full code, key 0x1103.
  const uint8_t mainCode = main & static_cast<uint8_t>(~kRelayFlag);
  const uint8_t subCode = sub & static_cast<uint8_t>(~(kFatalFlag | kNonFatalFlag));
  const Code* group = Find(kFinsCodes, CodeKind::kFinsMain, mainCode);
  const Code* code =
      mainOnly ? nullptr
               : Find(kFinsCodes, CodeKind::kFins, static_cast<uint16_t>(mainCode << 8 | subCode));
  // The name comes from the full code's row if there is one, otherwise from the main code's group.
  // A note is added when only the group is known.
  std::string name = code != nullptr    ? std::string(code->name)
                     : group != nullptr ? std::string(group->name)
                                        : std::string("not in this reference");
  if (!mainOnly && code == nullptr && group != nullptr) name += ", sub code not in this reference";
  CodeText text;
  text.title = mainOnly ? "FINS main code " + Hex2(main) + ": " + name
                        : "FINS end code " + Hex2(main) + " " + Hex2(sub) + ": " + name;
  if (group != nullptr) text.kind = std::string(group->name) + ". " + std::string(group->meaning);
  if (code != nullptr && !code->meaning.empty()) text.meaning = code->meaning;
  // With no group, the meaning comes from the message that carries FINS codes.
  if (group == nullptr) text.meaning = MessageCarrying(CodeKind::kFins).meaning;
  text.check = code != nullptr && !code->check.empty() ? code->check
               : group != nullptr                      ? group->check
                                                       : std::string_view{};
  // A relayed error gives the host the text "1."; otherwise the group's result, or else the
  // carrying message's.
  text.result = (main & kRelayFlag) ? "1."
                : group != nullptr  ? group->result
                                    : MessageCarrying(CodeKind::kFins).result;
  return text;
}

void PrintFins(std::FILE* out, uint8_t main, uint8_t sub, bool mainOnly) {
  const CodeText text = FinsText(main, sub, mainOnly);
  std::fprintf(out, "%s\n", text.title.c_str());
  if (!text.kind.empty()) Paragraph(out, "Class:", text.kind);
  if (!text.meaning.empty()) Paragraph(out, "Meaning:", text.meaning);
  // The flag paragraphs test the raw bytes, before masking.
  if (main & kRelayFlag) {
    Paragraph(out, "Relay:",
              "Bit 7 of the main code: a relay error. The request stopped between networks; the "
              "next log line names the network and node where.");
  }
  if (!mainOnly && (sub & kFatalFlag)) {
    Paragraph(out, "Flag:", "Bit 7 of the sub code: the answering controller has a fatal error.");
  }
  if (!mainOnly && (sub & kNonFatalFlag)) {
    Paragraph(out,
              "Flag:", "Bit 6 of the sub code: the answering controller has a non-fatal error.");
  }
  if (!text.check.empty()) Paragraph(out, "Check:", text.check);
  Paragraph(out, "Host gets:", text.result);
}

// The code a matched line carries: its kind and its byte or bytes (FINS:
// main and sub code).
struct CarriedCode {
  CodeKind kind;
  uint8_t first;
  uint8_t second;
};

CarriedCode CodeOf(const LineMatch& match) {
  const Carried& carried = match.message->code;
  // Reads the captured value at `index` as hex; an index out of range gives 0.
  const auto value = [&](int index) -> uint8_t {
    if (index < 0 || static_cast<size_t>(index) >= match.values.size()) return 0;
    return static_cast<uint8_t>(std::strtoul(match.values[index].c_str(), nullptr, 16));
  };
  // A fixed code (arg < 0) is taken from `fixed`: for FINS, the high byte is the main code and the
  // low byte the sub code; other kinds use the low byte.
  if (carried.arg < 0) {
    const bool fins = carried.kind == CodeKind::kFins;
    return {carried.kind, static_cast<uint8_t>(fins ? carried.fixed >> 8 : carried.fixed),
            static_cast<uint8_t>(carried.fixed)};
  }
  // Otherwise the code comes from the values at arg and arg+1; byte codes use only the first.
  return {carried.kind, value(carried.arg), value(carried.arg + 1)};
}

// The code a matched line carries, as the reference tells it; nullopt when
// it carries none.
std::optional<CodeText> CarriedText(const LineMatch& match) {
  const CarriedCode code = CodeOf(match);
  switch (code.kind) {
    case CodeKind::kNsb:
      return NsbText(code.first);
    case CodeKind::kCMode:
      return CModeText(code.first);
    case CodeKind::kFins:
      return FinsText(code.first, code.second, false);
    default:
      return std::nullopt;
  }
}

// The code a matched line carries, explained after the message.
void PrintCarried(std::FILE* out, const LineMatch& match) {
  const CarriedCode code = CodeOf(match);
  // Lines that carry no code print nothing more, not even the separating blank line.
  if (code.kind == CodeKind::kNone) return;
  std::fprintf(out, "\n");
  switch (code.kind) {
    case CodeKind::kNsb:
      PrintNsb(out, code.first);
      break;
    case CodeKind::kCMode:
      PrintCMode(out, code.first);
      break;
    case CodeKind::kFins:
      PrintFins(out, code.first, code.second, false);
      break;
    default:
      break;
  }
}

bool ExplainCode(const CodeQuery& query, std::FILE* out) {
  switch (query.kind) {
    case CodeKind::kNsb:
      PrintNsb(out, static_cast<uint8_t>(query.value));
      return true;
    case CodeKind::kCMode:
      PrintCMode(out, static_cast<uint8_t>(query.value));
      return true;
    case CodeKind::kFinsMain:
      PrintFins(out, static_cast<uint8_t>(query.value), 0, true);
      return true;
    case CodeKind::kFins:
      PrintFins(out, static_cast<uint8_t>(query.value >> 8), static_cast<uint8_t>(query.value),
                false);
      return true;
    case CodeKind::kNone:
      break;
  }
  // A bare byte: whichever tables know it.
  const auto byte = static_cast<uint8_t>(query.value);
  const bool nsb = Find(kNsbCodes, CodeKind::kNsb, byte) != nullptr;
  const bool cmode = Find(kCModeCodes, CodeKind::kCMode, byte) != nullptr;
  if (nsb) PrintNsb(out, byte);
  if (nsb && cmode) std::fprintf(out, "\n");
  if (cmode) PrintCMode(out, byte);
  // Only here can a code query fail: a bare byte that neither table knows returns false, and
  // Explain then tries the text as a line.
  return nsb || cmode;
}

}  // namespace

bool MatchFormat(std::string_view format, std::string_view text, std::vector<std::string>* values) {
  if (values != nullptr) values->clear();
  format = Comparable(format);
  text = Trim(text);
  // The strict match is tried first; the fallback below is used only when it fails.
  if (Match(format, 0, text, 0, false, 0, values)) return true;
  // An empty text in front leaves a blank that a copied line has lost.
  if (format.substr(0, 3) != "%s ") return false;
  // Example: format "%s failed" against "failed" gets one empty value, then matches the trimmed
  // rest "failed".
  if (values != nullptr) values->assign(1, "");
  return Match(Trim(format.substr(2)), 0, text, 0, false, 0, values);
}

std::vector<LineMatch> MatchLine(std::string_view line) {
  std::vector<LineMatch> matches;
  const auto collect = [&](std::string_view text) {
    for (const Message& m : kMessages) {
      LineMatch match{&m, {}};
      if (MatchFormat(m.entry.text, text, &match.values)) matches.push_back(std::move(match));
    }
  };
  line = Trim(line);
  // Every message is tried. Only when none matches is the line tried again without a leading
  // level.
  collect(line);
  if (matches.empty()) {
    if (const std::optional<std::string_view> rest = WithoutLevel(line)) collect(*rest);
  }
  return matches;
}

const Message& Identify(std::string_view line) {
  const std::vector<LineMatch> matches = MatchLine(line);
  // Zero matches, or more than one, identify the line as kUnknown.
  return matches.size() == 1 ? *matches[0].message : kUnknown;
}

std::optional<CodeQuery> ParseCode(std::string_view text) {
  std::string lower;
  for (char c : Trim(text)) lower += Lower(c);
  std::string_view rest = lower;
  CodeKind kind = CodeKind::kNone;
  // "c14" is C-mode 14: no FINS code starts with 0C.
  static constexpr struct {
    std::string_view word;
    CodeKind kind;
  } kPrefixes[] = {{"nsb", CodeKind::kNsb},      {"fins", CodeKind::kFins},
                   {"c-mode", CodeKind::kCMode}, {"cmode", CodeKind::kCMode},
                   {"c mode", CodeKind::kCMode}, {"c", CodeKind::kCMode}};
  // The first listed prefix that the lower-cased text starts with wins, so "c-mode", "cmode" and
  // "c mode" are tried before the bare "c".
  for (const auto& prefix : kPrefixes) {
    if (rest.substr(0, prefix.word.size()) != prefix.word) continue;
    kind = prefix.kind;
    rest.remove_prefix(prefix.word.size());
    break;
  }
  const std::vector<std::string_view> words = Words(rest);
  size_t digits[2] = {0, 0};
  // One word is a single code and two words are a FINS main and sub code; any other count is no
  // code.
  if (words.empty() || words.size() > 2) return std::nullopt;
  std::optional<uint32_t> first = HexToken(words[0], &digits[0]);
  if (!first) return std::nullopt;
  if (words.size() == 2) {
    // Two bytes: a FINS main and sub code.
    const std::optional<uint32_t> second = HexToken(words[1], &digits[1]);
    // Each of two bytes allows at most two digits. Example: "11 03" gives FINS 0x1103, while "nsb
    // 11 03" is refused.
    if (!second || digits[0] > 2 || digits[1] > 2) return std::nullopt;
    if (kind != CodeKind::kNone && kind != CodeKind::kFins) return std::nullopt;
    return CodeQuery{CodeKind::kFins, static_cast<uint16_t>(*first << 8 | *second)};
  }
  // Three or four digits make a word wide. Examples: "fins 1103" is a full FINS code, "fins 11" a
  // main code alone, "nsb 102" is refused, and "02" without a prefix is a bare byte (kNone).
  const bool wide = digits[0] > 2;
  switch (kind) {
    case CodeKind::kNsb:
    case CodeKind::kCMode:
      if (wide) return std::nullopt;
      return CodeQuery{kind, static_cast<uint16_t>(*first)};
    case CodeKind::kFins:
      return CodeQuery{wide ? CodeKind::kFins : CodeKind::kFinsMain, static_cast<uint16_t>(*first)};
    default:
      return CodeQuery{wide ? CodeKind::kFins : CodeKind::kNone, static_cast<uint16_t>(*first)};
  }
}

int Explain(std::string_view query, std::FILE* out) {
  query = Trim(query);
  // An empty query prints the usage and exits with status 1.
  if (query.empty()) {
    std::fputs(kExplainUsage, out);
    return 1;
  }
  if (const std::optional<CodeQuery> code = ParseCode(query)) {
    // Any prefixed or wide code prints even when the tables lack it; only an unknown bare byte
    // falls through to line matching.
    if (ExplainCode(*code, out)) return 0;
  }
  const std::vector<LineMatch> matches = MatchLine(query);
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) std::fprintf(out, "\n");
    PrintMessage(out, *matches[i].message);
    PrintCarried(out, matches[i]);
  }
  if (!matches.empty()) return 0;

  std::vector<const Message*> partial;
  // The fragment search drops a leading level and needs at least kMinPartial characters.
  const std::string_view text = WithoutLevel(query).value_or(query);
  if (text.size() >= kMinPartial) {
    for (const Message& m : kMessages) {
      if (OccursIn(m.entry.text, text)) partial.push_back(&m);
    }
  }
  // More than kFullPartials hits list only their formats, still with status 0.
  if (partial.size() > kFullPartials) {
    std::fprintf(out, "%zu messages contain \"%.*s\"; give more of the line:\n", partial.size(),
                 static_cast<int>(text.size()), text.data());
    for (const Message* m : partial) std::fprintf(out, "  %s\n", Printable(m->entry.text).c_str());
    return 0;
  }
  for (size_t i = 0; i < partial.size(); ++i) {
    if (i > 0) std::fprintf(out, "\n");
    PrintMessage(out, *partial[i]);
  }
  if (!partial.empty()) return 0;
  // When nothing matches, kUnknown's check text is printed and the status is 1.
  std::fprintf(out, "brelk explain: no message or code matches \"%.*s\".\n%.*s\n",
               static_cast<int>(query.size()), query.data(),
               static_cast<int>(kUnknown.check.size()), kUnknown.check.data());
  return 1;
}

void PrintWrapped(std::FILE* out, std::string_view lead, std::string_view text) {
  // The text is split on single blanks. A line breaks before a word that would pass kWidth, and
  // each new line starts with blanks as wide as the lead. A word too long for the width stays
  // whole on its own line. Double blanks give empty words, which are kept as extra blanks.
  const std::string indent(lead.size(), ' ');
  std::string line(lead);
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!first && line.size() + 1 + word.size() > kWidth) {
      std::fprintf(out, "%s\n", line.c_str());
      line = indent;
      first = true;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
    at = end + 1;
  }
  std::fprintf(out, "%s\n", line.c_str());
}

Advice Advise(std::string_view line) {
  const std::vector<LineMatch> matches = MatchLine(line);
  // Without a single match, kUnknown's meaning and check are returned.
  if (matches.size() != 1) return {&kUnknown, {}, Plain(kUnknown.meaning), Plain(kUnknown.check)};
  const LineMatch& match = matches[0];
  Advice advice{match.message, {}, Plain(match.message->meaning), Plain(match.message->check)};
  // A carried code replaces the message's meaning and check where the code has its own text; for
  // FINS, the class text stands in for a missing meaning.
  if (const std::optional<CodeText> code = CarriedText(match)) {
    advice.code = code->title;
    if (!code->meaning.empty()) {
      advice.meaning = Plain(code->meaning);
    } else if (!code->kind.empty()) {
      advice.meaning = Plain(code->kind);
    }
    if (!code->check.empty()) advice.check = Plain(code->check);
  }
  return advice;
}

}  // namespace brelk::reference
