/*
 * Finds, in a C++ source, the literal format strings each `.log(` or `->log(` call may log, with
 * the text of its level argument and the line of the call. Tokenize drops comments and
 * preprocessor lines, decodes string literals, joins adjacent ones and counts lines; the helpers
 * below then walk matching brackets over that token vector. A format is taken from a lone literal,
 * from every literal in the body of a same-file function whose call is the whole argument, or,
 * when it is a parameter of the enclosing function, from the literal each same-file call passes in
 * that place. Any other form, and a call without a format, is reported as a line-numbered problem
 * instead of a format.
 */
#include "tests/reference/log_formats.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <string_view>

namespace brelk::reference_test {

namespace {

struct Token {
  // A character literal is stored as a kNumber token with the text "'", so a quoted bracket or
  // comma never affects bracket matching or argument splitting.
  enum Kind { kIdent, kString, kNumber, kPunct } kind;
  std::string text;  // a string literal's text with its escapes decoded
  // The line the token starts on; a joined string keeps the line of its first piece.
  int line;
};

bool IdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Decodes the literal starting at the quote `s[i]`; `i` ends behind it.
std::string StringLiteral(const std::string& s, size_t& i, int& line) {
  std::string text;
  ++i;
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c == '\n') ++line;
    // A backslash as the last character of the input is kept as an ordinary character.
    if (c != '\\' || i >= s.size()) {
      text += c;
      continue;
    }
    const char e = s[i++];
    switch (e) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Up to three octal digits are read, so "\101" gives 65 and "\0" gives 0; a fourth digit
        // stays ordinary text.
        int value = e - '0';
        for (int n = 0; n < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) {
          value = value * 8 + (s[i++] - '0');
        }
        text += static_cast<char>(value);
        break;
      }
      // Every following hex digit is read and the value cast to char, so "\x41" gives 65.
      case 'x': {
        size_t end = i;
        while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
        text += static_cast<char>(std::strtol(s.substr(i, end - i).c_str(), nullptr, 16));
        i = end;
        break;
      }
      // A backslash before a line break continues the literal: nothing is added, but the line
      // count advances.
      case '\n':
        ++line;
        break;
      default:  // \" \\ \' \?
        text += e;
        break;
    }
  }
  // If the literal is never closed, i ends one past the end, which the caller's i < s.size() test
  // still stops on.
  ++i;  // the closing quote
  return text;
}

// lineStart is set only by a line break and cleared by any token, so a '#' counts as a directive
// only as the first token on its line, whatever blanks precede it.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  int line = 1;
  bool lineStart = true;
  size_t i = 0;
  const auto push = [&](Token::Kind kind, std::string text, int at) {
    // Adjacent literals are one string, as the compiler joins them.
    if (kind == Token::kString && !tokens.empty() && tokens.back().kind == Token::kString) {
      tokens.back().text += text;
    } else {
      tokens.push_back({kind, std::move(text), at});
    }
    // Clearing lineStart here is what makes a later '#' on the same line an ordinary punctuation
    // token.
    lineStart = false;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' && lineStart) {
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
          ++line;
          ++i;
        }
        ++i;
      }
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      // An unterminated block comment runs to the end of the input.
      const size_t end = s.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? s.size() : end + 2;
      // Line breaks inside the comment are counted so later tokens keep their true line numbers.
      for (; i < stop; ++i) line += s[i] == '\n';
    } else if (c == '"') {
      const int at = line;
      push(Token::kString, StringLiteral(s, i, line), at);
    } else if (c == '\'') {
      for (++i; i < s.size() && s[i] != '\''; ++i) {
        // A backslash skips the character after it, so '\'' ends at its final quote.
        if (s[i] == '\\') ++i;
      }
      ++i;
      push(Token::kNumber, "'", line);
    } else if (IdentStart(c)) {
      const size_t start = i;
      while (i < s.size() && IdentChar(s[i])) ++i;
      const std::string word = s.substr(start, i - start);
      // An encoding prefix belongs to its literal.
      if (i < s.size() && s[i] == '"' &&
          (word == "u8" || word == "u" || word == "U" || word == "L")) {
        // The prefix is dropped and i stays on the quote, so the literal is read next and joins
        // like any other string.
        continue;
      }
      push(Token::kIdent, word, line);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      const size_t start = i;
      while (i < s.size() && (IdentChar(s[i]) || s[i] == '.')) ++i;
      push(Token::kNumber, s.substr(start, i - start), line);
    } else if (s.compare(i, 2, "->") == 0 || s.compare(i, 2, "::") == 0) {
      push(Token::kPunct, s.substr(i, 2), line);
      i += 2;
    } else {
      push(Token::kPunct, std::string(1, c), line);
      ++i;
    }
  }
  return tokens;
}

