// The simulator's gateway handler without sockets: bytes in, what it would send and when out.
// Requests and answers are written out byte by byte, as in sim_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "anynet_sim/sim.h"
#include "controller_core.h"
#include "gateway_handler.h"

namespace {

using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::detail::ControllerCore;
using anynet_sim::detail::GatewayHandler;
using anynet_sim::detail::Reply;
using anynet_sim::detail::Session;
using anynet_sim::detail::TimePoint;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// A fixed instant passed to every handle call, so each send's due time can be compared exactly
// with kNow plus its offset.
const TimePoint kNow = TimePoint() + std::chrono::hours(1);

// FINS read of DM 100, two words, to 1:5 with a timeout of 25 tenths.
const Bytes kReadDm100 = {0, 0,    1,    5,    0,    0,    25,   0,    8,
                          0, 0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x02};
// The same header as the request, then the echoed 0101, end code 0000 and the words Plant stores
// at DM 100 and 101; the length field 8 counts those eight body bytes.
const Bytes kReadDm100Answer = {0, 0,    1,    5,    0,    0,    25,   0,    8,
                                0, 0x01, 0x01, 0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD};
// FINS write of 0xBEEF to DM 0 and its 14-byte answer.
const Bytes kWriteDm0 = {0,    0,    1,    5,    0,    0,    25,   0,    10,   0,
                         0x01, 0x02, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01, 0xBE, 0xEF};
// Four body bytes, the echoed 0102 and end code 0000, so length 4 and 14 bytes in all; the fault
// cases slice it at 6, 10 and 12.
const Bytes kWriteDm0Answer = {0, 0, 1, 5, 0, 0, 25, 0, 4, 0, 0x01, 0x02, 0x00, 0x00};

// Copies the half-open range [from, to) of b; to must not exceed b.size().
Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// One gateway with controller 1:5 behind it and one connection.
struct Plant {
  // text is what the handler answers the network-type query with; nullopt gives the header-only
  // answer.
  explicit Plant(std::optional<std::string> text = "SYSMAC SLK") : handler(std::move(text)) {
    handler.addController(ctl);
    // DM 100 and 101 receive the two words that kReadDm100Answer expects back.
    ctl.writeWord(0x82, 100, 0x1234);
    ctl.writeWord(0x82, 101, 0xABCD);
  }
  // Every call uses the same Session, so bytes left over from one call are joined with the next.
  Reply Feed(const Bytes& bytes) { return handler.handle(session, bytes, kNow); }

