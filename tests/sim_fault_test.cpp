// anynet-sim: the faults it injects.
#include "tests/support/sim_client.h"

namespace simtest {
namespace {

// ---- faults

struct FaultCase {
  const char* name;
  Fault fault;
  // Picks which object's injectFault receives the fault at the dispatch in the loop below.
  bool onController;  // else on the gateway
  // Its first byte also picks the frame type: 0x0B marks the C-mode write, anything else goes as
  // FINS.
  Bytes request;      // to 1:5
  // Expected answer; nullopt = none at all.
  std::optional<Bytes> answer;
  // A closing case expects end of stream, and the closed client is dropped before the follow-up
  // request.
  bool closes = false;
  // When false, DM 0 must still hold the value written just before the case, which tells a dropped
  // command from one whose answer alone was changed.
  bool executes = true;  // the write of DM 0 lands
};

const Bytes kWriteDm0 = Hex("0102 82 0000 00 0001 BEEF");
// The same write as a C-mode command: code 0x0B, address 0x0000, then the data BEEF.
const Bytes kCWriteDm0 = {0x0B, 0x00, 0x00, 0xBE, 0xEF};

// Builds a 10-byte header and appends the body: frame type 0 in byte 0, network 1 and the node in
// bytes 2-3, kTimeoutTenths in byte 6, the NSB in byte 7 and the body length in bytes 8-9 low byte
// first, with the high byte fixed at 0; FinsAnswer({01 02 00 00}) is 14 bytes whose header ends 04
// 00.
Bytes FinsAnswer(const Bytes& body, uint8_t node = 5, uint8_t nsb = 0) {
  return Cat({0, 0, 1, node, 0, 0, kTimeoutTenths, nsb, static_cast<uint8_t>(body.size()), 0},
             body);
}
// Like FinsAnswer, but with frame type 1 and a fixed node 5 and NSB 0.
Bytes CAnswer(const Bytes& body) {
  return Cat({1, 0, 1, 5, 0, 0, kTimeoutTenths, 0, static_cast<uint8_t>(body.size()), 0}, body);
}

// Each case arms one fault and sends one request, then checks the answer, the stream state and DM
// 0, and finally resends the request to prove the fault was used up.
TEST_F(SimTest, EachFaultChangesTheNextAnswerOnly) {
  // The unfaulted answer to kWriteDm0: the command echo 0102 and end code 0000.
  const Bytes fine = FinsAnswer({0x01, 0x02, 0x00, 0x00});
  const std::vector<FaultCase> cases = {
      {.name = "no answer",
       .fault = {.kind = FaultKind::kNoAnswer},
       .request = kWriteDm0,
       .executes = false},
      {.name = "close",
       .fault = {.kind = FaultKind::kClose},
       .onController = true,
       .request = kWriteDm0,
       .answer = Bytes{},
       .closes = true,
       .executes = false},
      {.name = "nsb",
       .fault = {.kind = FaultKind::kGatewayError, .nsb = 0x21},
       .request = kWriteDm0,
       .answer = FinsAnswer({}, 5, 0x21),
       .executes = false},
      {.name = "wrong node",
       .fault = {.kind = FaultKind::kWrongNode, .node = 9},
       .onController = true,
       .request = kWriteDm0,
       .answer = FinsAnswer({0x01, 0x02, 0x00, 0x00}, 9)},
      {.name = "fins end",
       .fault = {.kind = FaultKind::kFinsEndCode, .finsMain = 0x02, .finsSub = 0x05},
       .onController = true,
       .request = kWriteDm0,
       .answer = FinsAnswer({0x01, 0x02, 0x02, 0x05}),
       .executes = false},
      {.name = "fins relay",
       .fault = {.kind = FaultKind::kFinsEndCode,
                 .finsMain = 0x81,
                 .finsSub = 0x01,
                 .relay1 = 0x12,
                 .relay2 = 0x34},
       .request = kWriteDm0,
       .answer = FinsAnswer({0x01, 0x02, 0x81, 0x01, 0x12, 0x34}),
       .executes = false},
      {.name = "c end",
       .fault = {.kind = FaultKind::kCModeEndCode, .cEndCode = 0x13},
       .onController = true,
       .request = kCWriteDm0,
       .answer = CAnswer({0x0B, 0x13}),
       .executes = false},
      {.name = "wrong echo fins",
       .fault = {.kind = FaultKind::kWrongEcho, .echo = 0x0101},
       .request = kWriteDm0,
       .answer = FinsAnswer({0x01, 0x01, 0x00, 0x00})},
      {.name = "wrong echo c",
       .fault = {.kind = FaultKind::kWrongEcho, .echo = 0x0C},
       .onController = true,
       .request = kCWriteDm0,
       .answer = CAnswer({0x0C, 0x00})},
      {.name = "truncate",
       .fault = {.kind = FaultKind::kTruncate, .length = 12},
       .request = kWriteDm0,
       .answer = Bytes(fine.begin(), fine.begin() + 12)},
  };
  // Bumped before each case, so a write that did not execute leaves this case's own number, e.g. 3
  // in the third case, and not BEEF from an earlier case.
  uint16_t value = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctl().writeWord(0x82, 0, ++value);
    // Cleared so that waitForRequests(1) below waits for this case's request and not an earlier
    // one.
    gw->clearRequests();
    c.onController ? ctl().injectFault(c.fault) : gw->injectFault(c.fault);
    client().Send(Request(c.request[0] == 0x0B ? kCMode : kFins, 1, 5, c.request));
    // Waiting for the gateway to record the request keeps the short silence checks below from
    // passing before the request has even arrived.
    ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
    // With an expected answer, its exact size is read for up to 3 s; with none, 1 byte is tried
    // for 100 ms, and the read must come back empty.
    const Bytes got = client().Read(c.answer ? c.answer->size() : 1, c.answer ? 3000 : 100);
    EXPECT_EQ(got, c.answer.value_or(Bytes{}));
    // Nothing beyond the expected bytes; for a close, the end of the stream.
    EXPECT_TRUE(client().Read(1, c.closes ? 3000 : 20).empty());
    EXPECT_EQ(client().eof(), c.closes);
    // An executed write shows BEEF; any other case still holds the value written at the top of the
    // loop.
    EXPECT_EQ(ctl().readWord(0x82, 0), c.executes ? 0xBEEF : value);
    // The closed connection is discarded before the follow-up request.
    if (c.closes) client_.reset();
    // Used up: the same request is answered normally.
    const bool cmode = c.request[0] == 0x0B;
    client().Send(Request(cmode ? kCMode : kFins, 1, 5, c.request));
    // With nothing armed, the answer is the plain one, so a wrong echo, node or end code affected
    // only one answer.
    EXPECT_EQ(client().Frame(), cmode ? CAnswer({0x0B, 0x00}) : fine);
  }
}

// Garbage sends 32 bytes in place of the answer; their content is not checked, only that they
// differ from the real answer and nothing follows them.
TEST_F(SimTest, GarbageReplacesTheAnswer) {
  gw->injectFault({.kind = FaultKind::kGarbage, .length = 32});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  const Bytes got = client().Read(32, 3000);
  EXPECT_EQ(got.size(), 32u);
  // Only the first 14 bytes are compared, the size of the real answer.
  EXPECT_NE(Bytes(got.begin(), got.begin() + 14), FinsAnswer({0x01, 0x02, 0x00, 0x00}));
  EXPECT_TRUE(client().Read(1, 20).empty());
}

// A duplicate sends the answer twice back to back, and a trailing fault appends extra bytes after
// it; each fault serves one request here.
TEST_F(SimTest, DuplicateAndTrailingSendMoreThanTheFrame) {
  const Bytes fine = FinsAnswer({0x01, 0x02, 0x00, 0x00});
  gw->injectFault({.kind = FaultKind::kDuplicate});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  // Both copies arrive within one read of 28 bytes.
  EXPECT_EQ(client().Read(2 * fine.size(), 3000), Cat(fine, fine));
  EXPECT_TRUE(client().Read(1, 20).empty());

  gw->injectFault({.kind = FaultKind::kTrailing, .length = 7});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  const Bytes got = client().Read(fine.size() + 7, 3000);
  ASSERT_EQ(got.size(), fine.size() + 7);
  // Only the prefix is checked; the content of the 7 trailing bytes is not asserted.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(fine.size())), fine);
  EXPECT_TRUE(client().Read(1, 20).empty());
}

// Frame type FF and zeroed header fields, the length in bytes 8-9 low byte first, then the text;
// the length is a separate argument so a case can make it disagree with the text, e.g.
// QueryAnswer(0, slk) still carries 15 text bytes.
Bytes QueryAnswer(uint16_t length, const std::string& text) {
  return Cat({0xFF, 0x00, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length),
              static_cast<uint8_t>(length >> 8)},
             Bytes(text.begin(), text.end()));
}

