// The link as the plant sees it: LINK_STATS read from the driver itself,
// and a dead gateway demoted off scan and back, on the test's clock: the
// demotion periods pass without waiting for them, and each wait shows to
// the millisecond.
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/gate_facts.h"
#include "config/config.h"
#include "tests/support/plant.h"
#include "transport/transport.h"

namespace brelk {
namespace {

using anynet_sim::Fault;
using anynet_sim::FaultKind;
using Lines = std::vector<std::string>;

using enum gate::LinkStat;
constexpr int32_t kStats = gate::kLinkStatsElements;

class LinkTest : public test::PlantTest {
 protected:
  // A LINK_STATS block of `count` elements; the driver's result.
  int32_t ReadStats(char key, int32_t count, std::vector<int32_t>* out) {
    const std::string gate = std::string(1, key) + "F001005!LINK_STATS";
    const AddressInfo info = Parse(gate, 0, count, true);
    out->assign(kStats + 1, 0x5A5A5A5A);
    IoRecord io = Io(gate.c_str(), info, out->data(), 0, count);
    return Call(BRELK_BLOCK_READ, io);
  }
  // Steps of the clock count from here.
  void BaseHere() { baseMs_ = fake.clock.Ms(); }
  void At(int64_t ms) { fake.clock.MoveTo(baseMs_ + ms); }
  int64_t baseMs_ = 0;
  // What a gateway's retry waits for happens in the kernel and the
  // simulator, while the clock stands: waits there until the retry's
  // connect is made or refused, or, once made, until the answer to its
  // network question is in. The request after it finds it done.
  void AwaitRetry(char key) {
    const NodeEntry& node = Node(key);
    if (GatewayState(node) != LinkState::kRetrying || node.socket == 0) return;
    pollfd ready{node.socket, static_cast<short>(node.connected != 0 ? POLLIN : POLLOUT), 0};
    EXPECT_EQ(poll(&ready, 1, 5000), 1) << "nothing came in 5 s";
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
  EXPECT_EQ(Stats('A'), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0}));

  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadWord("AF001005D00001"), 11);
  gw.injectFault({.kind = FaultKind::kFinsEndCode, .finsMain = 0x11, .finsSub = 0x03});
  EXPECT_FALSE(ReadWord("AF001005D00001"));  // rejected, connection kept
  gw.injectFault({.kind = FaultKind::kClose});
  EXPECT_FALSE(ReadWord("AF001005D00001"));   // failed exchange
  ASSERT_EQ(ReadWord("AF001005D00001"), 11);  // reconnected
  fake.clock.Advance(5000);

  gw.clearRequests();
  const std::vector<int32_t> stats = Stats('A');
  EXPECT_TRUE(gw.requests().empty());
  EXPECT_EQ(stats[kStatRequests], 6);
  EXPECT_EQ(stats[kStatGoodAnswers], 4);
  EXPECT_EQ(stats[kStatFailedExchanges], 1);
  EXPECT_EQ(stats[kStatRejectedAnswers], 1);
  EXPECT_EQ(stats[kStatConnectionsOpened], 2);
  EXPECT_EQ(stats[kStatDemotions], 0);
  EXPECT_EQ(stats[kStatRefusedWhileDemoted], 0);
  EXPECT_EQ(stats[kStatState], 0);
  EXPECT_EQ(stats[kStatSinceGoodAnswer], 5);
  EXPECT_GT(stats[kStatLastRoundTrip], 0);
  EXPECT_GE(stats[kStatLongestRoundTrip], stats[kStatLastRoundTrip]);

  // A shorter block gets the first elements and nothing behind them; a
  // block of 11 what it always got.
  std::vector<int32_t> first;
  ASSERT_EQ(ReadStats('A', 3, &first), 0);
  EXPECT_EQ(first, (std::vector<int32_t>{6, 4, 1, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,
                                         0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,
                                         0x5A5A5A5A}));
  std::vector<int32_t> eleven;
  ASSERT_EQ(ReadStats('A', 11, &eleven), 0);
  EXPECT_EQ(eleven[kStatLongestRoundTrip], stats[kStatLongestRoundTrip]);
  EXPECT_EQ(eleven[kStatRoutesDemoted], 0x5A5A5A5A);
}

