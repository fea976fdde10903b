// Writes and command gates end to end through the dispatch against the
// simulator.
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "address/tables.h"
#include "commands/commands.h"
#include "host/host.h"
#include "tests/support/hex.h"
#include "tests/support/plant.h"

namespace brelk {
namespace {

using anynet_sim::Controller;
using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::Mode;
using test::Hex;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Memory area byte that the FINS bodies below carry for D gates (the 82 after the command code),
// and the area the controller's words are read back from.
constexpr uint8_t kDM = 0x82;

class WriteTest : public test::PlantTest {
 protected:
  void SetUp() override {
    PlantTest::SetUp();
    gw = &AddGateway("127.0.8.2");
    Start("1 = 127.0.8.2\n2 = 127.0.8.99\n");
    // The controller behind the gateway at net 1, node 5; tests preset its words and mode and read
    // them back after a write.
    plc = &gw->controller(1, 5);
  }
  // Returns the body of every request sent so far: frames whose first byte is 0xFF are left out,
  // and each remaining frame loses its first 10 bytes, the header whose bytes 8 and 9 hold the
  // body length.
  std::vector<Bytes> Bodies() {
    std::vector<Bytes> bodies;
    for (const auto& frame : gw->requests())
      if (frame[0] != 0xFF) bodies.emplace_back(frame.begin() + 10, frame.end());
    return bodies;
  }
  // Writes through the dispatch as the host does: parse, then write.
  int32_t Write(const std::string& gate, std::vector<uint8_t> data, int32_t gateType = 0,
                int32_t count = 1, bool block = false) {
    // The same gate type, count and block flag go into the parse and into the record, so the
    // record looks as the host's would; the result is the dispatch's answer, 0 on success and 1 on
    // any refusal or failure in these tests.
    const AddressInfo info = Parse(gate, gateType, count, block);
    IoRecord io = Io(gate.c_str(), info, data.data(), gateType, count);
    return Call(block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, io);
  }
  anynet_sim::Gateway* gw = nullptr;
  Controller* plc = nullptr;
};

// One memory write: data is laid out as the host passes it, and body is what must follow the
// 10-byte header; check is optional and runs against the controller afterwards; block, left out,
// is false.
struct WriteCase {
  const char* title;
  const char* gate;
  int32_t gateType = 0;
  int32_t count = 1;
  bool block;
  Bytes data;  // the host's buffer
  Bytes body;  // the body sent
  std::function<void(const Controller&)> check;
};

// Host words arrive little-endian and leave big-endian, e.g. data 34 12 78 56 becomes 1234 5678; a
// single 16-bit write takes its value from bytes 2 and 3 (AA AA FF 00 writes 0x00FF), a single
// 8-bit write from byte 2, while blocks and 32-bit singles start at byte 0.
TEST_F(WriteTest, MemoryWritesInBothSeriesAndAllWidths) {
  const WriteCase cases[] = {
      {.title = "FINS block",
       .gate = "1F001005D00100",
       .count = 2,
       .block = true,
       .data = {0x34, 0x12, 0x78, 0x56},
       .body = Hex("0102 82 0064 00 0002 1234 5678"),
       .check =
           [](const Controller& c) {
             EXPECT_EQ(c.readWord(kDM, 100), 0x1234);
             EXPECT_EQ(c.readWord(kDM, 101), 0x5678);
           }},
      {.title = "C-mode block",
       .gate = "1C001005D00200",
       .count = 2,
       .block = true,
       .data = {0x34, 0x12, 0x78, 0x56},
       .body = Hex("0B 00C8 1234 5678"),
       .check =
           [](const Controller& c) {
             EXPECT_EQ(c.readWord(kDM, 200), 0x1234);
             EXPECT_EQ(c.readWord(kDM, 201), 0x5678);
           }},
      {.title = "FINS single 32-bit",
       .gate = "1F001005D00100",
       .gateType = 3,
       .data = {0x34, 0x12, 0x78, 0x56},
       .body = Hex("0102 82 0064 00 0002 1234 5678"),
       .check =
           [](const Controller& c) {
             EXPECT_EQ(c.readWord(kDM, 100), 0x1234);
             EXPECT_EQ(c.readWord(kDM, 101), 0x5678);
           }},
      {.title = "C-mode single 32-bit",
       .gate = "1C001005D00300",
       .gateType = 3,
       .data = {0x34, 0x12, 0x78, 0x56},
       .body = Hex("0B 012C 1234 5678"),
       .check = [](const Controller& c) { EXPECT_EQ(c.readWord(kDM, 301), 0x5678); }},
      {.title = "FINS single 16-bit",
       .gate = "1F001005D00100",
       .data = {0xAA, 0xAA, 0xFF, 0x00},
       .body = Hex("0102 82 0064 00 0001 00FF"),
       .check = [](const Controller& c) { EXPECT_EQ(c.readWord(kDM, 100), 0x00FF); }},
      {.title = "C-mode single 16-bit",
       .gate = "1C001005H00007",
       .data = {0, 0, 0x34, 0x12},
       .body = Hex("05 0007 1234")},
      {.title = "FINS single 8-bit",
       .gate = "1F001005x00004",
       .data = {0, 0, 0x7F, 0},
       .body = Hex("0102 03 0004 00 0001 7F"),
       .check = [](const Controller& c) { EXPECT_EQ(c.readByte(0x03, 4), 0x7F); }},
      {.title = "C-mode single 8-bit",
       .gate = "1C001005t00004",
       .data = {0, 0, 0x01, 0},
       .body = Hex("09 0004 01")},
      {.title = "FINS byte block",
       .gate = "1F001005S00010",
       .count = 3,
       .block = true,
       .data = {7, 8, 9},
       .body = Hex("0102 44 000A 00 0003 07 08 09"),
       .check = [](const Controller& c) { EXPECT_EQ(c.readByte(0x44, 12), 9); }},
      {.title = "single write with count 5 writes one element",
       .gate = "1F001005D00400",
       .count = 5,
       .data = {0, 0, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00},
       .body = Hex("0102 82 0190 00 0001 0001"),
       .check = [](const Controller& c) { EXPECT_EQ(c.readWord(kDM, 401), 0); }},
  };
  // Requests and log are cleared per case, so Bodies().back() and LogTexts() show this case's
  // write alone.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.title);
    gw->clearRequests();
    fake.log.clear();
    ASSERT_EQ(Write(c.gate, c.data, c.gateType, c.count, c.block), 0)
        << ::testing::PrintToString(LogTexts());
    ASSERT_FALSE(Bodies().empty());
    EXPECT_EQ(Bodies().back(), c.body);
    const auto frame = gw->requests().back();
    // The header's length field, low byte first at offset 8, must equal the body size, e.g. 17 for
    // the two-word FINS write.
    EXPECT_EQ(frame[8] | frame[9] << 8, static_cast<int>(c.body.size()));
    if (c.check) c.check(*plc);
  }
}

// Only the lowest bit of the host word decides: 0x0001 and 0x0101 set bit 4 (0x0100 becomes
// 0x0110), 0x0000 and 0x0002 clear it, and the other 15 bits keep the controller's value, e.g.
// 0xFFFF becomes 0xFFEF.
TEST_F(WriteTest, BitWriteReadsTheWordThenWritesItBack) {
  struct Case {
    uint16_t current;
    uint16_t hostWord;
    uint16_t written;
  };
  const Case cases[] = {{.current = 0x0100, .hostWord = 0x0001, .written = 0x0110},
                        {.current = 0x0110, .hostWord = 0x0000, .written = 0x0100},
                        {.current = 0x0110, .hostWord = 0x0002, .written = 0x0100},
                        {.current = 0x0100, .hostWord = 0x0101, .written = 0x0110},
                        {.current = 0xFFFF, .hostWord = 0x0000, .written = 0xFFEF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostWord);
    // The word is preset before the write, so the result shows that the write started from the
    // controller's current value.
    plc->writeWord(kDM, 100, c.current);
    gw->clearRequests();
    const std::string gate = "1F001005D0010004";
    const AddressInfo info = Parse(gate, BRELK_GATE_BIT);
    // Bytes 0 and 1 carry junk that the bit write must ignore; the host word sits in bytes 2 and
    // 3, low byte first.
    uint8_t data[4] = {0xAB, 0xCD, static_cast<uint8_t>(c.hostWord),
                       static_cast<uint8_t>(c.hostWord >> 8)};
    const Bytes before(data, data + 4);
    IoRecord io = Io(gate.c_str(), info, data, BRELK_GATE_BIT);
    // The request is built by hand rather than through Call, so the request and record the host
    // passed can be checked after dispatch.
    DriverRequest request{block.get(), BRELK_SINGLE_WRITE, 0, {}, &io};
    ASSERT_EQ(Dispatch(p, &request), 0);
    EXPECT_EQ(plc->readWord(kDM, 100), c.written);
    const auto bodies = Bodies();
    // Exactly two frames: a one-word read (0101) of word 100 (0x0064), then a one-word write
    // (0102) of the merged value, high byte first.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], Hex("0101 82 0064 00 0001"));
    Bytes write = Hex("0102 82 0064 00 0001");
    write.push_back(static_cast<uint8_t>(c.written >> 8));
    write.push_back(static_cast<uint8_t>(c.written));
    EXPECT_EQ(bodies[1], write);
    // Neither the host's buffer nor the request code, bit number or gate type may be changed by
    // the read-modify-write.
    EXPECT_EQ(Bytes(data, data + 4), before);
    EXPECT_EQ(request.code, BRELK_SINGLE_WRITE);
    EXPECT_EQ(io.info.bitNumber, 4);
    EXPECT_EQ(io.gateType, BRELK_GATE_BIT);
  }
}

// data is compared as a pointer; the bytes it points to are compared by Look against the copy
// taken before dispatch.
bool SameRecord(const IoRecord& a, const IoRecord& b) {
  return a.text == b.text && a.info.node == b.info.node && a.info.areaWord == b.info.areaWord &&
         a.info.address == b.info.address && a.info.bitNumber == b.info.bitNumber &&
         a.info.width == b.info.width && a.gateType == b.gateType && a.count == b.count &&
         a.data == b.data;
}

// What the host passed, looked at whenever a frame goes out.
struct Watched {
  // The live request, which dispatch may touch; the fields after it are copies taken before
  // dispatch, and sends and changed count the sends seen and those at which anything differed from
  // the copies.
  const DriverRequest* request = nullptr;
  DriverRequest requestAsPassed{};
  IoRecord ioAsPassed{};
  Bytes dataAsPassed;
  int sends = 0;
  int changed = 0;
};

// Runs just before every send, so a change made to the host's request, record or buffer during the
// read is caught even if it is undone before dispatch returns.
void Look(Watched& watched) {
  const DriverRequest& r = *watched.request;
  const auto& io = *static_cast<const IoRecord*>(r.payload);
  const auto* buffer = static_cast<const uint8_t*>(io.data);
  ++watched.sends;
  const DriverRequest& passed = watched.requestAsPassed;
  if (r.privateBlock != passed.privateBlock || r.code != passed.code ||
      r.payload != passed.payload || !SameRecord(io, watched.ioAsPassed) ||
      Bytes(buffer, buffer + watched.dataAsPassed.size()) != watched.dataAsPassed) {
    ++watched.changed;
  }
}

TEST_F(WriteTest, BitWriteNeverChangesTheHostsRecordsEvenWhileItReads) {
  ASSERT_TRUE(ReadWord("1F001005D00100"));  // connected
  const std::string gate = "1F001005D0010004";
  const AddressInfo info = Parse(gate, BRELK_GATE_BIT);
  uint8_t data[4] = {0x11, 0x22, 1, 0};
  IoRecord io = Io(gate.c_str(), info, data, BRELK_GATE_BIT, 1);
  DriverRequest request{block.get(), BRELK_SINGLE_WRITE, 0, {}, &io};
  // Aggregate order: the live request, then copies of the request, the record and the first four
  // buffer bytes.
  Watched watched{&request, request, io, Bytes(data, data + 4)};
  fake.beforeSend = [&] { Look(watched); };
  EXPECT_EQ(Dispatch(p, &request), 0);
  // The hook captures locals by reference, so it is cleared before they go out of scope.
  fake.beforeSend = nullptr;
  EXPECT_EQ(watched.sends, 2);  // the read and the write
  EXPECT_EQ(watched.changed, 0);
}

TEST_F(WriteTest, BitWriteWhoseReadFailsLeavesEverythingAsPassed) {
  ASSERT_TRUE(ReadWord("1F001005D00100"));  // connected
  // Only the read (0101) is answered with FINS end code 11/03, so the bit write fails before its
  // write.
  plc->injectFault(
      {.kind = FaultKind::kFinsEndCode, .command = 0x0101, .finsMain = 0x11, .finsSub = 0x03});
  gw->clearRequests();
  const std::string gate = "1F001005D0010004";
  const AddressInfo info = Parse(gate, BRELK_GATE_BIT);
  uint8_t data[4] = {1, 2, 1, 0};
  IoRecord io = Io(gate.c_str(), info, data, BRELK_GATE_BIT, 1);
  const IoRecord passed = io;
  DriverRequest request{block.get(), BRELK_SINGLE_WRITE, 0, {}, &io};
  fake.log.clear();
  // The failed read gives 1 and a single log line naming the gate and the end code.
  EXPECT_EQ(Dispatch(p, &request), 1);
  EXPECT_EQ(
      LogTexts(),
      Lines{"BRELK>Error (FINS commands) (1F001005D0010004): main code = 0x11, subcode = 0x3"});
  EXPECT_EQ(Bodies().size(), 1u);  // the read, no write
  EXPECT_EQ(request.code, BRELK_SINGLE_WRITE);
  EXPECT_EQ(std::tie(io.text, io.gateType, io.count, io.data),
            std::tie(passed.text, passed.gateType, passed.count, passed.data));
  // The whole AddressInfo is compared byte for byte, so a field that SameRecord does not name is
  // covered as well.
  EXPECT_EQ(std::memcmp(&io.info, &passed.info, sizeof io.info), 0);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 1, 0}));
}

