// The JSON lines brelk prints: compact, members in the order they are
// written, each value with the comma its place needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelk::tool {

class JsonWriter {
 public:
  // Members of the object open now.
  JsonWriter& Object(std::string_view key);
  JsonWriter& Array(std::string_view key);
  JsonWriter& String(std::string_view key, std::string_view text);
  JsonWriter& Int(std::string_view key, int64_t number);
  JsonWriter& Fixed(std::string_view key, double number);  // three decimals
  JsonWriter& True(std::string_view key);
  JsonWriter& Null(std::string_view key);

  // Elements of the array open now, or the outermost value.
  JsonWriter& Object();
  JsonWriter& Array();
  JsonWriter& String(std::string_view text);
  JsonWriter& Int(int64_t number);
  JsonWriter& Fixed(double number);

  // Closes the object or array opened last.
  JsonWriter& End();

  const std::string& text() const { return out_; }

 private:
  void Key(std::string_view key);
  void Element();
  void Open(char bracket);

  std::string out_;
  std::vector<char> open_;  // the closing brackets still due
  bool empty_ = true;       // nothing in the innermost container yet
};

}  // namespace brelk::tool