// A bit write reads its word and writes it back: one request of the host,
// counted once, whichever exchange ends it.
TEST_F(LinkTest, BitWriteCountsAsOneRequest) {
  auto& gw = AddGateway("127.0.9.84");
  Start("A = 127.0.9.84\n", 20);
  const AddressInfo info = Parse("AF001005D0001203", BRELK_GATE_BIT);
  const auto writeBit = [&] {
    uint8_t data[4] = {0, 0, 1, 0};
    IoRecord io = Io("AF001005D0001203", info, data, BRELK_GATE_BIT);
    return Call(BRELK_SINGLE_WRITE, io);
  };
  ASSERT_EQ(writeBit(), 0);
  EXPECT_EQ(gw.controller(1, 5).readWord(0x82, 12), 1 << 3);
  std::vector<int32_t> stats = Stats('A');
  EXPECT_EQ(stats[kStatRequests], 1);
  EXPECT_EQ(stats[kStatGoodAnswers], 1);
  EXPECT_EQ(stats[kStatRejectedAnswers], 0);
  // Its read refused: the write is not sent, and the request counts once.
  gw.injectFault({.kind = FaultKind::kFinsEndCode, .finsMain = 0x11, .finsSub = 0x03});
  gw.clearRequests();
  EXPECT_EQ(writeBit(), 1);
  EXPECT_EQ(gw.requests().size(), 1U);
  stats = Stats('A');
  EXPECT_EQ(stats[kStatRequests], 2);
  EXPECT_EQ(stats[kStatGoodAnswers], 1);
  EXPECT_EQ(stats[kStatRejectedAnswers], 1);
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
       .count = 13,
       .block = true,
       .parsed = 1,
       .messages = {"BRELK> Block size 13 for LINK_STATS is more than its 12 elements"}},
      {.gate = "AF001005!LINK_STATS",
       .count = 0,
       .block = true,
       .parsed = 1,
       .messages = {"BRELK> Block size 0 for LINK_STATS: it has no element to read"}},
      {.gate = "AF001005!LINK_STATS",
       .count = -3,
       .block = true,
       .parsed = 1,
       .messages = {"BRELK> Block size -3 for LINK_STATS: it has no element to read"}},
      {.gate = "AF001005!LINK_STATS",
       .count = 1,
       .block = false,
       .parsed = 1,
       .messages = {"BRELK> LINK_STATS is read as a block only: gate AF001005!LINK_STATS "
                    "refused"}},
      {.gate = "AC001005!LINK_STATS", .count = 12, .block = true, .parsed = 0, .messages = {}},
      {.gate = "AF001005!LINK_STATS", .count = 1, .block = true, .parsed = 0, .messages = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gate) + " " + std::to_string(c.count));
    AddressInfo info{};
    fake.log.clear();
    EXPECT_EQ(ParseGate(c.gate, &info, 0, c.count, c.block), c.parsed);
    EXPECT_EQ(LogTexts(), c.messages);
    // A host sizes its buffer from the width: the elements are 32 bits.
    if (c.parsed == 0) {
      EXPECT_EQ(info.width, 32);
    }
  }
  // A station the INT file does not name has no statistics.
  AddressInfo info{};
  ASSERT_EQ(ParseGate("AF001005!LINK_STATS", &info, 0, 11, true), 0);
  std::vector<int32_t> data(kStats);
  IoRecord io = Io("BF001005!LINK_STATS", info, data.data(), 0, 11);
  EXPECT_EQ(Call(BRELK_BLOCK_READ, io), 1);
  // Written as a block it is refused before anything goes out: the
  // controller would get the undefined command 7F 01.
  {
    auto& gw = AddGateway("127.0.9.83");
    Start("A = 127.0.9.72\nB = 127.0.9.83\n", 20);
    ASSERT_EQ(ParseGate("BF001005!LINK_STATS", &info, 0, 2, true), 0);
    std::vector<int32_t> values(2, 1);
    IoRecord write = Io("BF001005!LINK_STATS", info, values.data(), 0, 2);
    fake.log.clear();
    EXPECT_EQ(Call(BRELK_BLOCK_WRITE, write), 1);
    EXPECT_TRUE(gw.requests().empty());
    EXPECT_EQ(LogTexts(), Lines{"BRELK> LINK_STATS is the driver's own: write to gate "
                                "BF001005!LINK_STATS refused"});
    Start("A = 127.0.9.72\n", 20);
    ASSERT_EQ(ParseGate("AF001005!LINK_STATS", &info, 0, 11, true), 0);
  }
  // A single read of it is refused as other command gates are.
  fake.log.clear();
  IoRecord single = Io("AF001005!LINK_STATS", info, data.data(), 0, 1);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, single), 1);
  EXPECT_EQ(LogTexts(),
            Lines{"BRELK> Can not do single read for command gate AF001005!LINK_STATS"});
}