// A string token never matches, so a literal such as "," or "log" is never taken for punctuation
// or a name.
bool Is(const std::vector<Token>& t, size_t i, std::string_view text) {
  return i < t.size() && t[i].kind != Token::kString && t[i].text == text;
}

bool Opens(const Token& t) {
  return t.kind == Token::kPunct && (t.text == "(" || t.text == "[" || t.text == "{");
}
bool Closes(const Token& t) {
  return t.kind == Token::kPunct && (t.text == ")" || t.text == "]" || t.text == "}");
}

// The index of the bracket closing the one at `open`, or t.size().
size_t Close(const std::vector<Token>& t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (Opens(t[i])) ++depth;
    if (Closes(t[i]) && --depth == 0) return i;
  }
  return t.size();
}

// The index of the bracket opening the one at `close`.
size_t Open(const std::vector<Token>& t, size_t close) {
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (Closes(t[i])) ++depth;
    if (Opens(t[i]) && --depth == 0) return i;
  }
  return t.size();
}

struct Range {
  size_t begin, end;  // tokens [begin, end)
};

// The arguments between the bracket at `open` and its partner.
std::vector<Range> Arguments(const std::vector<Token>& t, size_t open) {
  std::vector<Range> args;
  const size_t close = Close(t, open);
  size_t start = open + 1;
  int depth = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (Opens(t[i])) ++depth;
    if (Closes(t[i])) --depth;
    if (depth == 0 && Is(t, i, ",")) {
      args.push_back({start, i});
      start = i + 1;
    }
  }
  if (close > open + 1) args.push_back({start, close});
  return args;
}

// Tokens are joined with single blanks, so "a->b" reads "a -> b", and a string token contributes
// its decoded text without quotes.
std::string Text(const std::vector<Token>& t, Range r) {
  std::string text;
  for (size_t i = r.begin; i < r.end; ++i) text += (text.empty() ? "" : " ") + t[i].text;
  return text;
}

// The token after a closing parenthesis, past qualifiers.
size_t AfterQualifiers(const std::vector<Token>& t, size_t close) {
  size_t i = close + 1;
  while (Is(t, i, "const") || Is(t, i, "noexcept") || Is(t, i, "override")) ++i;
  return i;
}

// Keywords that may be followed by "(...) {" and must not be taken for function names.
const std::set<std::string_view> kNotFunctions = {"if",    "for",    "while", "switch",
                                                  "catch", "return", "sizeof"};

// For the brace at `brace`: the index of the function name it opens the
// body of, or t.size().
size_t FunctionOf(const std::vector<Token>& t, size_t brace) {
  size_t j = brace;
  while (j > 0 && (Is(t, j - 1, "const") || Is(t, j - 1, "noexcept") || Is(t, j - 1, "override")))
    --j;
  if (j == 0 || !Is(t, j - 1, ")")) return t.size();
  const size_t open = Open(t, j - 1);
  if (open == 0 || open >= t.size() || t[open - 1].kind != Token::kIdent ||
      kNotFunctions.count(t[open - 1].text) != 0) {
    return t.size();
  }
  return open - 1;
}

// The name of the function whose body holds token `at`, or t.size().
size_t EnclosingFunction(const std::vector<Token>& t, size_t at) {
  std::vector<size_t> braces;
  for (size_t i = 0; i < at; ++i) {
    if (Is(t, i, "{")) braces.push_back(i);
    if (Is(t, i, "}") && !braces.empty()) braces.pop_back();
  }
  for (size_t k = braces.size(); k-- > 0;) {
    const size_t name = FunctionOf(t, braces[k]);
    if (name < t.size()) return name;
  }
  return t.size();
}

