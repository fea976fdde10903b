// The gate facts the parser and the brelk tool share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "address/tables.h"
#include "base/gate_facts.h"

namespace brelk {
namespace {

// A memory area whose letter the parser's character check refuses could
// never be set up; a letter allowed there that names no area (nor the
// command mark) is refused later with a less telling line.
TEST(GateFacts, TypeLettersTheParserAllowsAreTheMemoryAreas) {
  const std::string_view allowed = address::kAllowedChars[gate::kPosType];
  const auto isArea = [](char letter) {
    const auto has = [letter](const auto& types) {
      return std::any_of(std::begin(types), std::end(types),
                         [letter](const gate::MemoryType& t) { return t.letter == letter; });
    };
    return has(gate::kFinsMemoryTypes) || has(gate::kCMemoryTypes);
  };
  for (const char letter : allowed) {
    EXPECT_TRUE(letter == gate::kCommandMark || isArea(letter)) << letter;
  }
  for (const gate::MemoryType& t : gate::kFinsMemoryTypes) {
    EXPECT_NE(allowed.find(t.letter), std::string_view::npos) << t.letter;
  }
  for (const gate::MemoryType& t : gate::kCMemoryTypes) {
    EXPECT_NE(allowed.find(t.letter), std::string_view::npos) << t.letter;
  }
}

// The driver's response check and probe's stages read one table: it must
// judge every main code once.
TEST(GateFacts, EveryFinsMainCodeHasOneRow) {
  for (int main = 1; main <= 0x7F; ++main) {
    SCOPED_TRACE(main);
    int rows = 0;
    for (const gate::FinsMainCode& row : gate::kFinsMainCodes) {
      rows += main >= row.first && main <= row.last ? 1 : 0;
    }
    EXPECT_EQ(rows, 1);
  }
  EXPECT_TRUE(gate::JudgeFinsMain(0x81).route);
  EXPECT_TRUE(gate::JudgeFinsMain(0xC4).route);
}

}  // namespace
}  // namespace brelk