// demote=10 on a gateway that refuses: one line when demoted, nothing while
// off scan, retries after 10, 20, 40 and 80 s (the period doubles up to 80 s,
// one line each time), and the retry that the gateway answers ends the
// demotion.
TEST_F(LinkTest, DemotionTimeline) {
  auto& gw = AddGateway("127.0.9.73");
  gw.controller(1, 5).writeWord(0x82, 1, 33);
  Start("A = 127.0.9.73 demote=10\n", 20);
  fake.time = test::Date(2026, 12, 12, 23, 59, 48);  // the end of the period is tomorrow
  gw.injectFault({.kind = FaultKind::kStopListening});
  EXPECT_FALSE(ReadWord("AF001005D00001"));
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Gateway 127.0.9.73 demoted after a failed connection, requests refused until "
            "23:59:58");
  BaseHere();
  // Each step: the time, whether its request starts a retry connect, and
  // the retry line the step ends with (a retry is found refused by the
  // request that starts it or by the next one; the period counts from
  // then).
  struct Step {
    int64_t atMs;
    bool retries;
    const char* backedOff;  // nullptr: the step logs nothing
  };
  const Step steps[] = {
      {.atMs = 1, .retries = false},
      {.atMs = 9950, .retries = false},
      {.atMs = 10100, .retries = true},
      {.atMs = 10100, .retries = false, .backedOff = "00:00:08"},
      {.atMs = 29950, .retries = false},
      {.atMs = 30200, .retries = true},
      {.atMs = 30200, .retries = false, .backedOff = "00:00:28"},
      {.atMs = 69950, .retries = false},
      {.atMs = 70300, .retries = true},
      {.atMs = 70300, .retries = false, .backedOff = "00:01:08"},
      {.atMs = 149950, .retries = false},
      {.atMs = 150400, .retries = true},
      {.atMs = 150400, .retries = false, .backedOff = "00:01:08"},
      {.atMs = 229950, .retries = false},
  };
  int refused = 0;
  Lines logged;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.atMs);
    At(s.atMs);
    fake.log.clear();
    const int created = fake.socketsCreated;
    EXPECT_FALSE(ReadWord("AF001005D00001"));
    EXPECT_EQ(fake.clock.Ms(), baseMs_ + s.atMs);  // never the connect's three timeouts
    EXPECT_EQ(fake.socketsCreated, created + (s.retries ? 1 : 0));
    ++refused;
    const Lines texts = LogTexts();
    logged.insert(logged.end(), texts.begin(), texts.end());
    if (s.retries) {
      AwaitRetry('A');
      continue;
    }
    EXPECT_EQ(logged, s.backedOff == nullptr
                          ? Lines{}
                          : Lines{std::string("BRELK> Gateway 127.0.9.73 failed its retry, "
                                              "requests refused until ") +
                                  s.backedOff});
    logged.clear();
  }
  const std::vector<int32_t> off = Stats('A');
  EXPECT_EQ(off[kStatDemotions], 1);
  EXPECT_EQ(off[kStatRefusedWhileDemoted], refused);
  EXPECT_EQ(off[kStatState], 1);
  EXPECT_EQ(off[kStatFailedExchanges], 1);

  // Back: the retry's connect and its network question complete while the
  // host does other things; the request that finds the answer gets its data.
  gw.clearFaults();
  At(230500);
  EXPECT_EQ(to_string(GatewayState(Node('A'))), "demoted");
  EXPECT_FALSE(ReadWord("AF001005D00001"));  // starts the connect
  ++refused;
  EXPECT_EQ(to_string(GatewayState(Node('A'))), "retrying");
  // The request after the connect sends the question, the one after the
  // answer reads it.
  std::optional<uint16_t> value;
  for (int look = 0; look < 3 && !value; ++look) {
    AwaitRetry('A');
    fake.log.clear();
    value = ReadWord("AF001005D00001");
    if (!value) ++refused;
  }
  ASSERT_EQ(value, 33);
  EXPECT_EQ(LogTexts(), (Lines{"BRELK>Network of host 127.0.9.73 is SYSMAC SLK",
                               "BRELK> Gateway 127.0.9.73 answers again after 230 s out: " +
                                   std::to_string(refused) + " requests were refused meanwhile"}));
  fake.log.clear();
  EXPECT_EQ(ReadWord("AF001005D00001"), 33);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(Stats('A')[kStatState], 0);
  EXPECT_EQ(to_string(GatewayState(Node('A'))), "on scan");
}

