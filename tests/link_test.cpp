// The link as the plant sees it: LINK_STATS read from the driver itself,
// and a dead gateway demoted off scan and back.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "tests/support/plant.h"

namespace brelk {
namespace {

using anynet_sim::Fault;
using anynet_sim::FaultKind;
using test::LogTexts;
using test::State;
using Lines = std::vector<std::string>;

enum Stat {
  kRequests,
  kGood,
  kFailed,
  kRejected,
  kOpened,
  kDemotions,
  kRefused,
  kState,
  kSinceGood,
  kLastRoundTrip,
  kLongestRoundTrip,
  kStats
};

// The monotonic clock, moved on by the test: the driver's demotion
// periods pass without waiting for them.
int64_t gOffsetMs = 0;
int64_t SteppedMs() {
  return platform::System().monotonicMs() + gOffsetMs;
}
int64_t SteppedUs() {
  return platform::System().monotonicUs() + gOffsetMs * 1000;
}

class LinkTest : public test::PlantTest {
 protected:
  void SetUp() override {
    PlantTest::SetUp();
    gOffsetMs = 0;
    p.monotonicMs = &SteppedMs;
    p.monotonicUs = &SteppedUs;
  }
  // A LINK_STATS block of `count` elements; the driver's result.
  int32_t ReadStats(char key, int32_t count, std::vector<int32_t>* out) {
    const std::string gate = std::string(1, key) + "F001005!LINK_STATS";
    const AddressInfo info = Parse(gate, 0, count, true);
    out->assign(kStats + 1, 0x5A5A5A5A);
    IoRecord io = Io(gate.c_str(), info, out->data(), 0, count);
    return Call(BRELK_BLOCK_READ, io);
  }
  std::vector<int32_t> Stats(char key) {
    std::vector<int32_t> stats;
    EXPECT_EQ(ReadStats(key, kStats, &stats), 0);
    stats.resize(kStats);
    return stats;
  }
};

TEST_F(LinkTest, StatisticsCountWhatHappenedAndSendNothing) {
  auto& gw = AddGateway("127.0.9.71");
  gw.controller(1, 5).writeWord(0x82, 1, 11);
  Start("A = 127.0.9.71\n", 20);
  EXPECT_EQ(Stats('A'), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0}));

  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadWord("AF001005D00001"), 11);
  gw.injectFault({.kind = FaultKind::kFinsEndCode, .finsMain = 0x11, .finsSub = 0x03});
  EXPECT_FALSE(ReadWord("AF001005D00001"));  // rejected, connection kept
  gw.injectFault({.kind = FaultKind::kClose});
  EXPECT_FALSE(ReadWord("AF001005D00001"));   // failed exchange
  ASSERT_EQ(ReadWord("AF001005D00001"), 11);  // reconnected
  gOffsetMs += 5000;

  gw.clearRequests();
  const std::vector<int32_t> stats = Stats('A');
  EXPECT_TRUE(gw.requests().empty());
  EXPECT_EQ(stats[kRequests], 6);
  EXPECT_EQ(stats[kGood], 4);
  EXPECT_EQ(stats[kFailed], 1);
  EXPECT_EQ(stats[kRejected], 1);
  EXPECT_EQ(stats[kOpened], 2);
  EXPECT_EQ(stats[kDemotions], 0);
  EXPECT_EQ(stats[kRefused], 0);
  EXPECT_EQ(stats[kState], 0);
  EXPECT_EQ(stats[kSinceGood], 5);
  EXPECT_GT(stats[kLastRoundTrip], 0);
  EXPECT_GE(stats[kLongestRoundTrip], stats[kLastRoundTrip]);

  // A shorter block gets the first elements and nothing behind them.
  std::vector<int32_t> first;
  ASSERT_EQ(ReadStats('A', 3, &first), 0);
  EXPECT_EQ(first,
            (std::vector<int32_t>{6, 4, 1, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,
                                  0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A}));
}

TEST_F(LinkTest, StatisticsGateRefusals) {
  AddGateway("127.0.9.72");
  Start("A = 127.0.9.72\n", 20);
  struct Case {
    const char* gate;
    int32_t count;
    bool block;
    int32_t parsed;
    Lines messages;
  };
  const Case cases[] = {
      {.gate = "AF001005!LINK_STATS",
       .count = 12,
       .block = true,
       .parsed = 1,
       .messages = {"BRELK> Block size 12 for LINK_STATS is more than its 11 elements"}},
      {.gate = "AC001005!LINK_STATS", .count = 11, .block = true, .parsed = 0, .messages = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    AddressInfo info{};
    State().log.clear();
    EXPECT_EQ(ParseGate(c.gate, &info, 0, c.count, c.block), c.parsed);
    EXPECT_EQ(LogTexts(), c.messages);
  }
  // A station the INT file does not name has no statistics.
  AddressInfo info{};
  ASSERT_EQ(ParseGate("AF001005!LINK_STATS", &info, 0, 11, true), 0);
  std::vector<int32_t> data(kStats);
  IoRecord io = Io("BF001005!LINK_STATS", info, data.data(), 0, 11);
  EXPECT_EQ(Call(BRELK_BLOCK_READ, io), 1);
  // A single read of it is refused as other command gates are.
  State().log.clear();
  IoRecord single = Io("AF001005!LINK_STATS", info, data.data(), 0, 1);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, single), 1);
  EXPECT_EQ(LogTexts(),
            Lines{"BRELK> Can not do single read for command gate AF001005!LINK_STATS"});
}

