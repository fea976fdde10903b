// anynet-sim: framing, the network-type query, routing and malformed input.
#include "tests/support/sim_client.h"

namespace simtest {
namespace {

using anynet_sim::FrameStatus;

// ---- framing

TEST(Framing, SaysNeedMoreUntilTheWholeFrameIsThere) {
  // The last two frames are queries whose length fields say 0 and 0x07FF; both still count as 10
  // bytes.
  const Bytes frames[] = {
      Request(kFins, 1, 5, Hex("0101 82 0064 00 0002")),
      Request(kCMode, 1, 5, {0x0B, 0x00, 0x64, 0x12, 0x34}),
      Request(kFins, 1, 5, {}),
      kQuery,
      {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00},  // a query is 10 bytes whatever its length says
      {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0xFF, 0x07},
  };
  for (const Bytes& f : frames) {
    for (size_t have = 0; have < f.size(); ++have) {
      const auto check = anynet_sim::CheckFrame(std::span(f.data(), have));
      ASSERT_EQ(check.status, FrameStatus::kNeedMore) << have;
      // Below 10 bytes, the header is still missing; after that, the rest of the frame. An 18-byte
      // FINS read frame with 4 bytes needs 6 more, and with 12 bytes it also needs 6.
      const size_t missing = have < 10 ? 10 - have : f.size() - have;
      EXPECT_EQ(check.bytes, missing) << have;
    }
    // Three bytes of a following frame are appended to show that only the first frame's length is
    // reported.
    const Bytes withNext = Cat(f, {0x00, 0x00, 0x01});
    const auto check = anynet_sim::CheckFrame(withNext);
    EXPECT_EQ(check.status, FrameStatus::kComplete);
    EXPECT_EQ(check.bytes, f.size());
  }
}

TEST(Framing, RejectsUnknownTypesAndOversizedBodies) {
  struct Case {
    Bytes header;
    anynet_sim::FrameStatus status;
  };
  // Bytes 0-1 hold the type and bytes 8-9 the body length, each low byte first: type 2 and type
  // 256 are unknown, and a body of 0x0803 = 2051 bytes is too long, while 0x0802 = 2050 is
  // allowed.
  const Case cases[] = {
      {.header = Hex("0200 01 05 0000 00 00 0000"), .status = FrameStatus::kMalformed},
      {.header = Hex("0001 01 05 0000 00 00 0000"), .status = FrameStatus::kMalformed},  // type 256
      {.header = Hex("0000 01 05 0000 00 00 0308"), .status = FrameStatus::kMalformed},  // 2051
      {.header = Hex("0100 01 05 0000 00 00 0208"), .status = FrameStatus::kNeedMore},   // 2050
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anynet_sim::CheckFrame(c.header).status, c.status);
  }
}

TEST_F(SimTest, ReadsARequestSplitAtEveryByte) {
  const Bytes frames[] = {
      Request(kFins, 1, 5, Hex("0102 82 0064 00 0001 ABCD")),
      Request(kCMode, 1, 5, {0x0A, 0x00, 0x64, 0x00, 0x01}),
      kQuery,
  };
  for (const Bytes& f : frames) {
    for (size_t cut = 1; cut < f.size(); ++cut) {
      gw->clearRequests();
      // Only the first cut bytes go out; the rest follow after the silence check.
      client().Send(Bytes(f.begin(), f.begin() + cut));
      // Nothing may come back for half a frame.
      EXPECT_TRUE(client().Read(1, 10).empty()) << cut;
      client().Send(Bytes(f.begin() + cut, f.end()));
      const Bytes answer = client().Frame();
      ASSERT_GE(answer.size(), 10u) << cut;
      EXPECT_EQ(answer[0], f[0]) << cut;
      // The NSB is 0: the joined frame was answered as a normal request.
      EXPECT_EQ(answer[7], 0) << cut;
      ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
      // The gateway records the whole frame once, not its pieces.
      EXPECT_EQ(gw->requests(), std::vector<Bytes>{f}) << cut;
    }
  }
  // The FINS write to DM 100 landed; this is checked once, after every split.
  EXPECT_EQ(ctl().readWord(0x82, 100), 0xABCD);
}

TEST_F(SimTest, AnswersFramesThatArriveTogetherInOrder) {
  client().Send(
      Cat(Cat(Request(kFins, 1, 5, {0x07, 0x01}), kQuery), Request(kCMode, 1, 5, {0x10})));
  // Three frames in one send are answered in the order sent: FINS (00), query (FF), C-mode (01).
  EXPECT_EQ(client().Frame()[0], 0x00);
  EXPECT_EQ(client().Frame()[0], 0xFF);
  EXPECT_EQ(client().Frame()[0], 0x01);
  EXPECT_EQ(gw->requests().size(), 3u);
}

// ---- network-type query and routing

TEST_F(SimTest, AnswersTheNetworkTypeQueryWithTheConfiguredText) {
  // nullopt gives an answer with length 0 and no text.
  const std::optional<std::string> texts[] = {"SYSMAC SLK", "SYSMAC SNT", "SOMETHING ELSE",
                                              std::nullopt};
  for (const auto& text : texts) {
    gw->setNetworkText(text);
    client().Send(kQuery);
    const std::string t = text.value_or("");
    // Only the low length byte is set; the texts are shorter than 256 bytes.
    Bytes expect = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(t.size()), 0};
    expect.insert(expect.end(), t.begin(), t.end());
    EXPECT_EQ(client().Frame(), expect) << t;
  }
}