// What each failure puts off scan under demote=: the gateway when the
// connection or the gateway failed, the route when the way to one
// controller did, nothing when the controller answered. A healthy
// neighbour's read tells which.
TEST_F(LinkTest, EachFailureDemotesTheSmallestThingThatFailed) {
  auto& gw = AddGateway("127.0.9.76", {{.network = 1, .node = 5}, {.network = 1, .node = 9}});
  gw.controller(1, 5).writeWord(0x82, 1, 55);
  struct Case {
    const char* title;
    Fault fault;
    const char* gate = "AF001009D00001";
    int32_t state;               // LINK_STATS element 7 after the failure
    const char* line = nullptr;  // the demotion line, if any
  };
  constexpr char kRoute[] = "BRELK> Route 1:9 of gateway 127.0.9.76 demoted after a failed ";
  const std::string exchange = std::string(kRoute) + "exchange, requests refused until 12:00:10";
  const std::string answer = std::string(kRoute) + "answer, requests refused until 12:00:10";
  const std::string gateway =
      "BRELK> Gateway 127.0.9.76 demoted after a failed exchange, requests refused until 12:00:10";
  const Case cases[] = {
      {.title = "no answer",
       .fault = {.kind = FaultKind::kNoAnswer},
       .state = 2,
       .line = exchange.c_str()},
      {.title = "gateway: no such node",
       .fault = {.kind = FaultKind::kGatewayError, .nsb = 0x02},
       .state = 2,
       .line = answer.c_str()},
      {.title = "gateway: no such network",
       .fault = {.kind = FaultKind::kGatewayError, .nsb = 0x01},
       .state = 2,
       .line = answer.c_str()},
      {.title = "FINS local node error",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x01, .finsSub = 0x03},
       .state = 2,
       .line = answer.c_str()},
      {.title = "FINS destination node error",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x02, .finsSub = 0x05},
       .state = 2,
       .line = answer.c_str()},
      {.title = "relay error",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x81, .finsSub = 0x01},
       .state = 2,
       .line = answer.c_str()},
      {.title = "another node answers",
       .fault = {.kind = FaultKind::kWrongNode, .node = 7},
       .state = 2,
       .line = answer.c_str()},
      {.title = "gateway error about the frame itself",
       .fault = {.kind = FaultKind::kGatewayError, .nsb = 0x10},
       .state = 0},
      {.title = "FINS controller error",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x03, .finsSub = 0x01},
       .state = 0},
      {.title = "FINS refusal",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x11, .finsSub = 0x03},
       .state = 0},
      {.title = "wrong echo", .fault = {.kind = FaultKind::kWrongEcho, .echo = 0x0102}, .state = 0},
      {.title = "C-mode end code",
       .fault = {.kind = FaultKind::kCModeEndCode, .cEndCode = 0x14},
       .gate = "AC001009D00001",
       .state = 0},
      {.title = "connection closed",
       .fault = {.kind = FaultKind::kClose},
       .state = 1,
       .line = gateway.c_str()},
      {.title = "bytes behind the answer",
       .fault = {.kind = FaultKind::kTrailing, .length = 4},
       .state = 1,
       .line = gateway.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Start("A = 127.0.9.76 demote=10\n", 10);
    fake.time = test::Date(2026, 12, 12, 12, 0, 0);
    ASSERT_EQ(ReadWord("AF001005D00001"), 55);
    gw.injectFault(c.fault);
    fake.log.clear();
    EXPECT_FALSE(ReadWord(c.gate));
    const Lines texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    if (c.line != nullptr) {
      EXPECT_EQ(texts.back(), c.line);
    } else {
      EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                              [](const std::string& t) { return t.find("demoted") != t.npos; }),
                0);
    }
    const std::vector<int32_t> stats = Stats('A');
    EXPECT_EQ(stats[kStatState], c.state);
    EXPECT_EQ(stats[kStatRoutesDemoted], c.state == 2 ? 1 : 0);
    EXPECT_EQ(stats[kStatDemotions], c.line != nullptr ? 1 : 0);
    // The neighbour: served unless the gateway went off scan.
    gw.clearRequests();
    EXPECT_EQ(ReadWord("AF001005D00001").has_value(), c.state != 1);
    EXPECT_EQ(gw.requests().empty(), c.state == 1);
    // The failed route itself: refused at once, nothing sent, unless only
    // the controller refused.
    gw.clearRequests();
    EXPECT_EQ(ReadWord(c.gate).has_value(), c.state == 0);
    EXPECT_EQ(gw.requests().empty(), c.state != 0);
    gw.clearFaults();
    Call(BRELK_END_KEL, nullptr);
  }
}

