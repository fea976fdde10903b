// anynet-sim: the FINS commands.
#include "tests/support/sim_client.h"

namespace simtest {
namespace {

// ---- FINS

struct AreaCase {
  // Area code byte sent in the FINS command.
  uint8_t area;
  // Element address, sent as two bytes, high then low.
  uint16_t address;
  // Element count of the area: element size-1 is readable and element size is not.
  uint32_t size;
  // True when each element is one byte: reads return 1 byte per element and readWord gives the
  // byte value.
  bool bytes = false;
};
const AreaCase kFinsAreas[] = {
    {.area = 0x80, .address = 10, .size = 0x0D00},                     // CIO
    {.area = 0x80, .address = 0x0A05, .size = 0x0D00},                 // G5
    {.area = 0x80, .address = 0x0B0A, .size = 0x0D00},                 // A10
    {.area = 0x81, .address = 5, .size = 0x1000},                      // timer PV
    {.area = 0x81, .address = 0x0805, .size = 0x1000},                 // counter PV
    {.area = 0x01, .address = 0x0805, .size = 0x1000, .bytes = true},  // counter flag
    {.area = 0x82, .address = 100, .size = 0x8000},
    {.area = 0x90, .address = 1, .size = 0x8000},
    {.area = 0x91, .address = 1, .size = 0x8000},
    {.area = 0x92, .address = 1, .size = 0x8000},
    {.area = 0x93, .address = 1, .size = 0x8000},
    {.area = 0x94, .address = 1, .size = 0x8000},
    {.area = 0x95, .address = 1, .size = 0x8000},
    {.area = 0x96, .address = 1, .size = 0x8000},
    {.area = 0x97, .address = 1, .size = 0x8000},
    {.area = 0x98, .address = 2, .size = 0x8000},
    {.area = 0x03, .address = 7, .size = 0x0800, .bytes = true},
    {.area = 0x04, .address = 7, .size = 0x0800, .bytes = true},
    {.area = 0x44, .address = 7, .size = 0x0800, .bytes = true},
    {.area = 0x9C, .address = 3, .size = 0x0100},
    {.area = 0xB2, .address = 4, .size = 0x0200},
};

TEST_F(SimTest, FinsReadsAndWritesEveryArea) {
  for (const AreaCase& c : kFinsAreas) {
    SCOPED_TRACE(testing::Message() << "area " << std::hex << int(c.area) << " at " << c.address);
    const uint8_t hi = static_cast<uint8_t>(c.address >> 8);
    const uint8_t lo = static_cast<uint8_t>(c.address);
    // Two elements either way: two bytes for a byte area, two words otherwise.
    const Bytes data = c.bytes ? Bytes{0x5A, 0xA5} : Bytes{0x12, 0x34, 0xFE, 0xDC};
    // Writes 2 elements at bit 0; the answer is the echo 0102 with end code 0000.
    EXPECT_EQ(Fins(Cat({0x01, 0x02, c.area, hi, lo, 0x00, 0x00, 0x02}, data)),
              (Bytes{0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(ctl().readWord(c.area, c.address), c.bytes ? 0x5A : 0x1234);
    EXPECT_EQ(ctl().readWord(c.area, c.address + 1u), c.bytes ? 0xA5 : 0xFEDC);
    EXPECT_EQ(Fins({0x01, 0x01, c.area, hi, lo, 0x00, 0x00, 0x02}),
              Cat({0x01, 0x01, 0x00, 0x00}, data));

    // Bounds: the last element is there, one past it is not.
    const uint8_t lastHi = static_cast<uint8_t>((c.size - 1) >> 8);
    const uint8_t lastLo = static_cast<uint8_t>(c.size - 1);
    // One element at the last address answers 4 bytes of echo and end code plus 1 or 2 data bytes.
    EXPECT_EQ(Fins({0x01, 0x01, c.area, lastHi, lastLo, 0x00, 0x00, 0x01}).size(),
              c.bytes ? 5u : 6u);
    // Two elements from the last address run one past the end and get end code 1103, for reads as
    // for writes below.
    EXPECT_EQ(Fins({0x01, 0x01, c.area, lastHi, lastLo, 0x00, 0x00, 0x02}),
              (Bytes{0x01, 0x01, 0x11, 0x03}));
    EXPECT_EQ(Fins(Cat({0x01, 0x02, c.area, lastHi, lastLo, 0x00, 0x00, 0x02}, data)),
              (Bytes{0x01, 0x02, 0x11, 0x03}));
  }
  EXPECT_EQ(ctl().readWord(0x98, 2), ctl().readWord(0x90, 2));  // current bank is bank 0
}

TEST_F(SimTest, FinsRefusesMalformedCommandsWithTheirEndCodes) {
  struct Case {
    Bytes request, answer;
  };
  const Case cases[] = {
      {.request = Hex("0101 85 0000 00 0001"), .answer = Hex("01 01 11 01")},  // no area
      {.request = Hex("0101 82 0000 00 00"), .answer = Hex("01 01 10 02")},    // short
      {.request = Hex("0101 82 0000 00 0001 00"), .answer = Hex("01 01 10 01")},
      {.request = Hex("0101 82 0000 03 0001"), .answer = Hex("01 01 11 0C")},  // bit 3
      {.request = Hex("0102 82 0000 00 0002 1234"), .answer = Hex("01 02 10 03")},
      {.request = Hex("0102 82 0000 00 00"), .answer = Hex("01 02 10 02")},
      {.request = Hex("0101 82 0000 00 03FA"), .answer = Hex("01 01 11 0B")},  // 1018
      {.request = Hex("05 01"), .answer = Hex("05 01 04 01")},  // not a command of this controller
      {.request = Hex("01"), .answer = Hex("01 00 10 02")},
      {.request = Hex("07 01 00"), .answer = Hex("07 01 10 01")},
      {.request = Hex("06 01 00"), .answer = Hex("06 01 10 01")},
      {.request = Hex("21 01 FF"), .answer = Hex("21 01 10 02")},
      {.request = Hex("04 01 00 00 07"), .answer = Hex("04 01 11 0C")},  // no such mode
      {.request = Hex("04 01 00"), .answer = Hex("04 01 10 02")},
      {.request = Hex("04 02 00"), .answer = Hex("04 02 10 02")},
      {.request = Hex("07 02 24 13 15 10 30 45 05"), .answer = Hex("07 02 11 0C")},  // month
      {.request = Hex("07 02 24 02 30 10 30"), .answer = Hex("07 02 11 0C")},        // 30 February
      {.request = Hex("07 02 24 03 1A 10 30"), .answer = Hex("07 02 11 0C")},        // not BCD
      {.request = Hex("07 02 24 03 15 10"), .answer = Hex("07 02 10 02")},
  };
  for (const Case& c : cases) {
    // The failing request is printed with the mismatch.
    EXPECT_EQ(Fins(c.request), c.answer) << testing::PrintToString(c.request);
  }
  // The largest read that fits one answer frame.
  EXPECT_EQ(Fins(Hex("0101 82 0000 00 03F9")).size(), 4u + 2 * 1017);
}

TEST_F(SimTest, FinsRunStopAndStatus) {
  struct Case {
    Bytes request;
    Mode mode;
    Bytes statusHead;  // operating status, mode byte
  };
  // 04 01 with mode byte 04 selects run, 02 selects monitor, and 04 01 with no mode or with FF FF
  // gives monitor; 04 02 stops into program mode with or without trailing bytes.
  const Case cases[] = {
      {.request = Hex("04 01 00 00 04"), .mode = Mode::kRun, .statusHead = Hex("01 04")},
      {.request = Hex("04 02"), .mode = Mode::kProgram, .statusHead = Hex("00 00")},
      {.request = Hex("04 01 00 00 02"), .mode = Mode::kMonitor, .statusHead = Hex("01 02")},
      {.request = Hex("04 02 FF FF"), .mode = Mode::kProgram, .statusHead = Hex("00 00")},
      {.request = Hex("04 01"), .mode = Mode::kMonitor, .statusHead = Hex("01 02")},
      {.request = Hex("04 01 FF FF"), .mode = Mode::kMonitor, .statusHead = Hex("01 02")},
  };
  // The 16-byte message field of the status answer, all spaces while there is no error.
  const Bytes spaces(16, ' ');
  for (const Case& c : cases) {
    // Every case answers the echo of its two command bytes and end code 0000.
    EXPECT_EQ(Fins(c.request), Cat({c.request[0], c.request[1]}, {0x00, 0x00}));
    EXPECT_EQ(ctl().mode(), c.mode);
    // Status answer layout: echo and end code, the status and mode bytes, eight zero bytes, then
    // the 16-byte message.
    EXPECT_EQ(
        Fins({0x06, 0x01}),
        Cat(Cat(Cat({0x06, 0x01, 0x00, 0x00}, c.statusHead), {0, 0, 0, 0, 0, 0, 0, 0}), spaces));
  }

  // In the error state, the status answer carries nonzero error bytes and the message in place of
  // the spaces; command 21 01 FF FF answers 0000 and clears the state.
  ctl().setErrorState(true);
  const std::string message = "SIM FAL 001     ";
  EXPECT_EQ(Fins({0x06, 0x01}), Cat(Hex("06 01 00 00 01 02 00 00 00 40 00 00 00 01"),
                                    Bytes(message.begin(), message.end())));
  EXPECT_EQ(Fins({0x21, 0x01, 0xFF, 0xFF}), (Bytes{0x21, 0x01, 0x00, 0x00}));
  EXPECT_FALSE(ctl().errorState());
}

TEST_F(SimTest, FinsClockWriteThenReadRunsOnFromTheWrittenTime) {
  const Bytes set = Hex("24 03 15 10 30 45 05");  // Friday 2024-03-15 10:30:45
  EXPECT_EQ(Fins(Cat({0x07, 0x02}, set)), (Bytes{0x07, 0x02, 0x00, 0x00}));
  const Bytes got = Fins({0x07, 0x01});
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x07, 0x01, 0x00, 0x00}));
  // ClockSeconds turns the BCD time at each pointer into seconds; up to 3 s of drift lets the
  // clock run on between the write and the read.
  const long drift = ClockSeconds(&got[4]) - ClockSeconds(set.data());
  EXPECT_GE(drift, 0);
  EXPECT_LE(drift, 3);
  // The day-of-week byte comes back as written.
  EXPECT_EQ(got[10], 0x05);

  const std::tm tm = ctl().clock();
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are 2024 and March.
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_wday, 5);

  // Two-digit years: 70-99 are 19xx, 00-69 are 20xx; the day of week follows the date.
  EXPECT_EQ(Fins(Hex("07 02 75 12 31 23 00")), (Bytes{0x07, 0x02, 0x00, 0x00}));
  EXPECT_EQ(ctl().clock().tm_year, 75);
  // No day of week is sent, so tm_wday is worked out from the date: 31 December 1975 is a
  // Wednesday, 3.
  EXPECT_EQ(ctl().clock().tm_wday, 3);
  EXPECT_EQ(Fins(Hex("07 02 00 01 01 00 00 00")), (Bytes{0x07, 0x02, 0, 0}));
  EXPECT_EQ(ctl().clock().tm_year, 100);
  // 1 January 2000 is a Saturday, 6.
  EXPECT_EQ(ctl().clock().tm_wday, 6);
}

}  // namespace
}  // namespace simtest
