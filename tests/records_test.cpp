// Host records the driver must not trust: they are refused before anything
// is sent, and never crash the host or touch what is not the driver's.
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/plant.h"

namespace brelk {
namespace {

using Lines = std::vector<std::string>;

constexpr int32_t kIoCodes[] = {BRELK_SINGLE_READ, BRELK_BLOCK_READ, BRELK_SINGLE_WRITE,
                                BRELK_BLOCK_WRITE};

class RecordsTest : public test::PlantTest {
 protected:
  void SetUp() override {
    PlantTest::SetUp();
    gw = &AddGateway("127.0.8.2");
    Start("1 = 127.0.8.2\n");
  }
  anynet_sim::Gateway* gw = nullptr;
};

TEST_F(RecordsTest, WidthOtherThan8_16Or32IsRefusedUnsent) {
  const AddressInfo parsed = Parse("1F001005D00100");
  for (const int32_t width : {0, 1, 24, 64, 2048, 40000, -1, -32}) {
    for (const int32_t code : kIoCodes) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " code " << code);
      AddressInfo info = parsed;
      info.width = width;
      std::vector<uint8_t> data(64, 0xEE);
      for (const int32_t gateType : {int32_t{0}, int32_t{BRELK_GATE_BIT}}) {
        IoRecord io = Io("1F001005D00100", info, data.data(), gateType, 4);
        fake.log.clear();
        EXPECT_EQ(Call(code, io), 1);
        EXPECT_EQ(LogTexts(), Lines{"BRELK> Gate 1F001005D00100 has width " +
                                    std::to_string(width) + ": only 8, 16 or 32 are served"});
      }
      EXPECT_EQ(data, std::vector<uint8_t>(64, 0xEE));
    }
  }
  EXPECT_EQ(gw->connectionsAccepted(), 0);
}

TEST_F(RecordsTest, TextWithoutASeriesLetterIsRefusedUnsent) {
  const AddressInfo info = Parse("1F001005D00100");
  uint8_t data[8] = {};
  for (const int32_t code : kIoCodes) {
    IoRecord io = Io("1X001005D00100", info, data);
    fake.log.clear();
    EXPECT_EQ(Call(code, io), 1) << code;
    EXPECT_EQ(LogTexts(), Lines{"BRELK> Gate 1X001005D00100 has no series F or C"});
  }
  EXPECT_EQ(gw->connectionsAccepted(), 0);
}

// A host that never cold-started its block: no socket of its is closed,
// none is opened, nothing is sent. Requests are served a zeroed block (they
// check the node in memory, as ColdStart left it); EndKel takes whatever the
// block holds.
TEST(NeverStartedBlockTest, IsRefusedWithoutTouchingItsSockets) {
  const test::FakePlatform fake{test::Sockets::kFake};
  const platform::Platform& p = fake.platform();
  // '1' (the gates' node), '5' and 'A' make keys that match their slots.
  for (const uint8_t fill : {0x00, 0x31, 0x35, 0x41, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(fill));
    DriverPrivate block;
    std::memset(&block, fill, sizeof block);
    const DriverPrivate before = block;
    if (fill != 0x00) {
      DriverRequest end{&block, BRELK_END_KEL, 0, {}, nullptr};
      EXPECT_EQ(Dispatch(p, &end), 0);
      EXPECT_TRUE(fake.closes.empty());
      EXPECT_TRUE(fake.shutdowns.empty());
      EXPECT_EQ(std::memcmp(&block.timeoutSec, &before.timeoutSec,
                            sizeof block - offsetof(DriverPrivate, timeoutSec)),
                0);
      continue;
    }

    ParseRecord parse{};
    parse.text = "1F001005D00100";
    DriverRequest parseRequest{&block, BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &parse};
    EXPECT_EQ(Dispatch(p, &parseRequest), 1);

    const AddressInfo info{5, 0x11010082, 100, 7, 16};
    for (const int32_t code : kIoCodes) {
      for (const int32_t gateType : {int32_t{0}, int32_t{BRELK_GATE_BIT}}) {
        uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        IoRecord io{};
        io.text = "1F001005D0010007";
        io.info = info;
        io.gateType = gateType;
        io.count = 1;
        io.data = data;
        DriverRequest request{&block, code, 0, {}, &io};
        EXPECT_EQ(Dispatch(p, &request), 1) << code;
      }
    }
    DriverRequest end{&block, BRELK_END_KEL, 0, {}, nullptr};
    EXPECT_EQ(Dispatch(p, &end), 0);
    EXPECT_EQ(fake.socketsCreated, 0);
    EXPECT_TRUE(fake.closes.empty());
    EXPECT_TRUE(fake.shutdowns.empty());
    EXPECT_TRUE(fake.log.empty());
    // EndKel forgets the node table; nothing else of the block changed.
    EXPECT_EQ(std::memcmp(&block.timeoutSec, &before.timeoutSec,
                          sizeof block - offsetof(DriverPrivate, timeoutSec)),
              0);
  }
}

}  // namespace
}  // namespace brelk
