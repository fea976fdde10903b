// The gate facts the brelk tool sets gates up from (driver/base/gate_facts.h)
// against the address layer's tables and the INT file's station keys, which
// the parser goes by: a fact changed on one side only makes the tool set a
// gate up otherwise than a host does.
#include <gtest/gtest.h>

#include <string>

#include "address/tables.h"
#include "base/gate_facts.h"
#include "config/config.h"

namespace brelk {
namespace {

TEST(GateFacts, PositionsMarksAndCodesAreTheParsers) {
  EXPECT_EQ(gate::kPosSeries, address::kPosSeries);
  EXPECT_EQ(gate::kPosType, address::kPosType);
  EXPECT_EQ(gate::kPosCommand, address::kPosCommand);
  EXPECT_EQ(gate::kBitGateLength, address::kBitGateLength);
  EXPECT_EQ(gate::kCommandMark, address::kCommandMark);
  EXPECT_EQ(gate::kSeriesFins, address::kSeriesFins);
  EXPECT_EQ(gate::kSeriesC, address::kSeriesC);
  EXPECT_EQ(gate::kAddressClockLocation, address::kAddressClockLocation);
  EXPECT_EQ(gate::kMaxStatusBlock, address::kMaxStatusBlock);
  EXPECT_EQ(gate::kCmdRun, address::kCmdRun);
  EXPECT_EQ(gate::kCmdStop, address::kCmdStop);
  EXPECT_EQ(gate::kCmdErrorClear, address::kCmdErrorClear);
  EXPECT_EQ(gate::kCmdTimeSync, address::kCmdTimeSync);
  EXPECT_EQ(gate::kCmdPlcTime, address::kCmdPlcTime);
  EXPECT_EQ(gate::kCmdStatus, address::kCmdStatus);
  EXPECT_EQ(+gate::kOnlyFins, +address::kOnlyFins);
  EXPECT_EQ(+gate::kOnlyC, +address::kOnlyC);
  EXPECT_EQ(+gate::kBoth, +address::kBoth);
}

TEST(GateFacts, SeriesLettersAndStationKeysReadAsTheParsersDo) {
  for (int c = 0; c < 256; ++c) {
    const char letter = static_cast<char>(c);
    EXPECT_EQ(gate::SeriesOf(letter).has_value(), address::SeriesOf(letter).has_value()) << c;
    if (gate::SeriesOf(letter) && address::SeriesOf(letter)) {
      EXPECT_EQ(*gate::SeriesOf(letter) == gate::Series::kC,
                *address::SeriesOf(letter) == address::Series::kC)
          << c;
    }
    EXPECT_EQ(gate::KeyToIndex(letter), KeyToIndex(letter)) << c;
  }
}

TEST(GateFacts, CommandGatesAreTheParsers) {
  ASSERT_EQ(std::size(gate::kCommandGates), std::size(address::kCommandGates));
  for (size_t i = 0; i < std::size(gate::kCommandGates); ++i) {
    const gate::CommandGate& mine = gate::kCommandGates[i];
    const address::CommandGate& parsers = address::kCommandGates[i];
    EXPECT_EQ(mine.name, parsers.name) << i;
    EXPECT_EQ(mine.code, parsers.code) << mine.name;
    EXPECT_EQ(mine.address, parsers.address) << mine.name;
    EXPECT_EQ(+mine.series, +parsers.series) << mine.name;
    EXPECT_EQ(mine.blockAllowed, parsers.blockAllowed) << mine.name;
  }
}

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

}  // namespace
}  // namespace brelk