// The string literals in the body of the function named `name`.
std::vector<std::string> LiteralsOfDefinition(const std::vector<Token>& t,
                                              const std::string& name) {
  std::vector<std::string> literals;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].kind != Token::kIdent || t[i].text != name || !Is(t, i + 1, "(")) continue;
    const size_t body = AfterQualifiers(t, Close(t, i + 1));
    if (!Is(t, body, "{")) continue;
    for (size_t k = body; k < Close(t, body); ++k) {
      if (t[k].kind == Token::kString) literals.push_back(t[k].text);
    }
  }
  return literals;
}

// A name followed by "(" is a call unless a type stands before it (a
// declaration or definition).
bool IsCall(const std::vector<Token>& t, size_t i) {
  if (i == 0) return true;
  const Token& before = t[i - 1];
  if (before.kind == Token::kIdent) {
    return before.text == "return" || before.text == "else" || before.text == "case";
  }
  return !(before.text == "*" || before.text == "&" || before.text == "::" || before.text == "~");
}

}  // namespace

Extraction ExtractLogFormats(const std::string& source) {
  const std::vector<Token> t = Tokenize(source);
  Extraction out;
  // Starting at 1 and stopping before the last token lets t[i - 1] and t[i + 1] be read without a
  // bounds check.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (!(Is(t, i, "log") && (Is(t, i - 1, ".") || Is(t, i - 1, "->")) && Is(t, i + 1, "("))) {
      continue;
    }
    const int line = t[i].line;
    const std::vector<Range> args = Arguments(t, i + 1);
    const auto problem = [&](const std::string& what) {
      out.problems.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (args.size() < 2) {
      problem("a log call without a format");
      continue;
    }
    const std::string level = Text(t, args[0]);
    const Range f = args[1];
    // Adjacent literals were joined by Tokenize, so a format split over several lines is still one
    // string token here.
    if (f.end == f.begin + 1 && t[f.begin].kind == Token::kString) {
      out.formats.push_back({t[f.begin].text, level, line});
      continue;
    }
    // A function of this file that returns the format.
    if (t[f.begin].kind == Token::kIdent && Is(t, f.begin + 1, "(") &&
        Close(t, f.begin + 1) + 1 == f.end) {
      const std::vector<std::string> literals = LiteralsOfDefinition(t, t[f.begin].text);
      if (literals.empty()) problem("no literal in a definition of " + t[f.begin].text);
      for (const std::string& literal : literals) out.formats.push_back({literal, level, line});
      continue;
    }
    // A parameter of the function around the call: its callers pass the literals.
    if (f.end == f.begin + 1 && t[f.begin].kind == Token::kIdent) {
      const std::string& parameter = t[f.begin].text;
      // The function whose body holds this log call; its parameter list is searched for the
      // format's name.
      const size_t name = EnclosingFunction(t, i);
      if (name >= t.size()) {
        problem("format " + parameter + " outside a function");
        continue;
      }
      const std::vector<Range> params = Arguments(t, name + 1);
      size_t index = params.size();
      // The last parameter whose tokens include the name wins.
      for (size_t k = 0; k < params.size(); ++k) {
        for (size_t m = params[k].begin; m < params[k].end; ++m) {
          if (t[m].kind == Token::kIdent && t[m].text == parameter) index = k;
        }
      }
      if (index == params.size()) {
        problem("format " + parameter + " is neither a literal, a function nor a parameter");
        continue;
      }
      size_t callers = 0;
      // Every other use of the enclosing function's name that IsCall takes for a call adds the
      // literal it passes in the parameter's position, recorded at the log call's line.
      for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (k == name || t[k].kind != Token::kIdent || t[k].text != t[name].text ||
            !Is(t, k + 1, "(") || !IsCall(t, k)) {
          continue;
        }
        ++callers;
        const std::vector<Range> passed = Arguments(t, k + 1);
        if (index >= passed.size() || passed[index].end != passed[index].begin + 1 ||
            t[passed[index].begin].kind != Token::kString) {
          problem("a call of " + t[name].text + " passes no literal as " + parameter);
          continue;
        }
        out.formats.push_back({t[passed[index].begin].text, level, line});
      }
      // A parameter format whose function is never called in this file yields no formats, so it is
      // reported.
      if (callers == 0) problem("no call of " + t[name].text + " in the file");
      continue;
    }
    problem("format " + Text(t, f) + " is neither a literal, a function nor a parameter");
  }
  return out;
}

}  // namespace brelk::reference_test