  // Address 1:5, matching bytes 2 and 3 of the requests above.
  ControllerCore ctl{{.network = 1, .node = 5}};
  GatewayHandler handler;
  Session session;
};

// The one answer that leaves at once and keeps the connection open.
void ExpectAnswer(const Reply& r, const Bytes& answer) {
  ASSERT_EQ(r.sends.size(), 1u);
  EXPECT_EQ(r.sends[0].bytes, answer);
  // A due time equal to kNow means no delay or pause was added.
  EXPECT_EQ(r.sends[0].due, kNow);
  EXPECT_FALSE(r.sends[0].closeAfter);
}

// Each split point from 1 to size-1 leaves both pieces non-empty, and a fresh Plant per split
// means no earlier session bytes can help.
TEST(GatewayHandler, AnswersARequestSplitAtAnyByteOnceItIsWhole) {
  // For kReadDm100 (18 bytes) this tries all 17 cuts; SCOPED_TRACE names the failing one.
  for (size_t split = 1; split < kReadDm100.size(); ++split) {
    SCOPED_TRACE(split);
    Plant p;
    const Reply first = p.Feed(Slice(kReadDm100, 0, split));
    // Half a frame yields neither a send nor a recorded frame: the handler keeps the bytes in the
    // session and waits.
    EXPECT_TRUE(first.sends.empty());
    EXPECT_TRUE(first.frames.empty());
    const Reply rest = p.Feed(Slice(kReadDm100, split, kReadDm100.size()));
    ExpectAnswer(rest, kReadDm100Answer);
    // frames holds the whole request once, joined from both pieces, not the two pieces.
    EXPECT_EQ(rest.frames, std::vector<Bytes>{kReadDm100});
  }
  // One Plant fed a byte at a time: the first seventeen calls send nothing and the eighteenth
  // completes the frame.
  Plant p;
  for (size_t i = 0; i + 1 < kReadDm100.size(); ++i) {
    EXPECT_TRUE(p.Feed({kReadDm100[i]}).sends.empty()) << "byte " << i;
  }
  ExpectAnswer(p.Feed({kReadDm100.back()}), kReadDm100Answer);

  // Two frames and the start of a third in one piece: two answers in order, the third waits.
  Bytes two = kWriteDm0;
  // The write (20 bytes) and the read (18 bytes) go into one piece.
  two.insert(two.end(), kReadDm100.begin(), kReadDm100.end());
  // Only the first 3 bytes of a third frame are added; these must stay in the session.
  two.insert(two.end(), kReadDm100.begin(), kReadDm100.begin() + 3);
  const Reply r = p.Feed(two);
  ASSERT_EQ(r.sends.size(), 2u);
  EXPECT_EQ(r.sends[0].bytes, kWriteDm0Answer);
  EXPECT_EQ(r.sends[1].bytes, kReadDm100Answer);
  EXPECT_EQ(r.frames, (std::vector<Bytes>{kWriteDm0, kReadDm100}));
  // The remaining 15 bytes finish the third frame, which works only if the session kept the 3
  // bytes from the previous call.
  ExpectAnswer(p.Feed(Slice(kReadDm100, 3, kReadDm100.size())), kReadDm100Answer);
}

TEST(GatewayHandler, AnswersTheQueryAndRoutesByNetworkAndNode) {
  // Frame type FF 00 with length field 10 and no routing bytes.
  const Bytes query = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0x00};
  struct Case {
    const char* name;
    std::optional<std::string> text = "SYSMAC SLK";
    Bytes request;
    Bytes answer;
    std::string log;
  };
  // The answers copy the request header; in the two unknown-destination cases byte 7 carries the
  // NSB named in the log line, and the length is 0, so no body follows.
  const Case cases[] = {
      {.name = "query with a text",
       .text = "SYSMAC SNT",
       .request = query,
       .answer = {0xFF, 0x00, 0,   0,   0,   0,   0,   0,   10,  0,
                  'S',  'Y',  'S', 'M', 'A', 'C', ' ', 'S', 'N', 'T'},
       .log = "network-type query -> \"SYSMAC SNT\""},
      {.name = "query, header only",
       .text = std::nullopt,
       .request = query,
       .answer = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
       .log = "network-type query -> header only"},
      {.name = "C-mode status",
       .request = {1, 0, 1, 5, 0, 0, 25, 0, 1, 0, 0x10},
       .answer = {1, 0, 1, 5, 0, 0, 25, 0, 7, 0, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00},
       .log = "C-mode 1:5 10 status-read -> end 00"},
      {.name = "unknown node",
       .request = {0, 0, 1, 9, 0, 0, 25, 0, 2, 0, 0x07, 0x01},
       .answer = {0, 0, 1, 9, 0, 0, 25, 0x02, 0, 0},
       .log = "FINS 1:9 0701 clock-read -> NSB 02 (no such node)"},
      {.name = "unknown network",
       .request = {1, 0, 3, 5, 0, 0, 25, 0, 1, 0, 0x10},
       .answer = {1, 0, 3, 5, 0, 0, 25, 0x01, 0, 0},
       .log = "C-mode 3:5 10 status-read -> NSB 01 (no such network)"},
  };
  // A new Plant per case, since the network text is fixed when the handler is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plant p(c.text);
    const Reply r = p.Feed(c.request);
    ExpectAnswer(r, c.answer);
    EXPECT_EQ(r.log, std::vector<std::string>{c.log});
  }
}