// A host may parse a command gate as a bit gate: the bit write's read of
// the word must be refused as a single read is, before anything is sent,
// or the "read" would start, stop or reset the controller.
TEST_F(WriteTest, BitWriteOnACommandGateSendsNothing) {
  // Every command gate is tried in each series it belongs to: a series whose flag is not in
  // command.series is skipped.
  for (const gate::CommandGate& command : gate::kCommandGates) {
    for (const char series : {'F', 'C'}) {
      if ((series == 'F' ? gate::kOnlyFins : gate::kOnlyC) & ~command.series) continue;
      // For example "1F001005!RUN", with the command's name after the '!'.
      const std::string gate = std::string("1") + series + "001005!" + std::string(command.name);
      SCOPED_TRACE(gate);
      // The clock parses only as a text gate; the host's record says bit.
      const bool clock = command.code == gate::kCmdPlcTime;
      // LINK_STATS is set up only as a block; a host may still write with it.
      const bool stats = command.code == gate::kCmdLinkStats;
      AddressInfo info{};
      // The stats gate fails to parse as a bit gate (1) but parses as a block (0); that block
      // parse fills info.
      if (stats) {
        ASSERT_EQ(ParseGate(gate.c_str(), &info, BRELK_GATE_BIT), 1);
        ASSERT_EQ(ParseGate(gate.c_str(), &info, 0, 1, true), 0);
      } else {
        ASSERT_EQ(ParseGate(gate.c_str(), &info, clock ? BRELK_GATE_TEXT : BRELK_GATE_BIT), 0);
      }
      // RUN is set first, so a refused bit write that still reached the controller as a STOP or
      // reset would show in the mode.
      plc->setMode(Mode::kRun);
      gw->clearRequests();
      fake.log.clear();
      uint8_t data[4] = {0, 0, 1, 0};
      IoRecord io = Io(gate.c_str(), info, data, BRELK_GATE_BIT);
      // The record is typed as a bit gate whatever the parse was; each refusal answers 1, sends
      // nothing and logs the one line chosen below.
      EXPECT_EQ(Call(BRELK_SINGLE_WRITE, io), 1);
      EXPECT_TRUE(gw->requests().empty());
      EXPECT_EQ(plc->mode(), Mode::kRun);
      const std::string refusal =
          stats   ? "BRELK> LINK_STATS is the driver's own: write to gate " + gate + " refused"
          : clock ? "BRELK> Text buffer of gate " + gate + " is too short for the clock: 1 bytes"
                  : "BRELK> Can not do single read for command gate " + gate;
      EXPECT_EQ(LogTexts(), Lines{refusal});
    }
  }
}

