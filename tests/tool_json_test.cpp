// brelk's JSON lines as a script's parser must read them back.
#include "tools/brelk/json.h"

#include <gtest/gtest.h>

#include <string>

namespace brelk::tool {
namespace {

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {.text = "AF001005D00100", .json = R"("AF001005D00100")"},
      {.text = R"(2F"\005)", .json = R"("2F\"\\005")"},
      {.text = std::string("tab\tline\nnul") + '\0' + "\x1f",
       .json = R"("tab\u0009line\u000anul\u0000\u001f")"},
      // DEL and UTF-8 need no escape.
      {.text = "\x7f caf\xc3\xa9", .json = "\"\x7f caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    JsonWriter json;
    EXPECT_EQ(json.Object().String(c.text, c.text).End().text(), "{" + c.json + ":" + c.json + "}");
  }
}

TEST(JsonWriter, CommasOnlyBetweenTheValuesOfOneContainer) {
  JsonWriter json;
  json.Object().String("text", "A").Int("result", 1).Array("values").End();
  json.Object("stats").Int("state", -1).Int("requests", 4294967295).End();
  json.Null("station").True("route_demoted");
  json.Array("scan_ms").Fixed(12).Fixed(1.23456).Array().Object().End().End().End();
  EXPECT_EQ(json.End().text(),
            R"({"text":"A","result":1,"values":[],"stats":{"state":-1,"requests":4294967295},)"
            R"("station":null,"route_demoted":true,"scan_ms":[12.000,1.235,[{}]]})");
}

}  // namespace
}  // namespace brelk::tool
