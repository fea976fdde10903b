// anynet-sim: the controller's API, the log and the plant description.
#include "tests/support/sim_client.h"

namespace simtest {
namespace {

// ---- API of the controller

TEST_F(SimTest, ControllerApiChecksItsArguments) {
  // Area 0x85 is not a memory area of the controller.
  EXPECT_THROW(ctl().readWord(0x85, 0), std::out_of_range);
  // DM holds 0x8000 words, 0 to 0x7FFF, so 0x8000 is one past the end.
  EXPECT_THROW(ctl().readWord(0x82, 0x8000), std::out_of_range);
  // Area 0x03 has 0x0800 byte elements, so 0x0800 is out of range.
  EXPECT_THROW(ctl().writeByte(0x03, 0x0800, 1), std::out_of_range);
  EXPECT_THROW(gw->controller(1, 99), std::out_of_range);
  // 1:5 is already one of the fixture's controllers.
  EXPECT_THROW(gw->addController({.network = 1, .node = 5}), std::invalid_argument);
  EXPECT_THROW(gw->addController({.network = 1, .node = 7, .clockArWord = 510}),
               std::invalid_argument);
  // tm_mon 1 is February, which has no 30th day in any year.
  std::tm bad{};
  bad.tm_year = 124;
  bad.tm_mon = 1;
  bad.tm_mday = 30;
  EXPECT_THROW(ctl().setClock(bad), std::invalid_argument);

  ctl().writeByte(0x03, 5, 0xAB);
  EXPECT_EQ(ctl().readByte(0x03, 5), 0xAB);
  ctl().writeWord(0x01, 5, 0x1234);  // byte-wide: only the low byte stays
  EXPECT_EQ(ctl().readWord(0x01, 5), 0x34);
  // addController returns the controller that a later lookup by network and node gives back.
  Controller& added = gw->addController({.network = 1, .node = 7});
  EXPECT_EQ(&gw->controller(1, 7), &added);
}

// ---- log

TEST(Simulator, LogsOneDecodedLinePerFrame) {
  std::mutex mu;
  std::vector<std::string> lines;
  // The sink may run on the simulator's thread while the test reads lines, so each push happens
  // under the mutex.
  anynet_sim::Simulator sim([&](const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  });
  // Port 0 lets the system choose a free port; gw.port() reads back the one bound.
  Gateway& gw = sim.addGateway({.address = "127.0.0.2", .port = 0, .controllers = {{1, 5}}});
  // Filtered to C-mode code 0x0A, the delay catches only the second request, and its log line
  // names the fault.
  gw.injectFault({.kind = FaultKind::kDelay, .command = 0x0A, .delayMs = 1});
  Client c(gw.address(), gw.port());
  c.Send(Request(kFins, 1, 5, Hex("0101 82 0064 00 0002")));
  // Waiting for each answer before the next send keeps the three requests, and their log lines, in
  // order.
  c.Frame();
  c.Send(Request(kCMode, 1, 5, {0x0A, 0x00, 0x64, 0x00, 0x02}));
  c.Frame();
  c.Send(Request(kFins, 1, 9, {0x04, 0x01, 0x00, 0x00, 0x04}));
  c.Frame();
  sim.stop();  // every line is out once the thread has stopped
  const std::string prefix = "127.0.0.2:" + std::to_string(gw.port()) + " #1 ";
  const std::vector<std::string> expect = {
      prefix + "connection from 127.0.0.1",
      prefix + "FINS 1:5 0101 read DM(82) addr 100 count 2 -> end 00 00",
      prefix + "C-mode 1:5 0A read DM addr 100 count 2 -> end 00 [fault delay 1ms]",
      prefix + "FINS 1:9 0401 run mode 04 -> NSB 02 (no such node)",
  };
  // Only a prefix of each line is compared and extra lines are allowed, so text a line adds after
  // these words does not fail the test.
  ASSERT_GE(lines.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, expect[i].size()), expect[i]);
  }
}

// ---- plant description