// One gateway, a healthy controller 1:5 and a silent one 1:9, demote=5:
// the healthy one is read in every round; the silent one is refused at
// once, and tried after 5, 10, 20, 40 and 40 s.
TEST_F(LinkTest, SilentControllerLeavesItsNeighbourOnScan) {
  auto& gw = AddGateway("127.0.9.77", {{.network = 1, .node = 5}, {.network = 1, .node = 9}});
  gw.controller(1, 5).writeWord(0x82, 1, 15);
  gw.controller(1, 9).injectFault({.kind = FaultKind::kNoAnswer, .remaining = -1});
  Start("A = 127.0.9.77 demote=5\n", 10);
  fake.time = test::Date(2026, 12, 12, 8, 0, 0);
  ASSERT_EQ(ReadWord("AF001005D00001"), 15);
  EXPECT_FALSE(ReadWord("AF001009D00001"));
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Route 1:9 of gateway 127.0.9.77 demoted after a failed exchange, requests "
            "refused until 08:00:05");
  EXPECT_EQ(to_string(RouteState(Node('A'), 1, 9)), "demoted");
  EXPECT_EQ(to_string(RouteState(Node('A'), 1, 5)), "on scan");
  EXPECT_EQ(to_string(GatewayState(Node('A'))), "on scan");
  // Periods count from each failure, a retry's three timeouts after it
  // went out.
  int64_t failedMs = fake.clock.Ms();
  int refused = 0;
  for (const int64_t periodS : {5, 10, 20, 40, 40}) {
    SCOPED_TRACE(periodS);
    // Just before the period ends: refused at once, nothing sent, silently.
    fake.clock.MoveTo(failedMs + periodS * 1000 - 100);
    fake.log.clear();
    gw.clearRequests();
    const int64_t refusedAt = fake.clock.Ms();
    EXPECT_FALSE(ReadWord("AF001009D00001"));
    ++refused;
    EXPECT_EQ(fake.clock.Ms(), refusedAt);
    EXPECT_TRUE(gw.requests().empty());
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(ReadWord("AF001005D00001"), 15);
    // Just after: one request goes out and waits its three timeouts.
    fake.clock.Advance(200);
    fake.log.clear();
    gw.clearRequests();
    const int64_t sentAt = fake.clock.Ms();
    EXPECT_FALSE(ReadWord("AF001009D00001"));
    EXPECT_EQ(fake.clock.Ms() - sentAt, 300);
    failedMs = fake.clock.Ms();
    EXPECT_EQ(gw.requests().size(), 1U);
    char until[32];
    const int next = static_cast<int>(std::min<int64_t>(2 * periodS, int64_t{8} * 5));
    std::snprintf(until, sizeof until, "08:%02d:%02d", next / 60, next % 60);
    EXPECT_EQ(LogTexts().back(),
              "BRELK> Route 1:9 of gateway 127.0.9.77 failed its retry, requests refused until " +
                  std::string(until));
    EXPECT_EQ(ReadWord("AF001005D00001"), 15);
  }
  const std::vector<int32_t> stats = Stats('A');
  EXPECT_EQ(stats[kStatState], 2);
  EXPECT_EQ(stats[kStatRoutesDemoted], 1);
  EXPECT_EQ(stats[kStatRefusedWhileDemoted], refused);
  EXPECT_EQ(stats[kStatDemotions], 1);

  // The controller answers again: its retry gets the data.
  gw.controller(1, 9).clearFaults();
  gw.controller(1, 9).writeWord(0x82, 1, 19);
  fake.clock.MoveTo(failedMs + int64_t{40} * 1000 + 100);
  fake.log.clear();
  EXPECT_EQ(ReadWord("AF001009D00001"), 19);
  EXPECT_EQ(to_string(RouteState(Node('A'), 1, 9)), "on scan");
  ASSERT_FALSE(LogTexts().empty());
  const std::string back = LogTexts().back();
  EXPECT_EQ(back.rfind("BRELK> Route 1:9 of gateway 127.0.9.77 answers again after ", 0), 0U)
      << back;
  EXPECT_NE(back.find(": " + std::to_string(refused) + " requests were refused meanwhile"),
            std::string::npos)
      << back;
  EXPECT_EQ(Stats('A')[kStatState], 0);
}