// Checks the due time and close flag of every send, not only its bytes.
TEST(GatewayHandler, FaultsShapeWhatLeavesAndWhen) {
  struct Out {
    Bytes bytes;
    int ms;  // after the request
    bool close = false;
  };
  const Bytes a = kWriteDm0Answer;
  // Frame type 7 is refused: its answer keeps the header, sets byte 7 to 0x10 and length to 0, and
  // closes the connection.
  const Bytes malformed = {0x07, 0x00, 1, 5, 0, 0, 25, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<Fault> faults = {};
    Bytes request;
    std::vector<Out> sends;
    bool executes;  // the write lands
    bool goesOn;    // a later request is still answered
  };
  // Delay then pieces of 6 with a 40 ms pause: the 14-byte answer leaves as 6, 6 and 2 bytes at
  // 100, 140 and 180 ms. With pieces of 10 and a 30 ms pause the answer leaves at 0 and 30 ms, and
  // the duplicate 50 ms after the last piece repeats both pieces at 80 and 110 ms.
  const Case cases[] = {
      {.name = "delay, then pieces",
       .faults = {{.kind = FaultKind::kDelay, .delayMs = 100},
                  {.kind = FaultKind::kPieces, .pieceSize = 6, .pauseMs = 40}},
       .request = kWriteDm0,
       .sends = {{Slice(a, 0, 6), 100}, {Slice(a, 6, 12), 140}, {Slice(a, 12, 14), 180}},
       .executes = true,
       .goesOn = true},
      {.name = "late copy behind the last piece",
       .faults = {{.kind = FaultKind::kPieces, .pieceSize = 10, .pauseMs = 30},
                  {.kind = FaultKind::kDuplicate, .delayMs = 50}},
       .request = kWriteDm0,
       .sends = {{Slice(a, 0, 10), 0},
                 {Slice(a, 10, 14), 30},
                 {Slice(a, 0, 10), 80},
                 {Slice(a, 10, 14), 110}},
       .executes = true,
       .goesOn = true},
      {.name = "no answer",
       .faults = {{.kind = FaultKind::kNoAnswer}},
       .request = kWriteDm0,
       .sends = {},
       .executes = false,
       .goesOn = true},
      {.name = "close",
       .faults = {{.kind = FaultKind::kClose}},
       .request = kWriteDm0,
       .sends = {{{}, 0, true}},
       .executes = false,
       .goesOn = false},
      {.name = "malformed frame",
       .request = malformed,
       .sends = {{{0x07, 0x00, 1, 5, 0, 0, 25, 0x10, 0, 0}, 0, true}},
       .executes = false,
       .goesOn = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plant p;
    // The faults are added before the request so they apply to it, in the order listed.
    for (const Fault& f : c.faults) p.handler.addFault(f);
    const Reply r = p.Feed(c.request);
    ASSERT_EQ(r.sends.size(), c.sends.size());
    for (size_t i = 0; i < c.sends.size(); ++i) {
      EXPECT_EQ(r.sends[i].bytes, c.sends[i].bytes) << "send " << i;
      EXPECT_EQ(r.sends[i].due, kNow + milliseconds(c.sends[i].ms)) << "send " << i;
      EXPECT_EQ(r.sends[i].closeAfter, c.sends[i].close) << "send " << i;
    }
    // DM 0 is 0 in a fresh Plant; only a request that ran leaves 0xBEEF there.
    EXPECT_EQ(p.ctl.readWord(0x82, 0), c.executes ? 0xBEEF : 0);
    // Faults are used up; after a close nothing more is read, not even recorded.
    const Reply next = p.Feed(kReadDm100);
    // A fault that does not close the connection must not disturb the next request, which gets the
    // plain answer at kNow.
    if (c.goesOn) {
      ExpectAnswer(next, kReadDm100Answer);
    } else {
      EXPECT_TRUE(next.sends.empty());
      EXPECT_TRUE(next.frames.empty());
    }
  }
}

}  // namespace