TEST_F(SimTest, LateCopyComesAsItsOwnSendAfterAPause) {
  const Bytes readDm0 = Hex("0101 82 0000 00 0001");
  struct Case {
    const char* words;
    // The first request and the answer that is expected twice.
    Bytes request, answer;
    // Sent once the first copy is in: its answer comes behind the late copy.
    Bytes next = {}, nextAnswer = {};
  };
  // The second case filters on command 0B at 1:5, so the FINS read sent as next is not caught, and
  // it reads BEEF because the C-mode write ran; the third case delays a copy of the query answer,
  // and its C-mode read (0A) finds the BEEF left by the second case.
  const Case cases[] = {
      {.words = "duplicate,ms=400",
       .request = Request(kFins, 1, 5, kWriteDm0),
       .answer = FinsAnswer({0x01, 0x02, 0x00, 0x00})},
      {.words = "duplicate,ms=400,cmd=0B,at=1:5",
       .request = Request(kCMode, 1, 5, kCWriteDm0),
       .answer = CAnswer({0x0B, 0x00}),
       .next = Request(kFins, 1, 5, readDm0),
       .nextAnswer = FinsAnswer({0x01, 0x01, 0x00, 0x00, 0xBE, 0xEF})},
      {.words = "duplicate,ms=400,cmd=query",
       .request = kQuery,
       .answer = QueryAnswer(10, "SYSMAC SLK"),
       .next = Request(kCMode, 1, 5, {0x0A, 0x00, 0x00, 0x00, 0x01}),
       .nextAnswer = CAnswer({0x0A, 0x00, 0xBE, 0xEF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Inject(c.words);
    // Taken before the send, so the 400 ms bound below covers the whole wait for the copy.
    const auto start = Clock::now();
    client().Send(c.request);
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    // The first receive holds one answer only; the copy is not right behind it either.
    EXPECT_TRUE(client().Read(1, 150).empty());
    // Sent while the copy is still pending, so the order of the two answers is what the test
    // observes.
    if (!c.next.empty()) client().Send(c.next);
    // The late copy, identical to the first answer.
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    // The copy came no sooner than the pause in the fault's words.
    EXPECT_GE(Ms(start), 400);
    if (!c.next.empty()) {
      EXPECT_EQ(client().Frame(), c.nextAnswer);
    }
    // No third copy and nothing after the next answer.
    EXPECT_TRUE(client().Read(1, 20).empty());
  }
}

TEST_F(SimTest, TrailingCanFollowEveryAnswerTheQueryToo) {
  // Without cmd a fault never catches the query: it takes a fault of its own.
  Inject("trailing,len=3,count=every");
  // The unfiltered fault adds 3 bytes to command answers, and this query-only fault adds 5 to
  // query answers, so the extra count shows which fault caught each frame.
  Inject("trailing,len=5,count=every,cmd=query");
  struct Case {
    Bytes request, answer;
    // Number of trailing bytes expected after the answer.
    size_t extra;
  };
  const Case cases[] = {
      {.request = Request(kFins, 1, 5, kWriteDm0),
       .answer = FinsAnswer({0x01, 0x02, 0x00, 0x00}),
       .extra = 3},
      {.request = kQuery, .answer = QueryAnswer(10, "SYSMAC SLK"), .extra = 5},
      {.request = Request(kCMode, 1, 5, kCWriteDm0), .answer = CAnswer({0x0B, 0x00}), .extra = 3},
      {.request = Request(kFins, 1, 9, {0x07, 0x01}),
       .answer = FinsAnswer({}, 9, 0x02),
       .extra = 3},  // a gateway error too
  };
  // Three rounds show that count=every is not used up by a single answer.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      // The trace names the round and the frame type byte.
      SCOPED_TRACE(testing::Message() << "round " << round << " " << int(c.request[0]));
      client().Send(c.request);
      const Bytes got = client().Read(c.answer.size() + c.extra, 3000);
      ASSERT_EQ(got.size(), c.answer.size() + c.extra);
      EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.answer.size())), c.answer);
      EXPECT_TRUE(client().Read(1, 20).empty());
    }
  }
  // After clearFaults both faults are gone, so the query answer arrives with no bytes behind it.
  gw->clearFaults();
  client().Send(kQuery);
  EXPECT_EQ(client().Frame(), QueryAnswer(10, "SYSMAC SLK"));
  EXPECT_TRUE(client().Read(1, 20).empty());
}