// A bit outside the word, or a bit gate that is not a word: refused before
// anything is sent, where they used to answer 0 and change nothing or the
// wrong bytes.
TEST_F(WriteTest, BitGatesThatAreNoBitOfAWordAreRefused) {
  // parsedAs is the gate type given to the parse, bit overrides the parsed bit number, and code
  // picks a single read or a single write.
  struct Case {
    const char* title;
    const char* gate;
    int32_t parsedAs;  // gate type at parse
    int32_t bit;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {.title = "no bit, read",
       .gate = "1F001005D00100",
       .parsedAs = 0,
       .bit = -1,
       .code = BRELK_SINGLE_READ,
       .message = "BRELK> Gate 1F001005D00100 has bit number -1: only 0 to 15 are served"},
      {.title = "no bit, write",
       .gate = "1C001005D00100",
       .parsedAs = 0,
       .bit = -1,
       .code = BRELK_SINGLE_WRITE,
       .message = "BRELK> Gate 1C001005D00100 has bit number -1: only 0 to 15 are served"},
      {.title = "bit 16, read",
       .gate = "1F001005D0010004",
       .parsedAs = BRELK_GATE_BIT,
       .bit = 16,
       .code = BRELK_SINGLE_READ,
       .message = "BRELK> Gate 1F001005D0010004 has bit number 16: only 0 to 15 are served"},
      {.title = "bit 99, write",
       .gate = "1F001005D0010004",
       .parsedAs = BRELK_GATE_BIT,
       .bit = 99,
       .code = BRELK_SINGLE_WRITE,
       .message = "BRELK> Gate 1F001005D0010004 has bit number 99: only 0 to 15 are served"},
      {.title = "a bit of a double word",
       .gate = "1F001005D00100",
       .parsedAs = BRELK_GATE_DWORD,
       .bit = 4,
       .code = BRELK_SINGLE_WRITE,
       .message = "BRELK> Bit gate 1F001005D00100 has width 32: bits are written into 16-bit "
                  "words only"},
  };
  ASSERT_TRUE(ReadWord("1F001005D00100"));  // connected
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Both words are preset to 0x0F0F, so a write to either, including the second word of a 32-bit
    // gate, would show.
    plc->writeWord(kDM, 100, 0x0F0F);
    plc->writeWord(kDM, 101, 0x0F0F);
    AddressInfo info = Parse(c.gate, c.parsedAs);
    info.bitNumber = c.bit;
    uint8_t data[4] = {0xFF, 0xFF, 1, 0};
    // Each record is typed as a bit gate, so the bit number (-1, 16, 99) or a width of 32 is what
    // gets refused.
    IoRecord io = Io(c.gate, info, data, BRELK_GATE_BIT);
    gw->clearRequests();
    fake.log.clear();
    EXPECT_EQ(Call(c.code, io), 1);
    EXPECT_EQ(LogTexts(), Lines{c.message});
    EXPECT_TRUE(gw->requests().empty());
    EXPECT_EQ(plc->readWord(kDM, 100), 0x0F0F);
    EXPECT_EQ(plc->readWord(kDM, 101), 0x0F0F);
    // The buffer keeps its bytes also for the refused reads, so nothing is read into it.
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xFF, 0xFF, 1, 0}));
  }
}

