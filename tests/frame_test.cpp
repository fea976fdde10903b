// The AnyNet header bytes and the checks of an answer, on their own: no
// socket, no simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/support/fake_platform.h"
#include "tests/support/hex.h"
#include "transport/framing.h"
#include "transport/transport.h"

namespace brelk {
namespace {

using test::Hex;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The timeout byte is the timeout in tenths of a second, truncated and capped at 0xFF: 2.5 s gives
// 25 (0x19), 1 s gives 0x0A, 30 s and 25.6 s give 0xFF, and 0.05 s gives 0. The network byte is
// bits 16-23 of the area word and the node byte is the node's low byte (0x105 gives 05). The last
// two bytes are 08 00 in every case.
TEST(HeaderTest, HeaderBytesFollowTheGateAndTimeout) {
  struct Case {
    const char* text;
    int32_t areaWord;
    int32_t node;
    int32_t sec;
    int32_t usec;
    Bytes header;  // type, network, node, 0000, timeout in tenths, gateway error, length
  };
  const Case cases[] = {
      {.text = "1F001005D00100",
       .areaWord = 0x11010082,
       .node = 5,
       .sec = 2,
       .usec = 500000,
       .header = Hex("0000 01 05 0000 19 00 0800")},
      {.text = "1C002003D00100",
       .areaWord = 0x1102000A,
       .node = 3,
       .sec = 1,
       .usec = 0,
       .header = Hex("0100 02 03 0000 0A 00 0800")},
      // network 999 overlaps the octet: only bits 16-23 reach the header
      {.text = "1F999005D00100",
       .areaWord = static_cast<int32_t>(0x11000000u | (999u << 16) | 0x82),
       .node = 0x105,
       .sec = 30,
       .usec = 0,
       .header = Hex("0000 E7 05 0000 FF 00 0800")},
      {.text = "1F001005D00100",
       .areaWord = 0x00010082,
       .node = 5,
       .sec = 25,
       .usec = 600000,
       .header = Hex("0000 01 05 0000 FF 00 0800")},
      {.text = "1F001005D00100",
       .areaWord = 0x00010082,
       .node = 5,
       .sec = 0,
       .usec = 50000,
       .header = Hex("0000 01 05 0000 00 00 0800")},
  };
  for (const Case& c : cases) {
    const test::FakePlatform fake;
    const platform::Platform& p = fake.platform();
    test::Block block;
    block.block.timeoutSec = c.sec;
    block.block.timeoutUsec = c.usec;
    IoRecord io{};
    io.text = c.text;
    io.info = {c.node, c.areaWord, 100, -1, 16};
    DriverRequest request{block.get(), BRELK_SINGLE_READ, 0, {}, &io};
    const std::optional<Gate> gate = MakeGate(p, &request, Access::kSingle);
    ASSERT_TRUE(gate) << c.text;
    AnyNetFrame frame;
    // Filling with 0xEE makes any of the first ten bytes that BuildHeader leaves unwritten show up
    // as a mismatch.
    std::memset(frame.bytes, 0xEE, sizeof frame.bytes);
    BuildHeader(gate->route(), block.block, frame);
    EXPECT_EQ(Bytes(frame.bytes, frame.bytes + 10), c.header) << c.text << " " << c.sec;
  }
}

// The cases pin the order of the checks. A gateway error byte wins even over a wrong node and a
// relay code, and a wrong node is caught before the body is read. FINS main codes 1, 2 and 3 are
// comm failures, while 4, 5 and 0x81 are refusals; main codes 1, 2, 5 and 0x81 also blame the
// route. A sub code under main code 0 passes. A C-mode echo may carry bit 7 (0x10 comes back as
// 0x90), and end code 01 means run mode.
TEST(ResponseCheckTest, EachTestInItsOrder) {
  struct Case {
    const char* title;
    char series;
    uint16_t sent;
    Bytes response;  // header and body
    Result verdict;
    Lines messages;
    Blame blame = Blame::kNothing;  // what goes off scan under demote=
  };
  const Bytes h = Hex("0000 01 05 0000 0A 00 0000");
  // frame sets the node (byte 3), the gateway error (byte 7) and the low byte of the little-endian
  // body length (byte 8). Every body here is under 256 bytes.
  const auto frame = [&](Bytes body, uint8_t node = 5, uint8_t nsb = 0) {
    Bytes f = h;
    f[3] = node;
    f[7] = nsb;
    f[8] = static_cast<uint8_t>(body.size());
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  const Case cases[] = {
      {.title = "gateway error wins",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0909 8100"), 3, 0x21),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK> Error (G) from Omron NSB: Error code = 0x21"}},
      {.title = "other node, before the body",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0400"), 3),
       .verdict = Result::kRefused,
       .messages = {"BRELK> Error: Command was sent to node 5, reponse came from 3"},
       .blame = Blame::kRoute},
      {.title = "FINS main 2",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0201")),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x2, subcode = 0x1"},
       .blame = Blame::kRoute},
      {.title = "gateway: no such node",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0000"), 5, 0x02),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK> Error (G) from Omron NSB: Error code = 0x2"},
       .blame = Blame::kRoute},
      {.title = "FINS main 1",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0103")),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x1, subcode = 0x3"},
       .blame = Blame::kRoute},
      {.title = "FINS main 3: the controller's unit answered",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0301")),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x3, subcode = 0x1"}},
      {.title = "FINS main 5: routing tables",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0501")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x5, subcode = 0x1"},
       .blame = Blame::kRoute},
      {.title = "FINS main 4",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0401")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x4, subcode = 0x1"}},
      {.title = "FINS relay",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 8102 ABCD")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x81, subcode = 0x2",
                    "BRELK>Relay Error additional information: Byte1=0xab, Byte2=0xcd"},
       .blame = Blame::kRoute},
      {.title = "FINS sub code alone is fine",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 0040")),
       .verdict = Result::kDone},
      {.title = "FINS echo",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0102 0000")),
       .verdict = Result::kRefused,
       .messages = {"Error: Command sent was 0x101 but response is 0x102"}},
      {.title = "C echo with bit 7",
       .series = 'C',
       .sent = 0x10,
       .response = frame(Hex("9000")),
       .verdict = Result::kDone},
      {.title = "C wrong echo",
       .series = 'C',
       .sent = 0x10,
       .response = frame(Hex("1100")),
       .verdict = Result::kRefused,
       .messages = {"Error: Command sent was 0x10 but response is 0x11"}},
      {.title = "C run mode",
       .series = 'C',
       .sent = 0x0A,
       .response = frame(Hex("0A01")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!"}},
      {.title = "C other end code",
       .series = 'C',
       .sent = 0x0A,
       .response = frame(Hex("0A22")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error (C commands) (G): code = 0x22"}},
      {.title = "FINS body too short",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 00")),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK> Error (G): response too short, 13 bytes"}},
      {.title = "C body too short",
       .series = 'C',
       .sent = 0x0A,
       .response = frame(Hex("0A")),
       .verdict = Result::kCommFailure,
       .messages = {"BRELK> Error (G): response too short, 11 bytes"}},
      {.title = "relay bytes missing",
       .series = 'F',
       .sent = 0x0101,
       .response = frame(Hex("0101 8102")),
       .verdict = Result::kRefused,
       .messages = {"BRELK>Error (FINS commands) (G): main code = 0x81, subcode = 0x2",
                    "BRELK> Error (G): response too short, 14 bytes"},
       .blame = Blame::kRoute},
  };
  for (const Case& c : cases) {
    const test::FakePlatform fake;
    const platform::Platform& p = fake.platform();
    AnyNetFrame f;
    std::memset(f.bytes, 0, sizeof f.bytes);  // bytes past the answer must not count
    std::memcpy(f.bytes, c.response.data(), c.response.size());
    // The expected answer comes from the series (F means FINS, C means C mode), the command code
    // sent and node 5. "G" is the label printed as "(G)" in the messages.
    const Sent sent{c.series == 'F' ? FrameType::kFins : FrameType::kCMode, c.sent, 5};
    const Verdict v = CheckResponse(p, f, c.response.size(), sent, "G");
    EXPECT_EQ(v.result, c.verdict) << c.title;
    EXPECT_EQ(v.blame, c.blame) << c.title;
    EXPECT_EQ(fake.LogTexts(), c.messages) << c.title;
  }
}

}  // namespace
}  // namespace brelk

