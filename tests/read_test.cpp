// Reads end to end through the dispatch against the simulator, and the
// decoding of answers on its own.
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// Area code that D gates carry in the read body, as the 82 after 0101 in the expected bodies
// shows; the simulator keeps their words under the same code.
constexpr uint8_t kDM = 0x82;
// Area under which A and G gates read, at their offset word addresses.
constexpr uint8_t kCIO = 0x80;

// Runs reads through the host dispatch against one simulated gateway; every test starts from the
// same controller, network 1 node 5, reached by gates 1F001005 and 1C001005.
class ReadTest : public test::PlantTest {
 protected:
  void SetUp() override {
    PlantTest::SetUp();
    // The gateway carries two controllers, so gates with 002009 reach a second one through the
    // same gateway.
    gw = &AddGateway("127.0.7.2", {{.network = 1, .node = 5}, {.network = 2, .node = 9}});
    // Station 1 names the gateway added above; station 2 names an address with no gateway, which
    // the unreachable-node test relies on; the last line puts the clock of 1F001005 at address
    // 100.
    Start("1 = 127.0.7.2\n2 = 127.0.7.3\n1F001005!PLC_TIME=100\n");
    // The controller that the 001005 gates read from and that each case's setup writes into.
    plc = &gw->controller(1, 5);
  }
  // The body of the last frame the gateway received.
  Bytes LastBody() {
    // frames is a value, not a reference, so the body is cut from a copy the gateway no longer
    // changes.
    const auto frames = gw->requests();
    // Empty when nothing was sent, so a refused request compares equal to an empty body.
    if (frames.empty()) return {};
    // Drops the first 10 bytes of the frame, so the body begins at the command, such as 0101 of a
    // FINS memory read or 0A of a C-mode one.
    return Bytes(frames.back().begin() + 10, frames.back().end());
  }
  anynet_sim::Gateway* gw = nullptr;
  Controller* plc = nullptr;
};

struct ReadCase {
  const char* title;
  const char* gate;
  // 0 for a plain gate; the cases use 3 for a 32-bit value and 6 for one bit.
  int32_t gateType = 0;
  // Host element count; a single read still moves one element whatever this says, as the count-5
  // case shows.
  int32_t count = 1;
  // Chooses BRELK_BLOCK_READ over BRELK_SINGLE_READ and is passed to Parse as well.
  bool block = false;
  // Writes controller memory before the read; every case must set one, since the loop calls it
  // unchecked.
  std::function<void(Controller&)> setup;
  Bytes body;      // request body sent
  Bytes expected;  // host buffer afterwards (the rest stays 0xEE)
};

void Dm100Is1234(Controller& c) {
  c.writeWord(kDM, 100, 0x1234);
}
void Dm100Is1234And5678(Controller& c) {
  // Comma operator: D100 gets 0x1234 and D101 gets 0x5678, the pair that two-word and 32-bit reads
  // return with the lower address first.
  c.writeWord(kDM, 100, 0x1234), c.writeWord(kDM, 101, 0x5678);
}
void Dm100Is8000(Controller& c) {
  c.writeWord(kDM, 100, 0x8000);
}
// Status cases need run mode; the loop puts the controller back in program mode after each case.
void InRun(Controller& c) {
  c.setMode(Mode::kRun);
}