TEST(Plant, ParsesTheConfigFormat) {
  // Shows the format's rules: keywords as tokens, comma as blank, # comments, and a default port
  // when none is given.
  const anynet_sim::Plant plant = anynet_sim::ParsePlant(R"(
# two gateways
gateway 127.0.0.2 port=0 network=SNT
controller 1:5 clock=20 mode=run clock-offset=-3600
controller 1:6, echo-bit7   # commas work as blanks
fault delay ms=010 cmd=0101 count=3 at=1:5
fault no-answer cmd=query count=every
gateway 127.0.0.3 network="text:MY NET"
fault fins-end main=0x81 sub=02 relay=1234 cmd=0A
fault refuse count=2
)");
  ASSERT_EQ(plant.gateways.size(), 2u);
  const auto& a = plant.gateways[0];
  EXPECT_EQ(a.config.address, "127.0.0.2");
  EXPECT_EQ(a.config.port, 0);
  EXPECT_EQ(a.config.networkText, "SYSMAC SNT");
  ASSERT_EQ(a.config.controllers.size(), 2u);
  EXPECT_EQ(a.config.controllers[0].clockArWord, 20);
  EXPECT_EQ(a.config.controllers[0].mode, Mode::kRun);
  EXPECT_EQ(a.config.controllers[0].clockOffsetSeconds, -3600);
  // A controller with no clock-offset gets 0.
  EXPECT_EQ(a.config.controllers[1].clockOffsetSeconds, 0);
  EXPECT_TRUE(a.config.controllers[1].cmodeEchoBit7);
  ASSERT_EQ(a.faults.size(), 2u);
  EXPECT_EQ(a.faults[0].fault.kind, FaultKind::kDelay);
  EXPECT_EQ(a.faults[0].fault.delayMs, 10u);  // decimal, not octal
  EXPECT_EQ(a.faults[0].fault.command, 0x0101);
  // count=3 becomes remaining 3, and count=every becomes -1.
  EXPECT_EQ(a.faults[0].fault.remaining, 3);
  // at=1:5 makes the fault a controller fault, not a gateway one.
  EXPECT_EQ(a.faults[0].controller, (std::pair<uint8_t, uint8_t>{1, 5}));
  EXPECT_EQ(a.faults[1].fault.command, anynet_sim::kNetworkQuery);
  EXPECT_EQ(a.faults[1].fault.remaining, -1);
  const auto& b = plant.gateways[1];
  EXPECT_EQ(b.config.networkText, "MY NET");
  // The second gateway gives no port, so it gets the default 1023.
  EXPECT_EQ(b.config.port, 1023);
  const Fault& relay = b.faults[0].fault;
  EXPECT_EQ(relay.finsMain, 0x81);
  EXPECT_EQ(relay.finsSub, 0x02);
  // relay=1234 is split into two bytes, 0x12 then 0x34.
  EXPECT_EQ(relay.relay1, 0x12);
  EXPECT_EQ(relay.relay2, 0x34);
  EXPECT_EQ(relay.command, 0x0A);  // two digits: a C-mode code
  EXPECT_EQ(b.faults[1].fault.kind, FaultKind::kRefuseConnection);
  EXPECT_EQ(b.faults[1].fault.remaining, 2);
  EXPECT_NO_THROW(anynet_sim::CheckPlant(plant));
}

// A controller whose clock is set wrong is what a clock check must find.
TEST(Plant, ControllerClockRunsAtItsOffset) {
  anynet_sim::Simulator sim;
  anynet_sim::Gateway& gw = sim.addGateway({.address = "127.0.0.2", .port = 0});
  uint8_t node = 10;
  // Offsets from one day behind to one hour ahead.
  for (const int32_t offset : {-86400, -3600, 0, 3600}) {
    // The node goes up each round, so each offset gets a new controller, nodes 10 to 13.
    const std::tm clock = gw.addController({.node = node++, .clockOffsetSeconds = offset}).clock();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::tm shown = clock;
    // Both times go through timegm, so the time zone cancels; the 2 s margin covers the time
    // between clock() and time() and a second boundary.
    EXPECT_NEAR(static_cast<double>(timegm(&shown) - timegm(&local)), offset, 2) << offset;
  }
}

