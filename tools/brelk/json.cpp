/*
 * Builds compact JSON text in a string, one value at a time, with no whitespace. A stack of
 * pending closing brackets and a flag for whether the innermost container is still empty let each
 * call add the comma its place needs. Keyed calls belong inside an object; unkeyed ones go inside
 * an array or at the top. Each Object or Array needs a matching End to be closed.
 */
#include "tools/brelk/json.h"

#include <cstdio>

namespace brelk::tool {

namespace {

// Quotes, backslashes and control characters escaped; other bytes, UTF-8
// included, as they are.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string FixedText(double number) {
  char text[32];
  // Rounded to three decimals: 12.3456 gives 12.346.
  std::snprintf(text, sizeof text, "%.3f", number);
  return text;
}

}  // namespace

void JsonWriter::Element() {
  // A comma goes before every value except the first in its container.
  if (!empty_) out_ += ',';
  empty_ = false;
}

void JsonWriter::Key(std::string_view key) {
  Element();
  out_ += JsonString(key);
  out_ += ':';
}

void JsonWriter::Open(char bracket) {
  out_ += bracket;
  // The closer is pushed so End knows which bracket to write. The new container starts empty, so
  // its first value gets no comma.
  open_.push_back(bracket == '{' ? '}' : ']');
  empty_ = true;
}

JsonWriter& JsonWriter::Object(std::string_view key) {
  Key(key);
  Open('{');
  return *this;
}

JsonWriter& JsonWriter::Array(std::string_view key) {
  Key(key);
  Open('[');
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view key, std::string_view text) {
  Key(key);
  out_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Int(std::string_view key, int64_t number) {
  Key(key);
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::Fixed(std::string_view key, double number) {
  Key(key);
  out_ += FixedText(number);
  return *this;
}

JsonWriter& JsonWriter::True(std::string_view key) {
  Key(key);
  out_ += "true";
  return *this;
}

JsonWriter& JsonWriter::Null(std::string_view key) {
  Key(key);
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Object() {
  Element();
  Open('{');
  return *this;
}

JsonWriter& JsonWriter::Array() {
  Element();
  Open('[');
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Element();
  out_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t number) {
  Element();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::Fixed(double number) {
  Element();
  out_ += FixedText(number);
  return *this;
}

JsonWriter& JsonWriter::End() {
  // With nothing open, End does nothing.
  if (open_.empty()) return *this;
  out_ += open_.back();
  open_.pop_back();
  empty_ = false;  // the container closed is a value of the one around it
  return *this;
}

}  // namespace brelk::tool