// Host layout in these rows: a single 8- or 16-bit value lands little-endian in bytes 2 and 3 with
// bytes 0 and 1 zeroed, e.g. D100 = 0x1234 gives 00 00 34 12; blocks pack elements from byte 0; a
// 32-bit value puts the lower address's word first.
TEST_F(ReadTest, GatesOfEveryKindReadIntoTheHostLayout) {
  // Gate addresses are decimal: D00100 becomes word 0x0064, and A00010 becomes 0x0B00 + 10 =
  // 0x0B0A in area 0x80.
  const ReadCase cases[] = {
      {.title = "FINS block of two words",
       .gate = "1F001005D00100",
       .count = 2,
       .block = true,
       .setup = Dm100Is1234And5678,
       .body = Hex("0101 82 0064 00 0002"),
       .expected = Hex("3412 7856")},
      {.title = "C-mode block reaches the same memory",
       .gate = "1C001005D00100",
       .count = 2,
       .block = true,
       .setup = Dm100Is1234And5678,
       .body = Hex("0A 0064 0002"),
       .expected = Hex("3412 7856")},
      {.title = "FINS A is offset by 0x0B00",
       .gate = "1F001005A00010",
       .setup = [](Controller& c) { c.writeWord(kCIO, 0x0B0A, 0xA0A0); },
       .body = Hex("0101 80 0B0A 00 0001"),
       .expected = Hex("0000 A0A0")},
      {.title = "FINS G is offset by 0x0A00",
       .gate = "1F001005G00002",
       .setup = [](Controller& c) { c.writeWord(kCIO, 0x0A02, 0x0102); },
       .body = Hex("0101 80 0A02 00 0001"),
       .expected = Hex("0000 0201")},
      {.title = "FINS C counter offset by 0x0800",
       .gate = "1F001005C00003",
       .setup = [](Controller& c) { c.writeWord(0x81, 0x0803, 0x0033); },
       .body = Hex("0101 81 0803 00 0001"),
       .expected = Hex("0000 3300")},
      {.title = "single 32-bit reads two words, low word first",
       .gate = "1F001005D00100",
       .gateType = 3,
       .setup = Dm100Is1234And5678,
       .body = Hex("0101 82 0064 00 0002"),
       .expected = Hex("3412 7856")},
      {.title = "single 16-bit",
       .gate = "1F001005D00100",
       .setup = Dm100Is1234,
       .body = Hex("0101 82 0064 00 0001"),
       .expected = Hex("0000 3412")},
      {.title = "single 8-bit",
       .gate = "1F001005x00004",
       .setup = [](Controller& c) { c.writeByte(0x03, 4, 0x7F); },
       .body = Hex("0101 03 0004 00 0001"),
       .expected = Hex("0000 7F00")},
      {.title = "C-mode 8-bit timer flags",
       .gate = "1C001005t00004",
       .setup = [](Controller& c) { c.writeByte(0x01, 4, 0x01); },
       .body = Hex("08 0004 0001"),
       .expected = Hex("0000 0100")},
      {.title = "bit 15 of 0x8000",
       .gate = "1F001005D0010015",
       .gateType = 6,
       .setup = Dm100Is8000,
       .body = Hex("0101 82 0064 00 0001"),
       .expected = Hex("0000 0100")},
      {.title = "bit 3 of 0x8000",
       .gate = "1F001005D0010003",
       .gateType = 6,
       .setup = Dm100Is8000,
       .body = Hex("0101 82 0064 00 0001"),
       .expected = Hex("0000 0000")},
      {.title = "byte block is copied as it is",
       .gate = "1F001005S00010",
       .count = 3,
       .block = true,
       .setup =
           [](Controller& c) {
             c.writeByte(0x44, 10, 1), c.writeByte(0x44, 11, 2), c.writeByte(0x44, 12, 3);
           },
       .body = Hex("0101 44 000A 00 0003"),
       .expected = Hex("0102 03")},
      {.title = "single gate with count 5 reads one element",
       .gate = "1F001005D00100",
       .count = 5,
       .setup = [](Controller& c) { c.writeWord(kDM, 100, 0x0042); },
       .body = Hex("0101 82 0064 00 0001"),
       .expected = Hex("0000 4200")},
      {.title = "FINS status block",
       .gate = "1F001005!PLC_STATUS",
       .count = 4,
       .block = true,
       .setup = InRun,
       .body = Hex("0601"),
       .expected = Hex("0100 0400 0000 0000")},
      {.title = "C-mode status block",
       .gate = "1C001005!PLC_STATUS",
       .count = 4,
       .block = true,
       .setup = InRun,
       .body = Hex("10"),
       .expected = Hex("0100 0400 0100 0000")},
  };
  // Cases share one controller and its memory, so each setup writes only what its own read checks.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.title);
    c.setup(*plc);
    const AddressInfo info = Parse(c.gate, c.gateType, c.count, c.block);
    // 64 bytes of 0xEE, so any byte the read writes past the expected ones shows as a mismatch.
    std::vector<uint8_t> data(64, 0xEE);
    IoRecord io = Io(c.gate, info, data.data(), c.gateType, c.count);
    // Cleared so a failed call prints only this case's log lines.
    fake.log.clear();
    ASSERT_EQ(Call(c.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, io), 0)
        << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(LastBody(), c.body);
    Bytes expected = c.expected;
    // Padding with 0xEE to the buffer's size checks that, e.g., a single 16-bit read writes
    // exactly four bytes and a byte block exactly three.
    expected.resize(data.size(), 0xEE);
    EXPECT_EQ(data, expected);
    // Undoes InRun so the next case starts in program mode.
    plc->setMode(Mode::kProgram);
  }
}