namespace brelk {
namespace {

using framing::Progress;
using framing::Scan;

// The framer fed one frame a byte at a time, then bytes behind it: at
// every length it names what is missing, the frame, or what is too much.
TEST(FramingTest, EveryPrefixOfAFrameAndWhatFollows) {
  // ScanFrame asks for the rest of the 10-byte header first, then for the rest of the announced
  // size. It reports the whole frame at exactly that size and counts the excess bytes past it.
  // AnnouncedSize is 0 until ten bytes are present, then 10 plus the little-endian length in bytes
  // 8-9: 06 00 gives 16 and 00 01 gives 266.
  struct Case {
    const char* title;
    const char* frame;  // hex
    size_t size;        // as announced
  };
  const Case cases[] = {
      {.title = "FINS word read answer",
       .frame = "0000 0105 0000 0a00 0600 0101 0000 1234",
       .size = 16},
      {.title = "header alone, no body", .frame = "ff00 0000 0000 0000 0000", .size = 10},
      {.title = "length field in little-endian", .frame = "0000 0105 0000 0a00 0001", .size = 266},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Bytes bytes = Hex(c.frame);
    // Padding with 0xEE completes the announced body and adds three extra bytes, so the Beyond
    // case is reached with counts 1 to 3.
    bytes.resize(c.size + 3, 0xEE);  // the body's rest, then three bytes too many
    // The loop includes zero bytes and the full padded size, so both ends of every case are
    // checked.
    for (size_t got = 0; got <= bytes.size(); ++got) {
      const Scan expected = got < 10        ? Scan{Progress::kNeedMore, 10 - got}
                            : got < c.size  ? Scan{Progress::kNeedMore, c.size - got}
                            : got == c.size ? Scan{Progress::kWhole, c.size}
                                            : Scan{Progress::kBeyond, got - c.size};
      EXPECT_EQ(framing::ScanFrame(bytes.data(), got), expected) << got;
      EXPECT_EQ(framing::AnnouncedSize(bytes.data(), got), got < 10 ? 0 : c.size) << got;
    }
  }
}

}  // namespace
}  // namespace brelk
