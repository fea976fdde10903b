// The memory areas the brelk tool sets gates up from (driver/base/gate_facts.h)
// against the parser's, which carry the areas' codes besides: a width
// changed on one side only makes the tool set a gate up otherwise than a
// host does. Positions, series and command gates are one table already.
#include <gtest/gtest.h>

#include "address/tables.h"
#include "base/gate_facts.h"

namespace brelk {
namespace {

template <size_t N, size_t M>
void ExpectSameAreas(const gate::MemoryType (&mine)[N], const address::MemoryType (&parsers)[M],
                     const char* series) {
  ASSERT_EQ(N, M) << series;
  for (size_t i = 0; i < N; ++i) {
    EXPECT_EQ(mine[i].letter, parsers[i].letter) << series << " " << i;
    EXPECT_EQ(mine[i].width, parsers[i].width) << series << " " << mine[i].letter;
  }
}

TEST(GateFacts, MemoryAreasAndTheirWidthsAreTheParsers) {
  ExpectSameAreas(gate::kFinsMemoryTypes, address::kFinsMemoryTypes, "FINS");
  ExpectSameAreas(gate::kCMemoryTypes, address::kCMemoryTypes, "C");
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
