// anynet-sim: the C-mode commands, and the memory both command sets share.
#include "tests/support/sim_client.h"

namespace simtest {
namespace {

// ---- C-mode, and the memory both command sets share

struct SharedCase {
  // C-mode read code; the matching write code is this plus one, so DM read 0x0A pairs with write
  // 0x0B.
  uint8_t code;  // C-mode read code
  uint16_t cAddress;
  uint8_t finsArea;
  uint16_t finsAddress;
  // Words in the C-mode window; cSize - 1 is the last address a single-item access may use.
  uint32_t cSize;
  // Set where each item travels as one byte rather than a two-byte word, as the timer/counter
  // status row does.
  bool bytes = false;
};
// Each row pairs a C-mode address with the FINS area and address of the same memory, e.g. LR 3 is
// CIO 1003 and AR 5 is area 0x80 address 0x0B05.
const SharedCase kShared[] = {
    // IR = CIO
    {.code = 0x00, .cAddress = 10, .finsArea = 0x80, .finsAddress = 10, .cSize = 0x0A00},
    // LR = CIO 1000 + n
    {.code = 0x02, .cAddress = 3, .finsArea = 0x80, .finsAddress = 1003, .cSize = 64},
    // HR
    {.code = 0x04, .cAddress = 7, .finsArea = 0xB2, .finsAddress = 7, .cSize = 0x0200},
    // timer/counter PV
    {.code = 0x06, .cAddress = 9, .finsArea = 0x81, .finsAddress = 9, .cSize = 0x1000},
    // timer/counter status
    {.code = 0x08,
     .cAddress = 9,
     .finsArea = 0x01,
     .finsAddress = 9,
     .cSize = 0x1000,
     .bytes = true},
    // DM
    {.code = 0x0A, .cAddress = 100, .finsArea = 0x82, .finsAddress = 100, .cSize = 0x8000},
    // AR = A
    {.code = 0x1C, .cAddress = 5, .finsArea = 0x80, .finsAddress = 0x0B05, .cSize = 0x0200},
};

// For each row, a value written through one command set is read back through the other; then the
// window bounds and the refusal of writes in RUN mode are checked.
TEST_F(SimTest, CModeAndFinsShareOneMemory) {
  for (const SharedCase& c : kShared) {
    SCOPED_TRACE(testing::Message() << "C-mode code " << std::hex << int(c.code));
    const uint8_t fHi = static_cast<uint8_t>(c.finsAddress >> 8);
    const uint8_t fLo = static_cast<uint8_t>(c.finsAddress);
    const uint8_t cHi = static_cast<uint8_t>(c.cAddress >> 8);
    const uint8_t cLo = static_cast<uint8_t>(c.cAddress);
    const uint8_t write = static_cast<uint8_t>(c.code + 1);
    // Two items either way: two single bytes for byte rows, two words otherwise.
    const Bytes one = c.bytes ? Bytes{0x01, 0x00} : Bytes{0x12, 0x34, 0x56, 0x78};
    const Bytes two = c.bytes ? Bytes{0x00, 0x01} : Bytes{0x9A, 0xBC, 0xDE, 0xF0};

    // FINS write, C-mode read.
    Fins(Cat({0x01, 0x02, c.finsArea, fHi, fLo, 0x00, 0x00, 0x02}, one));
    // The C-mode read is code, address high and low, then count 0x0002; the answer is code, end
    // code 0x00, then the data.
    EXPECT_EQ(CMode({c.code, cHi, cLo, 0x00, 0x02}), Cat({c.code, 0x00}, one));
    // C-mode write, FINS read.
    EXPECT_EQ(CMode(Cat({write, cHi, cLo}, two)), (Bytes{write, 0x00}));
    // The FINS answer repeats command 01 01, then end code 00 00, then the data.
    EXPECT_EQ(Fins({0x01, 0x01, c.finsArea, fHi, fLo, 0x00, 0x00, 0x02}),
              Cat({0x01, 0x01, 0x00, 0x00}, two));

    // Bounds of the C-mode window.
    const uint8_t lastHi = static_cast<uint8_t>((c.cSize - 1) >> 8);
    // For DM, cSize 0x8000 gives 0x7FFF, so lastHi 0x7F and lastLo 0xFF.
    const uint8_t lastLo = static_cast<uint8_t>(c.cSize - 1);
    // One item at the last address fits: code, end code, then one byte (3) or one word (4).
    EXPECT_EQ(CMode({c.code, lastHi, lastLo, 0x00, 0x01}).size(), c.bytes ? 3u : 4u);
    // Two items starting at the last address run past the window, and both read and write answer
    // end code 0x04.
    EXPECT_EQ(CMode({c.code, lastHi, lastLo, 0x00, 0x02}), (Bytes{c.code, 0x04}));
    EXPECT_EQ(CMode(Cat({write, lastHi, lastLo}, two)), (Bytes{write, 0x04}));

    // In RUN mode writes are refused and change nothing.
    ctl().setMode(Mode::kRun);
    // RUN refuses the write with end code 0x01, and the read that follows still holds `two`, since
    // the bounds write failed too.
    EXPECT_EQ(CMode(Cat({write, cHi, cLo}, one)), (Bytes{write, 0x01}));
    EXPECT_EQ(CMode({c.code, cHi, cLo, 0x00, 0x02}), Cat({c.code, 0x00}, two));
    // Back to PROGRAM so the next row's writes are accepted.
    ctl().setMode(Mode::kProgram);
  }
}

TEST_F(SimTest, CModeRefusesMalformedCommandsWithTheirEndCodes) {
  struct Case {
    Bytes request, answer;
  };
  // Going by the cases, length errors answer 0x14, bad values 0x15, an unknown command 0x16 and an
  // answer too long 0x18.
  const Case cases[] = {
      {.request = Hex("0A 00 00 00"), .answer = Hex("0A 14")},        // short read
      {.request = Hex("0A 00 00 00 01 00"), .answer = Hex("0A 14")},  // long read
      {.request = Hex("0B 00 00"), .answer = Hex("0B 14")},           // write without data
      {.request = Hex("0B 00 00 12"), .answer = Hex("0B 14")},        // half a word
      {.request = Hex("0A 00 00 03 FB"), .answer = Hex("0A 18")},     // 1019 words: answer too long
      {.request = Hex("0C 00 00 00 01"), .answer = Hex("0C 16")},     // no such command
      {.request = Hex("11 09"), .answer = Hex("11 15")},              // no such mode
      {.request = Hex("11"), .answer = Hex("11 14")},
      {.request = Hex("10 00"), .answer = Hex("10 14")},
      {.request = Hex("2D 30 45 15 10 24 13 05"), .answer = Hex("2D 15")},  // month 13
      {.request = Hex("2D 30 45 15 10 24 03"), .answer = Hex("2D 14")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMode(c.request), c.answer) << testing::PrintToString(c.request);
  }
  // 1018 words (0x3FA) is the largest read: a 2-byte header and 2036 data bytes, while 1019
  // answers 0x18.
  EXPECT_EQ(CMode({0x0A, 0x00, 0x00, 0x03, 0xFA}).size(), 2u + 2 * 1018);
}

TEST_F(SimTest, CModeModeChangeAndStatus) {
  struct Case {
    uint8_t modeByte;
    Mode mode;
    Bytes status;  // d0..d4
  };
  const Case cases[] = {
      {.modeByte = 0x04, .mode = Mode::kRun, .status = Hex("04 01 00 01 00")},
      {.modeByte = 0x01,
       .mode = Mode::kProgram,
       .status = Hex("01 00 00 01 00")},  // allowed from RUN
      {.modeByte = 0x02, .mode = Mode::kMonitor, .status = Hex("02 01 00 01 00")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMode({0x11, c.modeByte}), (Bytes{0x11, 0x00}));
    EXPECT_EQ(ctl().mode(), c.mode);
    // Status d0 is the mode byte; d1 is 01 in RUN and MONITOR and 00 in PROGRAM.
    EXPECT_EQ(CMode({0x10}), Cat({0x10, 0x00}, c.status));
  }
  ctl().setErrorState(true);
  // The loop left the controller in MONITOR, so d0 and d1 stay 02 01 and the error state shows as
  // 0x40.
  EXPECT_EQ(CMode({0x10}), Hex("10 00 02 01 40 01 00"));
}

TEST_F(SimTest, CModeClockWriteShowsInTheClockArWords) {
  // minute second day hour year month weekday: 2024-03-15 10:30:45, a Friday.
  const Bytes write = Hex("2D 30 45 15 10 24 03 05");
  struct Case {
    Ctl controller;
    uint8_t arWord;
  };
  for (const Case c : {Case{kProgram15, 18}, Case{kRun16, 20}}) {
    SCOPED_TRACE(int(c.arWord));
    const bool running = ctl(c.controller).mode() == Mode::kRun;
    // A running controller refuses the clock write with 0x01, so it is switched to MONITOR and
    // written again.
    EXPECT_EQ(CMode(write, c.controller), (Bytes{0x2D, running ? uint8_t{0x01} : uint8_t{0x00}}));
    if (running) {
      ctl(c.controller).setMode(Mode::kMonitor);
      EXPECT_EQ(CMode(write, c.controller), (Bytes{0x2D, 0x00}));
    }
    const Bytes ar = CMode({0x1C, 0x00, c.arWord, 0x00, 0x03}, c.controller);
    ASSERT_EQ(ar.size(), 8u);
    // The three AR words hold minute/second, day/hour and year/month; reversing their order lines
    // them up with written[].
    const uint8_t asFins[6] = {ar[6], ar[7], ar[4], ar[5], ar[2], ar[3]};
    const uint8_t written[6] = {0x24, 0x03, 0x15, 0x10, 0x30, 0x45};
    // Up to 3 s of drift lets the clock run between the write and the read.
    const long drift = ClockSeconds(asFins) - ClockSeconds(written);
    EXPECT_GE(drift, 0);
    EXPECT_LE(drift, 3);
    // The same words through FINS (A area) and the API; writes to them do not stick.
    const uint16_t a = static_cast<uint16_t>(0x0B00 + c.arWord);
    EXPECT_EQ(ctl(c.controller).readWord(0x80, a + 2u), 0x2403);
    ctl(c.controller).writeWord(0x80, a + 2u, 0x0000);
    EXPECT_EQ(ctl(c.controller).readWord(0x80, a + 2u), 0x2403);
    const Bytes fins = Fins(
        {0x01, 0x01, 0x80, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0x00, 0x00, 0x03},
        c.controller);
    // Past the 4-byte header and the first two words, only the year/month word remains.
    EXPECT_EQ(Bytes(fins.begin() + 8, fins.end()), (Bytes{0x24, 0x03}));
  }
}

TEST_F(SimTest, CModeEchoCanCarryBit7) {
  // This controller echoes the command code with bit 7 set: 0x10 comes back as 0x90 and 0x0A as
  // 0x8A.
  EXPECT_EQ(CMode({0x10}, kEcho21)[0], 0x90);
  EXPECT_EQ(CMode({0x0A, 0x00, 0x00, 0x00, 0x01}, kEcho21), (Bytes{0x8A, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace simtest