TEST_F(SimTest, NetworkTypeAnswerShapes) {
  // Length 15 is the base for the lengths in the cases: 16 with the NUL counted, 20 with a 4-byte
  // tail after the NUL.
  const std::string slk = "SYSMAC LINK SLK";  // 15 bytes
  struct Case {
    const char* name;
    // nullopt configures no text at all; the expected answers then use an empty text.
    std::optional<std::string> text;
    // Fault words injected in the listed order before the query is sent.
    std::vector<std::string> faults;
    Bytes answer;
  };
  const Case cases[] = {
      {.name = "as configured", .text = slk, .answer = QueryAnswer(15, slk)},
      {.name = "NUL counted",
       .text = slk,
       .faults = {"query-nul"},
       .answer = Cat(QueryAnswer(16, slk), {0x00})},
      {.name = "bytes after the NUL",
       .text = slk,
       .faults = {"query-nul,tail=2020FF41"},
       .answer = Cat(QueryAnswer(20, slk), {0x00, 0x20, 0x20, 0xFF, 0x41})},
      {.name = "length 10",
       .text = slk,
       .faults = {"query-length,len=10"},
       .answer = QueryAnswer(10, slk)},
      {.name = "length 0",
       .text = slk,
       .faults = {"query-length,len=0"},
       .answer = QueryAnswer(0, slk)},
      {.name = "length 0 and a NUL",
       .text = slk,
       .faults = {"query-nul,tail=53", "query-length,len=0"},
       .answer = Cat(QueryAnswer(0, slk), {0x00, 0x53})},
      {.name = "no text, a NUL",
       .faults = {"query-nul"},
       .answer = Hex("FF 00 00 00 00 00 00 00 01 00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, so a text left over from the previous case never carries into the next
    // one.
    gw->setNetworkText(c.text);
    for (const std::string& words : c.faults) Inject(words);
    client().Send(kQuery);
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    EXPECT_TRUE(client().Read(1, 20).empty());
    // Used up: the next answer is as configured.
    client().Send(kQuery);
    // Back to the configured shape: the length field equals the text size, 0 with no text.
    EXPECT_EQ(client().Frame(),
              QueryAnswer(static_cast<uint16_t>(c.text.value_or("").size()), c.text.value_or("")));
  }
  // They never touch command answers (Fins() checks the length field).
  Inject("query-length,len=0,count=every");
  // With both query faults armed for every answer, a FINS read still gets its normal 6-byte body.
  Inject("query-nul,count=every");
  EXPECT_EQ(Fins(Hex("0101 82 0000 00 0001")), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SimTest, DelayAndPiecesHoldTheAnswerBack) {
  // A 4-word read of DM 0; the expected body is the echo, end code 0000 and eight zero data bytes.
  const Bytes read = Hex("0101 82 0000 00 0004");  // 18-byte answer
  const Bytes answer = FinsAnswer(Hex("01 01 00 00 00 00 00 00 00 00 00 00"));
  struct Case {
    Fault fault;
    // Lower bound on the time from send to the whole frame; the last case uses a piece larger than
    // the answer, so it goes in one send with no pause and the bound is 0.
    long atLeastMs;
  };
  const Case cases[] = {
      {.fault = {.kind = FaultKind::kDelay, .delayMs = 150}, .atLeastMs = 150},
      {.fault = {.kind = FaultKind::kPieces, .pieceSize = 5, .pauseMs = 40},
       .atLeastMs = 3L * 40},  // 4 pieces
      {.fault = {.kind = FaultKind::kPieces, .pieceSize = 100, .pauseMs = 500},
       .atLeastMs = 0},  // one piece
  };
  for (const Case& c : cases) {
    ctl().injectFault(c.fault);
    const auto start = Clock::now();
    client().Send(Request(kFins, 1, 5, read));
    // Frame() returns the whole answer however it was split, so the pieces must join to the plain
    // answer.
    EXPECT_EQ(client().Frame(), answer);
    EXPECT_GE(Ms(start), c.atLeastMs);
  }
}

TEST_F(SimTest, FaultsCatchOnlyTheirCommandTargetAndCount) {
  const Bytes read = Hex("0101 82 0000 00 0001");
  const Bytes readAnswer = FinsAnswer({0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
  const Bytes status = {0x10};
  // Sends body as the given frame type to controller c and returns byte 7, the NSB, or 0xEE when
  // the answer is shorter than a header.
  auto nsbOf = [&](uint16_t type, const Bytes& body, Ctl c = kProgram15) {
    client().Send(Request(type, c.network, c.node, body));
    const Bytes f = client().Frame();
    return f.size() >= 10 ? f[7] : 0xEE;
  };
  const Fault nsb = {.kind = FaultKind::kGatewayError, .nsb = 0x30};

  // By command: FINS write only; C-mode 10 only.
  Fault byCommand = nsb;
  // A FINS filter uses the two-byte command code: 0102 catches the write and not the read 0101.
  byCommand.command = 0x0102;
  gw->injectFault(byCommand);
  EXPECT_EQ(nsbOf(kFins, read), 0);
  EXPECT_EQ(nsbOf(kFins, kWriteDm0), 0x30);
  // The same field now holds a one-byte C-mode code, 0x10.
  byCommand.command = 0x10;
  gw->injectFault(byCommand);
  EXPECT_EQ(nsbOf(kFins, {0x00, 0x10}), 0);  // FINS code 0010 is not C-mode code 10
  // A C-mode read (0A) does not match code 0x10; the status command just below does.
  EXPECT_EQ(nsbOf(kCMode, {0x0A, 0, 0, 0, 1}), 0);
  EXPECT_EQ(nsbOf(kCMode, status), 0x30);

  // By controller: the other node is untouched.
  ctl(kRun16).injectFault(nsb);
  // The fault armed on kRun16 leaves the default controller kProgram15 untouched.
  EXPECT_EQ(nsbOf(kFins, read), 0);
  EXPECT_EQ(nsbOf(kFins, read, kRun16), 0x30);

  // By count: two, then none; every one until cleared.
  Fault twice = nsb;
  // Two uses, spent across frame types: one FINS and one C-mode answer.
  twice.remaining = 2;
  gw->injectFault(twice);
  EXPECT_EQ(nsbOf(kFins, read), 0x30);
  EXPECT_EQ(nsbOf(kCMode, status), 0x30);
  EXPECT_EQ(nsbOf(kFins, read), 0);
  Fault always = nsb;
  // -1 keeps the fault armed for every answer until clearFaults.
  always.remaining = -1;
  ctl().injectFault(always);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nsbOf(kFins, read), 0x30);
  ctl().clearFaults();
  client().Send(Request(kFins, 1, 5, read));
  EXPECT_EQ(client().Frame(), readAnswer);

  // Unfiltered faults leave the network-type query alone; a query filter catches only it.
  gw->injectFault({.kind = FaultKind::kNoAnswer});
  client().Send(kQuery);
  // 20 bytes is the 10-byte header plus the 10-byte "SYSMAC SLK" text, so the unfiltered no-answer
  // fault did not catch the query.
  EXPECT_EQ(client().Frame().size(), 20u);
  gw->clearFaults();
  // Filtered on the network query and kept for every answer, so both queries in the loop go
  // unanswered.
  gw->injectFault(
      {.kind = FaultKind::kNoAnswer, .remaining = -1, .command = anynet_sim::kNetworkQuery});
  for (int i = 0; i < 2; ++i) {
    // Cleared so that the wait proves this query arrived before the 50 ms silence is taken as no
    // answer.
    gw->clearRequests();
    client().Send(kQuery);
    ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
    EXPECT_TRUE(client().Read(1, 50).empty());
  }
  // A FINS read still passes while the query-only fault is armed.
  client().Send(Request(kFins, 1, 5, read));
  EXPECT_EQ(client().Frame(), readAnswer);
}

TEST_F(SimTest, RefuseAndStopListening) {
  // Two connections are accepted and then closed without an answer; the third is served.
  gw->injectFault({.kind = FaultKind::kRefuseConnection, .remaining = 2});
  for (int i = 0; i < 2; ++i) {
    Client refused(gw->address(), gw->port());
    // The connect itself succeeds; the refusal shows as end of stream with no data.
    ASSERT_EQ(refused.error(), 0);
    EXPECT_TRUE(refused.Read(1, 3000).empty());
    EXPECT_TRUE(refused.eof());
  }
  // Refused connections still count as accepted.
  EXPECT_EQ(gw->connectionsAccepted(), 2);
  {
    Client ok(gw->address(), gw->port());
    ok.Send(kQuery);
    EXPECT_EQ(ok.Frame().size(), 20u);
    EXPECT_EQ(gw->openConnections(), 1);
  }
  // Waits for the gateway to see the close from ok going out of scope.
  EXPECT_TRUE(gw->waitForOpenConnections(0, milliseconds(2000)));

  // Until cleared: connects are refused, then the same port listens again.
  gw->injectFault({.kind = FaultKind::kStopListening});
  // While the gateway is not listening, the connect fails with ECONNREFUSED.
  EXPECT_EQ(Client(gw->address(), gw->port()).error(), ECONNREFUSED);
  gw->clearFaults();
  Client again(gw->address(), gw->port());
  again.Send(kQuery);
  EXPECT_EQ(again.Frame().size(), 20u);

  // For a time: the gateway comes back by itself.
  gw->injectFault({.kind = FaultKind::kStopListening, .delayMs = 100});
  const auto start = Clock::now();
  EXPECT_EQ(Client(gw->address(), gw->port()).error(), ECONNREFUSED);
  // Retries every 20 ms for up to 5 s until a connect succeeds again.
  int error = ECONNREFUSED;
  while (error != 0 && Ms(start) < 5000) {
    ::poll(nullptr, 0, 20);  // the timer runs in the simulator thread
    error = Client(gw->address(), gw->port()).error();
  }
  EXPECT_EQ(error, 0);
  // Listening resumed no sooner than the 100 ms in delayMs.
  EXPECT_GE(Ms(start), 100);
}

TEST_F(SimTest, StopListeningRefusesForItsWholeTime) {
  struct Case {
    const char* words;
    // The timed case also sets the lower bound on when a connect may succeed again.
    long forMs;  // 0: until cleared
  };
  const Case cases[] = {{.words = "stop-listening", .forMs = 0},
                        {.words = "stop-listening,ms=700", .forMs = 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Client open(gw->address(), gw->port());
    // This connection is used throughout the stop to show that connections accepted earlier keep
    // being served.
    open.Send(kQuery);  // answered: accepted, not waiting in the backlog that a stop drops
    ASSERT_EQ(open.Frame(), QueryAnswer(10, "SYSMAC SLK"));
    const auto start = Clock::now();
    Inject(c.words);
    // Past the simulator's longest idle wait (1 s) when it lasts until cleared.
    const long probeFor = c.forMs > 0 ? c.forMs - 150 : 1500;
    int probes = 0;
    while (Ms(start) < probeFor) {
      const int error = Client(gw->address(), gw->port()).error();
      // Checked again because the connect attempt takes time; a probe that finishes after probeFor
      // is not asserted.
      if (Ms(start) < probeFor) {
        EXPECT_EQ(error, ECONNREFUSED) << Ms(start) << " ms";
        ++probes;
      }
      // A connection from before goes on being served.
      open.Send(kQuery);
      EXPECT_EQ(open.Frame(), QueryAnswer(10, "SYSMAC SLK"));
      ::poll(nullptr, 0, 100);
    }
    // With about 100 ms between probes, at least three refusals are required within the probe
    // window.
    EXPECT_GE(probes, 3);
    // Only the until-cleared case is cleared here; the timed stop has to end by itself.
    if (c.forMs == 0) gw->clearFaults();
    int error = ECONNREFUSED;
    // Retries for up to 5 s after the planned end until a connect succeeds.
    while (error != 0 && Ms(start) < c.forMs + 5000) {
      error = Client(gw->address(), gw->port()).error();
      if (error != 0) ::poll(nullptr, 0, 20);
    }
    EXPECT_EQ(error, 0);
    // A connect may not succeed before the stop's time has run out.
    EXPECT_GE(Ms(start), c.forMs);
  }
}

TEST_F(SimTest, FaultArgumentsAreChecked) {
  // A count of 0 is rejected.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kDelay, .remaining = 0}), std::invalid_argument);
  // Refusing connections is rejected on a controller; it is accepted on the gateway in
  // RefuseAndStopListening.
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kRefuseConnection}), std::invalid_argument);
  // A piece size of 0 is rejected.
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kPieces, .pieceSize = 0}),
               std::invalid_argument);
  // A connection fault rejects a command filter.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kRefuseConnection, .command = 0x0101}),
               std::invalid_argument);
  // The network-type answer shapes: the gateway's own answer, to the query only.
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kQueryNul}), std::invalid_argument);
  // A query-shape fault rejects any filter other than the network query.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryNul, .command = 0x0101}),
               std::invalid_argument);
  // A 256-byte tail is rejected; the tails used elsewhere are a few bytes.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryNul, .tail = Bytes(256, 0x20)}),
               std::invalid_argument);
  // 0x10000 does not fit the two-byte length field of the query answer.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryLength, .length = 0x10000}),
               std::invalid_argument);
}

}  // namespace
}  // namespace simtest