// A gateway that froze, with many routes: the first request's timeouts
// demote its route, the reopened connection's network question finds the
// gateway dead; every request after that fails at once.
TEST_F(LinkTest, FrozenGatewayIsFoundWithinTwoRequests) {
  auto& gw = AddGateway("127.0.9.78", {{.network = 1, .node = 5},
                                       {.network = 1, .node = 6},
                                       {.network = 1, .node = 7},
                                       {.network = 1, .node = 8}});
  Start("A = 127.0.9.78 demote=10\n", 10);
  fake.time = test::Date(2026, 12, 12, 12, 0, 0);
  for (const char* gate : {"AF001005D00001", "AF001006D00001", "AF001007D00001"}) {
    ASSERT_TRUE(ReadWord(gate));
  }
  gw.setMode(anynet_sim::GatewayMode::kFrozen);
  const int64_t frozenAt = fake.clock.Ms();
  EXPECT_FALSE(ReadWord("AF001005D00001"));
  EXPECT_EQ(Stats('A')[kStatState], 2);
  EXPECT_FALSE(ReadWord("AF001006D00001"));
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Gateway 127.0.9.78 demoted after a failed connection, requests refused until "
            "12:00:10");
  const int64_t foundAt = fake.clock.Ms();
  EXPECT_EQ(foundAt - frozenAt, 600);  // two requests of three timeouts of 0.1 s
  for (const char* gate : {"AF001007D00001", "AF001008D00001", "AF001005D00001"}) {
    EXPECT_FALSE(ReadWord(gate));
  }
  EXPECT_EQ(fake.clock.Ms(), foundAt);
  const std::vector<int32_t> stats = Stats('A');
  EXPECT_EQ(stats[kStatState], 1);
  EXPECT_EQ(stats[kStatRefusedWhileDemoted], 3);
  gw.setMode(anynet_sim::GatewayMode::kNormal);
}