TEST_F(SimTest, UnknownDestinationsGetAGatewayError) {
  struct Case {
    uint8_t network, node, nsb;
  };
  // An unknown node on a known network gets NSB 02; an unknown network gets NSB 01.
  for (const Case c : {Case{1, 9, 0x02}, Case{7, 5, 0x01}}) {
    client().Send(Request(kFins, c.network, c.node, {0x07, 0x01}));
    // The answer echoes the destination and carries no body.
    const Bytes expect = {0x00, 0x00, c.network, c.node, 0, 0, kTimeoutTenths, c.nsb, 0, 0};
    EXPECT_EQ(client().Frame(), expect);
  }
}

TEST(Simulator, RunsSeveralGatewaysEachWithItsOwnControllers) {
  anynet_sim::Simulator sim;
  // Port 0 lets the system choose a free port; port() reports the one bound.
  Gateway& a = sim.addGateway({.address = "127.0.0.2", .port = 0, .controllers = {{1, 5}}});
  Gateway& b = sim.addGateway(
      {.address = "127.0.0.3", .port = 0, .networkText = "SYSMAC SNT", .controllers = {{3, 7}}});
  a.controller(1, 5).writeWord(0x82, 0, 0x1111);
  b.controller(3, 7).writeWord(0x82, 0, 0x2222);
  // A controller of gateway b cannot be reached through gateway a.
  EXPECT_THROW(a.controller(3, 7), std::out_of_range);

  struct Case {
    Gateway* gw;
    uint8_t network, node;
    Bytes answer;
  };
  // Each gateway answers only for its own controllers; 1:5 sent to b gets NSB 01 and no body.
  const Case cases[] = {
      {.gw = &a,
       .network = 1,
       .node = 5,
       .answer = Hex("0000 01 05 0000 19 00 0600 0101 0000 1111")},
      {.gw = &b,
       .network = 3,
       .node = 7,
       .answer = Hex("0000 03 07 0000 19 00 0600 0101 0000 2222")},
      {.gw = &b, .network = 1, .node = 5, .answer = Hex("0000 01 05 0000 19 01 0000")},
  };
  for (const Case& c : cases) {
    Client client(c.gw->address(), c.gw->port());
    client.Send(Request(kFins, c.network, c.node, Hex("0101 82 0000 00 0001")));
    EXPECT_EQ(client.Frame(), c.answer) << c.gw->address();
  }
  Client query(b.address(), b.port());
  query.Send(kQuery);
  // b answers the query with its own configured text.
  EXPECT_EQ(query.Frame(), Cat(Hex("FF00 00 00 0000 00 00 0A00"),
                               {'S', 'Y', 'S', 'M', 'A', 'C', ' ', 'S', 'N', 'T'}));
}