TEST(Plant, RejectsWhatItDoesNotKnow) {
  const char* bad[] = {
      "controller 1:5",  // before any gateway
      "gateway 127.0.0.2 prot=1023",
      "gateway 127.0.0.2 network=SLX",
      "gateway 127.0.0.2 port=70000",
      "gateway 127.0.0.2\ncontroller 1-5",
      "gateway 127.0.0.2\ncontroller 1:256",
      "gateway 127.0.0.2\ncontroller 1:5 mode=running",
      "gateway 127.0.0.2\ncontroller 1:5 clock=510",
      "gateway 127.0.0.2\ncontroller 1:5 clock-offset=86401",
      "gateway 127.0.0.2\ncontroller 1:5 clock-offset=1h",
      "gateway 127.0.0.2\nfault dealy ms=5",
      "gateway 127.0.0.2\nfault delay",
      "gateway 127.0.0.2\nfault delay ms=5x",
      "gateway 127.0.0.2\nfault delay ms=-5",
      "gateway 127.0.0.2\nfault delay ms=5 size=3",
      "gateway 127.0.0.2\nfault delay ms=5 ms=6",
      "gateway 127.0.0.2\nfault nsb code=1G",
      "gateway 127.0.0.2\nfault nsb count=0",
      "gateway 127.0.0.2\nfault nsb cmd=00FF",
      "gateway 127.0.0.2\nfault nsb cmd=12345",
      "gateway 127.0.0.2\nfault refuse cmd=0101",
      "gateway 127.0.0.2\nfault stop-listening count=2",
      "gateway 127.0.0.2\nfault truncate",
      "gateway 127.0.0.2\nfault duplicate ms=-1",
      "gateway 127.0.0.2\nfault query-length",
      "gateway 127.0.0.2\nfault query-nul cmd=query",
      "gateway 127.0.0.2\ncontroller 1:5\nfault query-nul at=1:5",
      "gateway 127.0.0.2\nfault query-nul tail=202",
      "gateway 127.0.0.2\nfault query-nul tail=2G",
      "gateway 127.0.0.2\nfaults close",
      "gateway 127.0.0.2 network=\"text:open",
  };
  for (const char* text : bad) {
    EXPECT_THROW(anynet_sim::ParsePlant(text), anynet_sim::ConfigError) << text;
  }
  // The blank line still counts: the bad fault keyword is on the third line, and the message
  // starts with that line number.
  try {
    anynet_sim::ParsePlant("gateway 127.0.0.2\n\nfault dealy ms=5");
    ADD_FAILURE();
  } catch (const anynet_sim::ConfigError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 7), "line 3:");
  }
  // These parse but CheckPlant refuses them: no gateway at all, the same controller twice, and a
  // fault at a controller the gateway does not have.
  const char* inconsistent[] = {
      "",
      "gateway 127.0.0.2\ncontroller 1:5\ncontroller 1:5",
      "gateway 127.0.0.2\ncontroller 1:5\nfault close at=1:6",
  };
  for (const char* text : inconsistent) {
    EXPECT_THROW(anynet_sim::CheckPlant(anynet_sim::ParsePlant(text)), anynet_sim::ConfigError)
        << text;
  }
}

TEST(Plant, TheExampleFileStartsAndServes) {
  std::ifstream in(ANYNET_SIM_EXAMPLE);
  ASSERT_TRUE(in) << ANYNET_SIM_EXAMPLE;
  std::stringstream text;
  text << in.rdbuf();
  anynet_sim::Plant plant = anynet_sim::ParsePlant(text.str());
  // Each gateway binds a free port, so the test does not depend on the port in the example file.
  for (auto& g : plant.gateways) g.config.port = 0;  // 1023 may be taken by other tests
  anynet_sim::Simulator sim;
  const std::vector<Gateway*> gws = anynet_sim::ApplyPlant(sim, plant);
  ASSERT_EQ(gws.size(), plant.gateways.size());
  for (Gateway* g : gws) {
    // The example refuses some first connections on purpose; a second one must be served.
    Bytes answer;
    // Stops after the first non-empty answer or after two connections.
    for (int attempt = 0; attempt < 2 && answer.empty(); ++attempt) {
      Client c(g->address(), g->port());
      c.Send(kQuery);
      answer = c.Frame();
    }
    EXPECT_GE(answer.size(), 10u) << g->address();
  }
}

}  // namespace
}  // namespace simtest