// A route and its gateway off scan together come back in either order, each
// with its line, and a request on the route waits for both.
TEST_F(LinkTest, RouteAndGatewayRecoverInEitherOrder) {
  for (const bool gatewayFirst : {true, false}) {
    SCOPED_TRACE(gatewayFirst ? "gateway first" : "route first");
    const char* address = gatewayFirst ? "127.0.9.79" : "127.0.9.80";
    auto& gw = AddGateway(address, {{.network = 1, .node = 5}, {.network = 1, .node = 9}});
    gw.controller(1, 9).writeWord(0x82, 1, 99);
    Start(std::string("A = ") + address + " demote=10\n", 10);
    gw.controller(1, 9).injectFault(
        {.kind = FaultKind::kGatewayError, .remaining = -1, .nsb = 0x02});
    EXPECT_FALSE(ReadWord("AF001009D00001"));  // the route off scan
    gw.injectFault({.kind = FaultKind::kStopListening});
    gw.injectFault({.kind = FaultKind::kClose});
    EXPECT_FALSE(ReadWord("AF001005D00001"));  // and the gateway
    BaseHere();
    std::vector<int32_t> stats = Stats('A');
    EXPECT_EQ(stats[kStatState], 1);
    EXPECT_EQ(stats[kStatRoutesDemoted], 1);

    // The first to recover does; the other's retry fails and doubles.
    if (gatewayFirst) {
      gw.clearFaults();
    } else {
      gw.controller(1, 9).clearFaults();
    }
    At(10500);
    fake.log.clear();
    // The gateway's retry: its connect, its question, its answer.
    for (int look = 0; look < 3 && fake.log.empty(); ++look) {
      AwaitRetry('A');
      EXPECT_FALSE(ReadWord("AF001009D00001"));
    }
    Lines texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    if (gatewayFirst) {
      // Back, and then the route's own retry failed on its gateway error.
      EXPECT_EQ(texts.back().rfind("BRELK> Route 1:9 of gateway 127.0.9.79 failed its retry", 0),
                0U)
          << texts.back();
      EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                             [](const std::string& t) {
                               return t.rfind("BRELK> Gateway 127.0.9.79 answers again", 0) == 0;
                             }),
                texts.end());
      EXPECT_EQ(Stats('A')[kStatState], 2);
      gw.controller(1, 9).clearFaults();
      At(40000);
    } else {
      // The route's period ended behind a dead gateway: the gateway refused
      // its request, and the route still waits for an answer.
      EXPECT_EQ(texts.back().rfind("BRELK> Gateway 127.0.9.80 failed its retry", 0), 0U)
          << texts.back();
      EXPECT_EQ(Stats('A')[kStatRoutesDemoted], 1);
      gw.clearFaults();
      At(40000);
    }
    std::optional<uint16_t> value;
    fake.log.clear();
    for (int look = 0; look < 3 && !value; ++look) {
      AwaitRetry('A');
      value = ReadWord("AF001009D00001");
    }
    EXPECT_EQ(value, 99);
    texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(
        texts.back().rfind(
            std::string("BRELK> Route 1:9 of gateway ") + address + " answers again after ", 0),
        0U)
        << texts.back();
    stats = Stats('A');
    EXPECT_EQ(stats[kStatState], 0);
    EXPECT_EQ(stats[kStatRoutesDemoted], 0);
    Call(BRELK_END_KEL, nullptr);
  }
}