// demote=10 on a gateway that refuses: one line when demoted, nothing while
// off scan, retries after 10, 20, 40 and 80 s (the period doubles up to 80 s),
// and the first answer after it listens again ends the demotion.
TEST_F(LinkTest, DemotionTimeline) {
  auto& gw = AddGateway("127.0.9.73");
  gw.controller(1, 5).writeWord(0x82, 1, 33);
  Start("A = 127.0.9.73 demote=10\n", 20);
  State().time = test::Date(2026, 12, 12, 23, 59, 48);  // the end of the period is tomorrow
  gw.injectFault({.kind = FaultKind::kStopListening});
  EXPECT_FALSE(ReadWord("AF001005D00001"));
  // Steps count from the demotion, whatever real time the test takes.
  const int64_t demotedMs = SteppedMs();
  const auto at = [&](int64_t ms) {
    gOffsetMs = demotedMs + ms - platform::System().monotonicMs();
  };
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Gateway 127.0.9.73 demoted after a failed connection, requests refused until "
            "23:59:58");
  // At each step: the time, whether a retry connect is made, and the
  // requests refused so far.
  struct Step {
    int64_t atMs;
    bool retries;
  };
  // A retry starts a connect; the next request looks at it, here a moment
  // later, finds it refused and doubles the period from then. Each period
  // counts from that look, made a little after its time: the steps leave
  // room for it.
  const Step steps[] = {
      {.atMs = 1, .retries = false},      {.atMs = 9950, .retries = false},
      {.atMs = 10100, .retries = true},   {.atMs = 10100, .retries = false},
      {.atMs = 29950, .retries = false},  {.atMs = 30200, .retries = true},
      {.atMs = 30200, .retries = false},  {.atMs = 69950, .retries = false},
      {.atMs = 70300, .retries = true},   {.atMs = 70300, .retries = false},
      {.atMs = 149950, .retries = false}, {.atMs = 150400, .retries = true},
      {.atMs = 150400, .retries = false}, {.atMs = 229950, .retries = false},
  };
  int refused = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.atMs);
    at(s.atMs);
    State().log.clear();
    const int created = State().socketsCreated;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadWord("AF001005D00001"));
    EXPECT_LT(Since(start), 0.1);  // never the connect's three timeouts
    EXPECT_TRUE(State().log.empty());
    EXPECT_EQ(State().socketsCreated, created + (s.retries ? 1 : 0));
    ++refused;
    if (s.retries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<int32_t> off = Stats('A');
  EXPECT_EQ(off[kDemotions], 1);
  EXPECT_EQ(off[kRefused], refused);
  EXPECT_EQ(off[kState], 1);
  EXPECT_EQ(off[kFailed], 1);

  // Back: the retry's connect completes while the host does other things,
  // and the request that finds it connected gets its data.
  gw.clearFaults();
  at(230500);
  EXPECT_FALSE(ReadWord("AF001005D00001"));  // starts the connect
  ++refused;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  State().log.clear();
  EXPECT_EQ(ReadWord("AF001005D00001"), 33);
  // The network was never asked: the first connect failed.
  EXPECT_EQ(LogTexts(), (Lines{"BRELK>Network of host 127.0.9.73 is SYSMAC SLK",
                               "BRELK> Gateway 127.0.9.73 answers again after 230 s out: " +
                                   std::to_string(refused) + " requests were refused meanwhile"}));
  State().log.clear();
  EXPECT_EQ(ReadWord("AF001005D00001"), 33);
  EXPECT_TRUE(State().log.empty());
  EXPECT_EQ(Stats('A')[kState], 0);
}

// Without demote a dead gateway costs every request its waits, as it
// always has; with it, only the request that found it dead.
TEST_F(LinkTest, BlackHoledGatewayHoldsUpOneRequestNotTheScan) {
  auto& dead = AddGateway("127.0.9.74");
  auto& live = AddGateway("127.0.9.75");
  live.controller(1, 5).writeWord(0x82, 1, 55);
  Start("A = 127.0.9.74 demote=10\nB = 127.0.9.75\n", 10);
  ASSERT_TRUE(ReadWord("AF001005D00001"));
  dead.setMode(anynet_sim::GatewayMode::kBlackHole);
  dead.injectFault({.kind = FaultKind::kClose});  // the connection in place dies with it
  EXPECT_FALSE(ReadWord("AF001005D00001"));
  const auto start = std::chrono::steady_clock::now();
  for (int scan = 0; scan < 3; ++scan) {
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ReadWord("AF001005D00001"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadWord("BF001005D00001"), 55);
  }
  EXPECT_LT(Since(start), 0.3);  // 0.1 s timeouts: one blocked request would take 0.3 s
  dead.setMode(anynet_sim::GatewayMode::kNormal);
}

}  // namespace
}  // namespace brelk