// Reads the clock as 17 characters, yy-mm-dd hh:mm:ss, into a text gate; FINS asks with 0701,
// C-mode with 1C and an AR address.
TEST_F(ReadTest, ClockReadsAsTextInBothSeries) {
  struct Case {
    const char* gate;
    Bytes body;
  };
  const Case cases[] = {
      {.gate = "1F001005!PLC_TIME", .body = Hex("07 01")},
      {.gate = "1C001005!PLC_TIME", .body = Hex("1C 00 12 00 03")},  // AR 18: no INT line
      {.gate = "1C002009!PLC_TIME", .body = Hex("1C 00 12 00 03")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    // Both controllers are set every round, since a case's gate may reach either.
    plc->setClock(test::Date(2024, 3, 15, 10, 30, 45));
    gw->controller(2, 9).setClock(test::Date(2024, 3, 15, 10, 30, 45));
    const AddressInfo info = Parse(c.gate, BRELK_GATE_TEXT, 32);
    char text[40];
    // Filled with 'x' so a byte written past the count of 32 shows.
    std::memset(text, 'x', sizeof text);
    IoRecord io = Io(c.gate, info, text, BRELK_GATE_TEXT, 32);
    ASSERT_EQ(Call(BRELK_SINGLE_READ, io), 0);
    EXPECT_EQ(LastBody(), c.body);
    // Reads up to the first NUL, so the read must terminate the text.
    const std::string got(text);
    // Either second is accepted, since the clock may advance between setClock and the read.
    EXPECT_TRUE(got == "24-03-15 10:30:45" || got == "24-03-15 10:30:46") << got;
    // 17 characters and a NUL fill bytes 0 to 17; the rest of the 32-byte count must be zeroed
    // too.
    for (int i = 18; i < 32; ++i) EXPECT_EQ(text[i], '\0') << i;
    // Byte 32 lies outside the count and stays untouched.
    EXPECT_EQ(text[32], 'x');
  }
}

// Address 100 comes from the PLC_TIME line of the Start text, not from the gate text.
TEST_F(ReadTest, ClockLocationFromTheIntFileIsRead) {
  const AddressInfo info = Parse("1F001005!PLC_TIME", BRELK_GATE_TEXT, 32);
  EXPECT_EQ(info.address, 100);
}

// Single reads serve neither !RUN nor !PLC_STATUS, which only a block read serves here; a block
// read does not serve the text clock. Each refusal returns 1 and logs one line.
TEST_F(ReadTest, CommandGatesTheReadDoesNotServeAreRefusedUnsent) {
  struct Case {
    int32_t code;
    const char* gate;
    int32_t gateType = 0;
    bool block = false;
    const char* message;
  };
  const Case cases[] = {
      {.code = BRELK_SINGLE_READ,
       .gate = "1F001005!RUN",
       .message = "BRELK> Can not do single read for command gate 1F001005!RUN"},
      {.code = BRELK_SINGLE_READ,
       .gate = "1F001005!PLC_STATUS",
       .message = "BRELK> Can not do single read for command gate 1F001005!PLC_STATUS"},
      {.code = BRELK_BLOCK_READ,
       .gate = "1F001005!PLC_TIME",
       .gateType = 7,
       .message = "BRELK> Can not do block read for command gate 1F001005!PLC_TIME"},
  };
  for (const Case& c : cases) {
    const AddressInfo info = Parse(c.gate, c.gateType, 32, c.block);
    uint8_t data[32] = {};
    IoRecord io = Io(c.gate, info, data, c.gateType, 32);
    fake.log.clear();
    EXPECT_EQ(Call(c.code, io), 1);
    EXPECT_EQ(LogTexts(), Lines{c.message});
  }
  // Counted over all cases: no refusal reached the gateway.
  EXPECT_EQ(gw->connectionsAccepted(), 0);
}

// Limits shown: a FINS word block holds at most 1017 words, a C-mode one 1018, a FINS byte block
// 2034 bytes, and the clock text needs 18 bytes; a null buffer is refused without a log line.
TEST_F(ReadTest, RefusalsBeforeAnythingIsSent) {
  struct Case {
    const char* title;
    const char* gate;
    int32_t gateType = 0;
    int32_t count = 1;
    bool block = false;
    bool nullData = false;
    Lines messages;
  };
  const Case cases[] = {
      {.title = "FINS block over 1017 words",
       .gate = "1F001005D00000",
       .count = 1018,
       .block = true,
       .messages = {"BRELK> Block size 1018 of gate 1F001005D00000 is too large for one read"}},
      {.title = "C-mode block over 1018 words",
       .gate = "1C001005D00000",
       .count = 1019,
       .block = true,
       .messages = {"BRELK> Block size 1019 of gate 1C001005D00000 is too large for one read"}},
      {.title = "FINS byte block over 2034 bytes",
       .gate = "1F001005S00000",
       .count = 2035,
       .block = true,
       .messages = {"BRELK> Block size 2035 of gate 1F001005S00000 is too large for one read"}},
      {.title = "clock text buffer under 18 bytes",
       .gate = "1F001005!PLC_TIME",
       .gateType = 7,
       .count = 17,
       .messages = {"BRELK> Text buffer of gate 1F001005!PLC_TIME is too short for the clock: "
                    "17 bytes"}},
      {.title = "no data buffer", .gate = "1F001005D00000", .nullData = true, .messages = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const AddressInfo info = Parse(c.gate, c.gateType, c.count, c.block);
    // 4096 bytes, larger than any count here, all 0xEE so the check below proves nothing was
    // written.
    std::vector<uint8_t> data(4096, 0xEE);
    IoRecord io = Io(c.gate, info, c.nullData ? nullptr : data.data(), c.gateType, c.count);
    fake.log.clear();
    EXPECT_EQ(Call(c.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, io), 1);
    EXPECT_EQ(LogTexts(), c.messages);
    EXPECT_EQ(data, std::vector<uint8_t>(4096, 0xEE));
  }
  EXPECT_EQ(gw->connectionsAccepted(), 0);
}

// Counterpart of the refusals: each limit itself still reads, e.g. 1017 words fill 2034 bytes and
// 1018 C-mode words fill 2036.
TEST_F(ReadTest, LargestBlocksThatFitAreRead) {
  struct Case {
    const char* gate;
    int32_t count;
    size_t bytes;
  };
  const Case cases[] = {{.gate = "1F001005D00000", .count = 1017, .bytes = 2034},
                        {.gate = "1C001005D00000", .count = 1018, .bytes = 2036},
                        {.gate = "1F001005S00000", .count = 2034, .bytes = 2034}};
  // Word i of D holds i*3 so element 1000 reads as 3000; 1018 words cover the largest C-mode
  // block.
  for (int i = 0; i < 1018; ++i)
    plc->writeWord(kDM, static_cast<uint32_t>(i), static_cast<uint16_t>(i * 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    const AddressInfo info = Parse(c.gate, 0, c.count, true);
    // Eight extra 0xEE bytes past the expected size catch overruns.
    std::vector<uint8_t> data(c.bytes + 8, 0xEE);
    IoRecord io = Io(c.gate, info, data.data(), 0, c.count);
    ASSERT_EQ(Call(BRELK_BLOCK_READ, io), 0);
    // Only word gates are checked for values; the S gate reads area 0x44, which this loop does not
    // fill.
    if (info.width == 16) {
      EXPECT_EQ(data[2000] | data[2001] << 8, 3000);  // element 1000
    }
    for (size_t i = c.bytes; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
  }
}

// Station 2 has no gateway, so the read returns 2 and marks the node failed; the next read logs
// the socket being closed before it tries again.
TEST_F(ReadTest, UnreachableNodeAnswers2AndIsReopenedNextTime) {
  const AddressInfo info = Parse("2F001005D00000");
  uint8_t data[4] = {};
  IoRecord io = Io("2F001005D00000", info, data);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, io), 2);
  EXPECT_EQ(Node('2').failed, 1);
  fake.log.clear();
  EXPECT_EQ(Call(BRELK_SINGLE_READ, io), 2);
  EXPECT_EQ(fake.log.at(0).text, "Closing TCP/IP socket.");
}

// Stations 3 and a are not in the Start text; both reads return 1 and log nothing. The AddressInfo
// is written out rather than parsed.
TEST_F(ReadTest, UndefinedStationIsRefusedQuietly) {
  AddressInfo info{5, 0x7F010082, 0, -1, 16};
  uint8_t data[4] = {};
  IoRecord io = Io("3F001005D00000", info, data);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, io), 1);
  IoRecord lower = Io("aF001005D00000", info, data);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, lower), 1);
  EXPECT_TRUE(fake.log.empty());
}