TEST(Simulator, AddingAGatewayReportsWhatCannotBeBound) {
  anynet_sim::Simulator sim;
  Gateway& first = sim.addGateway({.address = "127.0.0.2", .port = 0});
  try {
    // Binding the same address and port twice throws BindError with EADDRINUSE and a message
    // naming address:port.
    sim.addGateway({.address = "127.0.0.2", .port = first.port()});
    ADD_FAILURE() << "bound the same port twice";
  } catch (const anynet_sim::BindError& e) {
    EXPECT_EQ(e.error(), EADDRINUSE);
    EXPECT_NE(std::string(e.what()).find("127.0.0.2:" + std::to_string(first.port())),
              std::string::npos);
  }
  // A host name where a numeric address is expected is rejected.
  EXPECT_THROW(sim.addGateway({.address = "localhost", .port = 0}), std::invalid_argument);
  sim.stop();
  // Once the simulator is stopped, no gateway can be added.
  EXPECT_THROW(sim.addGateway({.address = "127.0.0.2", .port = 0}), std::logic_error);
}

// ---- malformed input

TEST_F(SimTest, MalformedFramesCloseOnlyTheirConnection) {
  const Bytes bad[] = {
      {0x07, 0x00, 1, 5, 0, 0, 25, 0, 0, 0},        // unknown frame type
      {0x00, 0x00, 1, 5, 0, 0, 25, 0, 0x03, 0x08},  // body of 2051 bytes
      {0x01, 0x00, 1, 5, 0, 0, 25, 0, 0xFF, 0xFF},
  };
  // Stays open throughout, to show that only the connections that sent a bad frame are closed.
  Client other(gw->address(), gw->port());
  for (const Bytes& b : bad) {
    Client c(gw->address(), gw->port());
    c.Send(b);
    // The reply echoes the bad header with NSB 0x10 and a zero body length.
    Bytes expect = b;
    expect[7] = 0x10;
    expect[8] = expect[9] = 0;
    EXPECT_EQ(c.Frame(), expect);
    // Then the gateway closes that connection.
    EXPECT_TRUE(c.Read(1, 3000).empty());
    EXPECT_TRUE(c.eof());
  }
  other.Send(kQuery);
  EXPECT_EQ(other.Frame().size(), 20u);

  // Noise from many clients, some hanging up mid-frame, must not bring the gateway down.
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    Client noisy(gw->address(), gw->port());
    // Lengths vary from 2 to 301 bytes: 2 + i*37 % 300.
    Bytes noise(static_cast<size_t>(2 + i * 37 % 300));
    for (uint8_t& b : noise) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    // Every third frame gets type byte 0, FINS, and byte 1 is zeroed on every frame, so some noise
    // parses as headers with a body still to come when the client hangs up.
    noise[0] = static_cast<uint8_t>(i % 3 == 0 ? 0x00 : noise[0]);
    noise[1] = 0;
    noisy.Send(noise);
  }
  other.Send(Request(kFins, 1, 5, {0x07, 0x01}));
  // 21 bytes is the clock read answer: a 10-byte header, echo and end code, then 7 clock bytes.
  EXPECT_EQ(other.Frame().size(), 21u);
}

TEST_F(SimTest, RecordsRequestsAndConnections) {
  const Bytes frames[] = {kQuery, Request(kFins, 1, 5, {0x06, 0x01}),
                          Request(kCMode, 4, 4, {0x10})};
  for (const Bytes& f : frames) {
    client().Send(f);
    client().Frame();
  }
  // Requests are recorded whole and in order, of all three frame types.
  EXPECT_EQ(gw->requests(), std::vector<Bytes>(std::begin(frames), std::end(frames)));
  EXPECT_EQ(gw->openConnections(), 1);
  client_.reset();
  EXPECT_TRUE(gw->waitForOpenConnections(0, milliseconds(2000)));
  // All three frames went over one connection, so one was accepted.
  EXPECT_EQ(gw->connectionsAccepted(), 1);
  gw->clearRequests();
  EXPECT_TRUE(gw->requests().empty());
}

}  // namespace
}  // namespace simtest