// While one controller is off scan, its neighbour takes writes, bit
// writes and command gates; the demoted one refuses them before sending.
TEST_F(LinkTest, NeighbourOfADemotedRouteTakesWritesAndCommands) {
  auto& gw = AddGateway("127.0.9.81", {{.network = 1, .node = 5}, {.network = 1, .node = 9}});
  gw.controller(1, 5).setMode(anynet_sim::Mode::kRun);
  gw.controller(1, 9).setMode(anynet_sim::Mode::kRun);
  Start("A = 127.0.9.81 demote=10\n", 10);
  gw.controller(1, 9).injectFault({.kind = FaultKind::kNoAnswer, .remaining = -1});
  EXPECT_FALSE(ReadWord("AF001009D00001"));
  const auto write = [&](const std::string& gate, int32_t gateType, uint16_t value) {
    const AddressInfo info = Parse(gate, gateType);
    uint8_t data[4] = {0, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    IoRecord io = Io(gate.c_str(), info, data, gateType);
    return Call(BRELK_SINGLE_WRITE, io);
  };
  struct Case {
    const char* gate;
    int32_t gateType;
    uint16_t value;
  };
  const Case cases[] = {
      {.gate = "AF001005D00010", .gateType = 0, .value = 0x1234},
      {.gate = "AF001005D0001103", .gateType = BRELK_GATE_BIT, .value = 1},
      {.gate = "AF001005!STOP", .gateType = 0, .value = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    EXPECT_EQ(write(c.gate, c.gateType, c.value), 0);
    std::string demoted = c.gate;
    demoted.replace(5, 3, "009");
    gw.clearRequests();
    EXPECT_EQ(write(demoted, c.gateType, c.value), 1);
    EXPECT_TRUE(gw.requests().empty());
  }
  EXPECT_EQ(gw.controller(1, 5).readWord(0x82, 10), 0x1234);
  EXPECT_EQ(gw.controller(1, 5).readWord(0x82, 11), 1 << 3);
  EXPECT_EQ(gw.controller(1, 5).mode(), anynet_sim::Mode::kProgram);
  EXPECT_EQ(gw.controller(1, 9).mode(), anynet_sim::Mode::kRun);
  EXPECT_EQ(gw.controller(1, 9).readWord(0x82, 10), 0);
}

// Hundreds of nodes behind one gateway may fail: the routes' table is
// bounded, and a route that finds it full stays on scan, said once; the
// healthy one is served throughout, and a freed slot is taken again.
TEST_F(LinkTest, FullRouteTableLeavesFurtherRoutesOnScan) {
  auto& gw = AddGateway("127.0.9.82");  // only 1:5; every other node answers NSB 02
  gw.controller(1, 5).writeWord(0x82, 1, 5);
  Start("A = 127.0.9.82 demote=10\n", 10);
  fake.time = test::Date(2026, 12, 12, 12, 0, 0);
  BaseHere();
  const auto gate = [](int node) {
    char text[16];
    std::snprintf(text, sizeof text, "AF001%03dD00001", node);
    return std::string(text);
  };
  constexpr int kSlots = static_cast<int>(kRouteSlots);
  for (int node = 10; node < 10 + kSlots; ++node) EXPECT_FALSE(ReadWord(gate(node)));
  EXPECT_EQ(Stats('A')[kStatRoutesDemoted], kSlots);
  fake.log.clear();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(ReadWord(gate(100)));
    EXPECT_FALSE(ReadWord(gate(101)));
    EXPECT_EQ(ReadWord("AF001005D00001"), 5);
  }
  const Lines texts = LogTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "BRELK> Gateway 127.0.9.82 has 32 routes demoted: route 1:100 stays on "
                       "scan"),
            1);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("stays on scan") != t.npos; }),
            1);
  gw.clearRequests();
  EXPECT_FALSE(ReadWord(gate(100)));
  EXPECT_EQ(gw.requests().size(), 1U);  // not refused: on scan

  // Node 10 comes on line and is back: its slot takes the next route.
  gw.addController({.network = 1, .node = 10});
  At(10500);
  EXPECT_TRUE(ReadWord(gate(10)));
  EXPECT_FALSE(ReadWord(gate(100)));
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Route 1:100 of gateway 127.0.9.82 demoted after a failed answer, requests "
            "refused until 12:00:10");
  EXPECT_EQ(Stats('A')[kStatRoutesDemoted], kSlots);
}

// 2026-10-25 02:59:55 summer time in central Europe: at 03:00 the clocks
// go back to 02:00.
bool AutumnNight(void*, int32_t secondsAhead, std::tm* out) {
  int second = 2 * 3600 + 59 * 60 + 55 + secondsAhead;
  if (second >= 3 * 3600) second -= 3600;
  *out = test::Date(2026, 10, 25, second / 3600, second / 60 % 60, second % 60);
  return true;
}

// The end of a period is the time the PC's clock will show then, across a
// daylight-saving change too.
TEST_F(LinkTest, DemotionLineTellsTheClockAtTheEndAcrossADaylightSavingChange) {
  auto& gw = AddGateway("127.0.9.85");
  Start("A = 127.0.9.85 demote=10\n", 10);
  p.localTime = &AutumnNight;
  gw.injectFault({.kind = FaultKind::kStopListening});
  EXPECT_FALSE(ReadWord("AF001005D00001"));
  EXPECT_EQ(LogTexts().back(),
            "BRELK> Gateway 127.0.9.85 demoted after a failed connection, requests refused until "
            "02:00:05");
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
  const int64_t scansFrom = fake.clock.Ms();
  for (int scan = 0; scan < 3; ++scan) {
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ReadWord("AF001005D00001"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadWord("BF001005D00001"), 55);
  }
  EXPECT_EQ(fake.clock.Ms(), scansFrom);  // one blocked request would wait 0.3 s
  dead.setMode(anynet_sim::GatewayMode::kNormal);
}

}  // namespace
}  // namespace brelk