// The word is read on the connection the write then uses: a node that
// failed is reopened once for the pair.
TEST_F(WriteTest, BitWriteAfterAFailureReopensTheNodeOnce) {
  // A first read connects; the injected close makes the second read fail and marks node 1 failed
  // once.
  ASSERT_TRUE(ReadWord("1F001005D00100"));
  gw->injectFault({.kind = FaultKind::kClose});
  ASSERT_FALSE(ReadWord("1F001005D00100"));
  ASSERT_EQ(Node('1').failed, 1);
  plc->writeWord(kDM, 100, 0x0100);
  const int accepted = gw->connectionsAccepted();
  fake.log.clear();
  EXPECT_EQ(Write("1F001005D0010004", {0, 0, 1, 0}, BRELK_GATE_BIT), 0);
  EXPECT_EQ(plc->readWord(kDM, 100), 0x0110);
  // Exactly one new connection for the read and the write of the bit, with one close, create and
  // connect logged.
  EXPECT_EQ(gw->connectionsAccepted(), accepted + 1);
  EXPECT_EQ(LogTexts(), (Lines{"Closing TCP/IP socket.", "Socket created sucessfully",
                               "socket connected succesfully."}));
}

TEST_F(WriteTest, CommandGatesInBothSeries) {
  struct Case {
    const char* gate;
    uint16_t hostWord;
    Bytes body;
    Mode modeAfter;
  };
  // The host word counts for RUN only: FINS RUN with 2 sends 04 01 00 00 02 and ends in MONITOR,
  // C-mode RUN with 4 ends in RUN; STOP ignores it (0x1234 still sends 04 02).
  const Case cases[] = {
      {.gate = "1F001005!RUN",
       .hostWord = 0x0002,
       .body = {0x04, 0x01, 0x00, 0x00, 0x02},
       .modeAfter = Mode::kMonitor},
      {.gate = "1F001005!STOP",
       .hostWord = 0x1234,
       .body = {0x04, 0x02},
       .modeAfter = Mode::kProgram},
      {.gate = "1C001005!RUN", .hostWord = 0x0004, .body = {0x11, 0x04}, .modeAfter = Mode::kRun},
      {.gate = "1C001005!STOP",
       .hostWord = 0x0000,
       .body = {0x11, 0x01},
       .modeAfter = Mode::kProgram},
      {.gate = "1F001005!ERROR_CLEAR",
       .hostWord = 0xFFFF,
       .body = {0x21, 0x01, 0xFF, 0xFF},
       .modeAfter = Mode::kProgram},
  };
  // The error flag is set once before the cases, so its clearing at the end comes from
  // ERROR_CLEAR; cases share the controller, and ERROR_CLEAR leaves the PROGRAM mode the C-mode
  // STOP set.
  plc->setErrorState(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    gw->clearRequests();
    ASSERT_EQ(Write(c.gate, {0, 0, static_cast<uint8_t>(c.hostWord),
                             static_cast<uint8_t>(c.hostWord >> 8)}),
              0)
        << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(Bodies().back(), c.body);
    EXPECT_EQ(plc->mode(), c.modeAfter);
  }
  EXPECT_FALSE(plc->errorState());
}

