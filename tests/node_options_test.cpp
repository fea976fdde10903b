// Words after the host name on a node line: the gateway's own timeout and
// the write guards. A line without them gives a node as it always was.
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/support/plant.h"

namespace brelk {
namespace {

using anynet_sim::FaultKind;
using anynet_sim::Mode;
using Lines = std::vector<std::string>;

// ParseNodeOptions sets the options it recognises and returns how many unknown words it found,
// storing at most the given capacity of them.
TEST(NodeOptionsTest, WordsBehindTheHostName) {
  struct Case {
    const char* rest;
    NodeOptions options;
    std::vector<std::string_view> unknown;
  };
  // The cases show that spaces, tabs, carriage returns and newlines separate words, that word
  // names are case-sensitive, that a timeout of 0 or below is rejected while 360000 is accepted,
  // and that demote accepts 86400 but not 86401.
  const Case cases[] = {
      {.rest = "", .options = {}, .unknown = {}},
      {.rest = "  \r\n", .options = {}, .unknown = {}},
      {.rest = " timeout=50 demote=10 readonly",
       .options = {.timeoutHundredths = 50, .demoteSeconds = 10, .readOnly = true},
       .unknown = {}},
      {.rest = "\tnocontrol\n", .options = {.noControl = true}, .unknown = {}},
      {.rest = " spare", .options = {}, .unknown = {"spare"}},
      // Out of range or malformed: reported, and nothing changes.
      {.rest = " timeout=0 timeout=-5 timeout=5x demote= demote=86401 READONLY",
       .options = {},
       .unknown = {"timeout=0", "timeout=-5", "timeout=5x", "demote=", "demote=86401", "READONLY"}},
      {.rest = " timeout=360000 demote=86400 gw2",
       .options = {.timeoutHundredths = 360000, .demoteSeconds = 86400},
       .unknown = {"gw2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    NodeOptions options;
    // The array holds eight words; the count is clamped to that capacity before comparing.
    std::string_view unknown[8];
    const size_t count = ParseNodeOptions(c.rest, &options, unknown, std::size(unknown));
    EXPECT_EQ(options.timeoutHundredths, c.options.timeoutHundredths);
    EXPECT_EQ(options.demoteSeconds, c.options.demoteSeconds);
    EXPECT_EQ(options.readOnly, c.options.readOnly);
    EXPECT_EQ(options.noControl, c.options.noControl);
    EXPECT_EQ(std::vector<std::string_view>(unknown, unknown + std::min(count, size_t{8})),
              c.unknown);
  }
}

class NodeOptionsPlant : public test::PlantTest {
 protected:
  // Three gateways get controller 1,5 with word 100 of area 0x82 set to 0x0F0F in monitor mode;
  // gateways keeps them in the order A, B, C, so a gate's first letter minus 'A' indexes it.
  void SetUp() override {
    PlantTest::SetUp();
    for (const char* address : {"127.0.9.51", "127.0.9.52", "127.0.9.53"}) {
      auto& gw = AddGateway(address);
      gw.controller(1, 5).writeWord(0x82, 100, 0x0F0F);
      gw.controller(1, 5).setMode(Mode::kMonitor);
      gateways.push_back(&gw);
    }
    // The words of stored files and unknown words load as before.
    Start(
        "A = 127.0.9.51 readonly spare\n"
        "B = 127.0.9.52 nocontrol\n"
        "C = 127.0.9.53 words=the driver=does not=know\n",
        100);
    // All three nodes must load even though their lines carry unknown words.
    for (const char key : {'A', 'B', 'C'}) EXPECT_TRUE(NodeLoaded(Node(key), KeyToIndex(key)));
  }
  // Write parses the gate, wraps a fixed eight-byte buffer in an IoRecord and issues a block or
  // single write; a refusal shows up as a return of 1.
  int32_t Write(const std::string& gate, int32_t gateType = 0, int32_t count = 1,
                bool blockGate = false) {
    const AddressInfo info = Parse(gate, gateType, count, blockGate);
    uint8_t data[8] = {0, 0, 0x01, 0x00, 0x34, 0x12, 0x78, 0x56};
    IoRecord io = Io(gate.c_str(), info, data, gateType, count);
    return Call(blockGate ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, io);
  }
  std::vector<anynet_sim::Gateway*> gateways;
};

// Every write on a read-only gateway, and the mode changes on one that takes
// no control, are refused before anything is sent; reads go on.
TEST_F(NodeOptionsPlant, WriteGuardsRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* gate;
    int32_t gateType;
    int32_t count;
    bool block;
    bool refused;
  };
  // A refuses data writes of every form and every ! command, TIME_SYNC included; B refuses RUN,
  // STOP and ERROR_CLEAR but lets TIME_SYNC and data writes through; C refuses nothing.
  const Case cases[] = {
      {.gate = "AF001005D00100", .refused = true},
      {.gate = "AC001005D00100", .refused = true},
      {.gate = "AF001005D00100", .count = 2, .block = true, .refused = true},
      {.gate = "AF001005D0010003", .gateType = BRELK_GATE_BIT, .refused = true},
      {.gate = "AF001005!RUN", .refused = true},
      {.gate = "AF001005!TIME_SYNC", .refused = true},
      {.gate = "BF001005!RUN", .refused = true},
      {.gate = "BC001005!STOP", .refused = true},
      {.gate = "BF001005!ERROR_CLEAR", .refused = true},
      {.gate = "BF001005!TIME_SYNC", .refused = false},
      {.gate = "BF001005D00100", .refused = false},
      {.gate = "CF001005!STOP", .refused = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    const int g = c.gate[0] - 'A';
    anynet_sim::Controller& plc = gateways[static_cast<size_t>(g)]->controller(1, 5);
    // Controller state, the recorded requests and the log are reset per case, so the checks below
    // see only this write.
    plc.writeWord(0x82, 100, 0x0F0F);
    plc.setMode(Mode::kMonitor);
    gateways[static_cast<size_t>(g)]->clearRequests();
    fake.log.clear();
    EXPECT_EQ(Write(c.gate, c.gateType, c.count, c.block), c.refused ? 1 : 0);
    if (!c.refused) continue;
    // A refusal sends no request, leaves the word and the mode as they were, and logs one line
    // whose wording depends on whether the gate names A, the read-only gateway, or B.
    EXPECT_TRUE(gateways[static_cast<size_t>(g)]->requests().empty());
    EXPECT_EQ(plc.readWord(0x82, 100), 0x0F0F);
    EXPECT_EQ(plc.mode(), Mode::kMonitor);
    const std::string host = "127.0.9.5" + std::to_string(g + 1);
    EXPECT_EQ(LogTexts(),
              Lines{g == 0 ? "BRELK> Gateway " + host + " is read-only: write to gate " + c.gate +
                                 " refused"
                           : "BRELK> Gateway " + host + " takes no control commands: gate " +
                                 c.gate + " refused"});
  }
  // Reads on the read-only gateway still go through and return the untouched word.
  EXPECT_EQ(ReadWord("AF001005D00100"), 0x0F0F);
}

// A gateway's own timeout goes into its frames' header and bounds its
// waits; the others keep the cold start's.
class GatewayTimeout : public test::PlantTest {};

TEST_F(GatewayTimeout, OwnTimeoutForOneGateway) {
  auto& slow = AddGateway("127.0.9.61");
  auto& plain = AddGateway("127.0.9.62");
  // S gets timeout=10, in hundredths; P has no timeout of its own, so it uses the 100 given to
  // Start, which the header at byte 6 shows as 10 tenths.
  Start("S = 127.0.9.61 timeout=10\nP = 127.0.9.62\n", 100);
  ASSERT_TRUE(ReadWord("SF001005D00001"));
  ASSERT_TRUE(ReadWord("PF001005D00001"));
  EXPECT_EQ(slow.requests().back()[6], 1);  // 0.1 s in tenths
  EXPECT_EQ(plain.requests().back()[6], 10);

  slow.injectFault({.kind = FaultKind::kNoAnswer});
  // The clock is the fake one, so the elapsed time of the failed read is exact rather than
  // approximate.
  const int64_t sentAt = fake.clock.Ms();
  EXPECT_FALSE(ReadWord("SF001005D00001"));
  EXPECT_EQ(fake.clock.Ms() - sentAt, 300);  // three tries of its own 0.1 s
}

}  // namespace
}  // namespace brelk