// ---- decoding on its own, from the answer's data bytes

struct DecodeCase {
  const char* title;
  int32_t code;
  const char* gate;
  // Given as is, with no Parse step; the brace order seen here ends with area or command, address,
  // bit (-1 for a whole element) and width.
  AddressInfo info;
  int32_t gateType = 0;
  int32_t count = 1;
  Bytes answer;
  // 0 on success, 1 where no decoding rule exists, 2 when the answer is too short; the buffer
  // stays all 0xEE on 1 and 2.
  int32_t result = 0;
  Bytes expected;  // host buffer afterwards; the rest stays 0xEE
};

// Calls DecodeReadData directly on the answer's data bytes, with no simulator or frame header.
TEST(DecodeTest, AnswerDataBecomesTheHostLayout) {
  constexpr int32_t kSingle = BRELK_SINGLE_READ;
  constexpr int32_t kBlock = BRELK_BLOCK_READ;
  const AddressInfo word{5, 0x82, 100, -1, 16};
  const AddressInfo byte{5, 0x03, 100, -1, 8};
  const AddressInfo dword{5, 0x82, 100, -1, 32};
  const AddressInfo width24{5, 0x82, 100, -1, 24};
  // Clock and status carry their command codes 0701 and 0601 where memory gates carry an area.
  const AddressInfo clock{5, 0x0701, 18, -1, 16};
  const AddressInfo status{5, 0x0601, 0, -1, 16};
  // 17 characters and a NUL: the 18 bytes a count of 18 receives.
  const Bytes clockText = {'2', '4', '-', '0', '3', '-', '1', '5', ' ',
                           '1', '0', ':', '3', '0', ':', '4', '5', 0};
  // A count of 20 receives the same text with zeros up to byte 20.
  Bytes clockText20 = clockText;
  clockText20.resize(20, 0);
  // Worked rows: the FINS clock answer 24 03 15 10 30 45 is read as year to second, its seventh
  // byte absent from the text; C-mode sends the same pairs in reverse order; C-mode status 0A 0B
  // 0C 0D 0E becomes words 0B, 0A, 0D, 0E; a 0-element block succeeds even at width 24, which
  // otherwise has no rule.
  const DecodeCase cases[] = {
      {.title = "single word",
       .code = kSingle,
       .gate = "1F001005D00100",
       .info = word,
       .answer = Hex("1234"),
       .expected = Hex("0000 3412")},
      {.title = "single byte",
       .code = kSingle,
       .gate = "1F001005x00100",
       .info = byte,
       .answer = Hex("7F"),
       .expected = Hex("0000 7F00")},
      {.title = "single dword",
       .code = kSingle,
       .gate = "1F001005D00100",
       .info = dword,
       .gateType = 3,
       .answer = Hex("1234 5678"),
       .expected = Hex("3412 7856")},
      {.title = "bit 15",
       .code = kSingle,
       .gate = "1F001005D0010015",
       .info = {5, 0x82, 100, 15, 16},
       .gateType = 6,
       .answer = Hex("8000"),
       .expected = Hex("0000 0100")},
      {.title = "bit 0 of 0x0001",
       .code = kSingle,
       .gate = "1F001005D0010000",
       .info = {5, 0x82, 100, 0, 16},
       .gateType = 6,
       .answer = Hex("0001"),
       .expected = Hex("0000 0100")},
      {.title = "block words",
       .code = kBlock,
       .gate = "1F001005D00100",
       .info = word,
       .count = 2,
       .answer = Hex("1234 5678"),
       .expected = Hex("3412 7856")},
      {.title = "block bytes",
       .code = kBlock,
       .gate = "1F001005x00100",
       .info = byte,
       .count = 3,
       .answer = Hex("0908 07"),
       .expected = Hex("0908 07")},
      {.title = "block of 0 elements",
       .code = kBlock,
       .gate = "1F001005D00100",
       .info = width24,
       .count = 0,
       .answer = {},
       .expected = {}},
      {.title = "no rule for width 24 (single)",
       .code = kSingle,
       .gate = "1F001005D00100",
       .info = width24,
       .answer = Hex("0102 03"),
       .result = 1},
      {.title = "no rule for width 32 (block)",
       .code = kBlock,
       .gate = "1F001005D00100",
       .info = dword,
       .answer = Hex("0102 0304"),
       .result = 1},
      {.title = "FINS clock",
       .code = kSingle,
       .gate = "1F001005!PLC_TIME",
       .info = clock,
       .gateType = 7,
       .count = 18,
       .answer = Hex("2403 1510 3045 05"),
       .expected = clockText},
      {.title = "C-mode clock",
       .code = kSingle,
       .gate = "1C001005!PLC_TIME",
       .info = clock,
       .gateType = 7,
       .count = 20,
       .answer = Hex("3045 1510 2403"),
       .expected = clockText20},
      {.title = "FINS status",
       .code = kBlock,
       .gate = "1F001005!PLC_STATUS",
       .info = status,
       .count = 4,
       .answer = Hex("0102 0000 0040"),
       .expected = Hex("0100 0200 0000 4000")},
      {.title = "C-mode status",
       .code = kBlock,
       .gate = "1C001005!PLC_STATUS",
       .info = status,
       .count = 4,
       .answer = Hex("0A0B 0C0D 0E"),
       .expected = Hex("0B00 0A00 0D00 0E00")},
      {.title = "C-mode status of 2",
       .code = kBlock,
       .gate = "1C001005!PLC_STATUS",
       .info = status,
       .count = 2,
       .answer = Hex("0A0B"),
       .expected = Hex("0B00 0A00")},
      {.title = "short word answer",
       .code = kSingle,
       .gate = "1F001005D00100",
       .info = word,
       .answer = Hex("12"),
       .result = 2},
      {.title = "short block answer",
       .code = kBlock,
       .gate = "1F001005D00100",
       .info = word,
       .count = 3,
       .answer = Hex("0102 0304"),
       .result = 2},
      {.title = "short clock answer",
       .code = kSingle,
       .gate = "1F001005!PLC_TIME",
       .info = clock,
       .gateType = 7,
       .count = 18,
       .answer = Hex("2403"),
       .result = 2},
      {.title = "short status answer",
       .code = kBlock,
       .gate = "1F001005!PLC_STATUS",
       .info = status,
       .count = 4,
       .answer = Hex("0102 0000"),
       .result = 2},
  };
  // Each case gets its own FakePlatform, so the log check sees only that case's line.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.title);
    const test::FakePlatform fake;
    const platform::Platform& p = fake.platform();
    std::vector<uint8_t> data(40, 0xEE);
    IoRecord io{};
    io.text = c.gate;
    io.info = c.info;
    io.gateType = c.gateType;
    io.count = c.count;
    io.data = data.data();
    const bool single = c.code == BRELK_SINGLE_READ;
    // Series is the letter at index 1 (F or C) and the command flag is set when index 8 is '!', as
    // in 1F001005!PLC_TIME.
    const Gate gate{nullptr, io, single ? Access::kSingle : Access::kBlock,
                    *gate::SeriesOf(c.gate[1]), c.gate[8] == '!'};
    // HostResult turns the decode outcome into the host's 0, 1 or 2.
    EXPECT_EQ(HostResult(DecodeReadData(p, gate, c.answer.data(), c.answer.size())), c.result);
    Bytes expected = c.expected;
    expected.resize(data.size(), 0xEE);
    EXPECT_EQ(data, expected);
    // Only too-short answers log, naming the gate and the number of bytes received.
    if (c.result == 2) {
      EXPECT_EQ(fake.LogTexts(),
                Lines{"BRELK> Error (" + std::string(c.gate) + "): response too short, " +
                      std::to_string(c.answer.size()) + " bytes"});
    }
  }
}

// SwapWordBytes of 12 34 56 78 reads each word big-endian and puts the second in the high half:
// 0x5678 << 16 | 0x1234.
TEST(WordOrderTest, SwapWordBytesAndFinsOffsets) {
  const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(SwapWordBytes(b), 0x56781234u);
  const std::pair<char, uint16_t> offsets[] = {{'A', 0x0B00}, {'G', 0x0A00}, {'C', 0x0800},
                                               {'c', 0x0800}, {'D', 0},      {'I', 0}};
  for (const auto& [letter, offset] : offsets) EXPECT_EQ(FinsWordAddress(10, letter), 10 + offset);
  // 0xFFFF + 0x0B00 = 0x10AFF, which leaves 0x0AFF.
  EXPECT_EQ(FinsWordAddress(0xFFFF, 'A'), 0x0AFF);  // cut to 16 bits
}

}  // namespace
}  // namespace brelk