TEST_F(WriteTest, TimeSyncSendsTheLocalTimeInEachSeriesOrder) {
  struct Case {
    std::tm time;
    const char* gate;
    Bytes body;
  };
  // Fields go out as BCD (45 seconds as byte 0x45): FINS sends year, month, day, hour, minute,
  // second, weekday; C-mode sends minute, second, day, hour, year, month, weekday.
  const Case cases[] = {
      {.time = test::Date(2024, 3, 15, 10, 30, 45),
       .gate = "1F001005!TIME_SYNC",
       .body = Hex("0702 24 03 15 10 30 45 05")},
      {.time = test::Date(2024, 3, 15, 10, 30, 45),
       .gate = "1C001005!TIME_SYNC",
       .body = Hex("2D 30 45 15 10 24 03 05")},
      {.time = test::Date(2000, 1, 2, 3, 4, 5),
       .gate = "1F001005!TIME_SYNC",
       .body = Hex("0702 00 01 02 03 04 05 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    fake.time = c.time;
    gw->clearRequests();
    ASSERT_EQ(Write(c.gate, {0, 0, 0, 0}), 0) << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(Bodies().back(), c.body);
    // Only the date fields of the controller's clock are compared after the sync.
    const std::tm now = plc->clock();
    EXPECT_EQ(now.tm_year, c.time.tm_year);
    EXPECT_EQ(now.tm_mon, c.time.tm_mon);
    EXPECT_EQ(now.tm_mday, c.time.tm_mday);
  }
}

TEST_F(WriteTest, TimeSyncWithTheRealClock) {
  // The controller's clock is preset far from now, so a sync that did nothing would fail the range
  // check.
  plc->setClock(test::Date(2001, 1, 1, 0, 0, 0));
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Write("1F001005!TIME_SYNC", {0, 0, 0, 0}), 0);
  const std::time_t after = std::time(nullptr);
  std::tm set = plc->clock();
  // mktime reads the tm as local time; the sent time must fall between before and after, with one
  // extra second allowed for the tick.
  const std::time_t got = std::mktime(&set);
  EXPECT_GE(got, before);
  EXPECT_LE(got, after + 1);
}

TEST_F(WriteTest, RefusalsAndFailuresAllAnswer1) {
  struct Case {
    const char* title;
    const char* gate;
    int32_t gateType = 0;
    int32_t count = 1;
    bool block;
    bool nullData;
    std::function<void()> setup;
    Lines messages;
    bool sent;
  };
  // messages is the whole log expected (empty for the null buffer), and sent says whether any
  // frame went out; blocks are refused at 1022 FINS and 1024 C-mode words, one over the largest
  // that fit.
  const Case cases[] = {
      {.title = "C-mode clock gate not supported",
       .gate = "1C001005!PLC_TIME",
       .gateType = 7,
       .count = 32,
       .messages = {"BRELK> This command(1C001005!PLC_TIME) gate is not supported!"}},
      {.title = "C-mode status gate not supported",
       .gate = "1C001005!PLC_MODE",
       .messages = {"BRELK> This command(1C001005!PLC_MODE) gate is not supported!"}},
      {.title = "C-mode write in RUN mode",
       .gate = "1C001005D00100",
       .setup = [this] { plc->setMode(Mode::kRun); },
       .messages = {"BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!"},
       .sent = true},
      {.title = "FINS block over 1021 words",
       .gate = "1F001005D00000",
       .count = 1022,
       .block = true,
       .messages = {"BRELK> Block size 1022 of gate 1F001005D00000 is too large for one write"}},
      {.title = "C-mode block over 1023 words",
       .gate = "1C001005D00000",
       .count = 1024,
       .block = true,
       .messages = {"BRELK> Block size 1024 of gate 1C001005D00000 is too large for one write"}},
      {.title = "no data buffer", .gate = "1F001005D00000", .nullData = true},
      {.title = "rejected answer",
       .gate = "1F001005D00100",
       .setup = [this] { plc->injectFault({.kind = FaultKind::kWrongEcho, .echo = 0x0103}); },
       .messages = {"Error: Command sent was 0x102 but response is 0x103"},
       .sent = true},
  };
  ASSERT_TRUE(ReadWord("1F001005D00100"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.setup) c.setup();
    gw->clearRequests();
    const AddressInfo info = Parse(c.gate, c.gateType, c.count, c.block);
    // 4096 bytes hold the largest case, 1024 words of 2 bytes.
    std::vector<uint8_t> data(4096, 0);
    IoRecord io = Io(c.gate, info, c.nullData ? nullptr : data.data(), c.gateType, c.count);
    fake.log.clear();
    EXPECT_EQ(Call(c.block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, io), 1);
    EXPECT_EQ(LogTexts(), c.messages);
    EXPECT_EQ(!Bodies().empty(), c.sent);
    // Refusals, rejected answers and the C-mode RUN error leave the node unmarked.
    EXPECT_EQ(Node('1').failed, 0);
    // PROGRAM is restored after each case, so the RUN mode set by one setup cannot refuse the
    // cases after it.
    plc->setMode(Mode::kProgram);
  }
  // All cases ran on the connection the first read opened.
  EXPECT_EQ(gw->connectionsAccepted(), 1);
}

TEST_F(WriteTest, LargestBlocksThatFitAreWritten) {
  struct Case {
    const char* gate;
    int32_t count;
  };
  // The counts are the largest that fit, one below the refused 1022 and 1024.
  for (const Case& c : {Case{"1F001005D00000", 1021}, Case{"1C001005D01100", 1023}}) {
    SCOPED_TRACE(c.gate);
    std::vector<uint8_t> data(static_cast<size_t>(c.count) * 2);
    // Word i holds i in its low byte and 0 in its high byte, so the last word written must read
    // (count - 1) & 0xFF, e.g. 1022 & 0xFF = 0xFE at D 1100 + 1022.
    for (int32_t i = 0; i < c.count; ++i)
      data[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    ASSERT_EQ(Write(c.gate, data, 0, c.count, true), 0) << ::testing::PrintToString(LogTexts());
    const uint32_t base = c.gate[1] == 'F' ? 0 : 1100;
    EXPECT_EQ(plc->readWord(kDM, base + static_cast<uint32_t>(c.count) - 1), (c.count - 1) & 0xFF);
  }
}

TEST_F(WriteTest, UnreachableGatewayAnswers1NotAs2) {
  // The connect to node 2 fails, marks it failed and answers 1; the block write that follows
  // answers 1 as well.
  EXPECT_EQ(Write("2F001005D00000", {0, 0, 1, 0}), 1);
  EXPECT_EQ(Node('2').failed, 1);
  EXPECT_EQ(Write("2F001005D00000", {0, 0, 1, 0}, 0, 2, true), 1);
}

TEST(EncodeClockTest, SevenBcdBytesInTheSeriesOrder) {
  test::FakePlatform fake;
  fake.time = test::Date(2099, 12, 31, 23, 59, 58);
  const platform::Platform& p = fake.platform();
  // EncodeClock fills seven bytes; with the time below, the FINS order begins with year 99 and the
  // C-mode order with 59 minutes.
  uint8_t fins[7], cmode[7];
  ASSERT_TRUE(EncodeClock(p, fins, gate::Series::kFins));
  ASSERT_TRUE(EncodeClock(p, cmode, gate::Series::kC));
  EXPECT_EQ(Bytes(fins, fins + 7), Hex("99 12 31 23 59 58 04"));
  EXPECT_EQ(Bytes(cmode, cmode + 7), Hex("59 58 31 23 99 12 04"));
}

}  // namespace
}  // namespace brelk
