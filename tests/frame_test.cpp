// The AnyNet header bytes and the checks of an answer, on their own: no
// socket, no simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/support/fake_platform.h"
#include "transport/framing.h"
#include "transport/transport.h"

namespace brelk {
namespace {

using test::LogTexts;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

TEST(HeaderTest, HeaderBytesFollowTheGateAndTimeout) {
  struct Case {
    const char* text;
    int32_t areaWord, node, sec, usec;
    Bytes header;
  };
  const Case cases[] = {
      {"1F001005D00100", 0x11010082, 5, 2, 500000, {0x00, 0x00, 0x01, 0x05, 0, 0, 25, 0, 8, 0}},
      {"1C002003D00100", 0x1102000A, 3, 1, 0, {0x01, 0x00, 0x02, 0x03, 0, 0, 10, 0, 8, 0}},
      // network 999 overlaps the octet: only bits 16-23 reach the header
      {"1F999005D00100",
       static_cast<int32_t>(0x11000000u | (999u << 16) | 0x82),
       0x105,
       30,
       0,
       {0x00, 0x00, 0xE7, 0x05, 0, 0, 255, 0, 8, 0}},
      {"1F001005D00100", 0x00010082, 5, 25, 600000, {0x00, 0x00, 0x01, 0x05, 0, 0, 255, 0, 8, 0}},
      {"1F001005D00100", 0x00010082, 5, 0, 50000, {0x00, 0x00, 0x01, 0x05, 0, 0, 0, 0, 8, 0}},
  };
  for (const Case& c : cases) {
    test::Reset();
    const platform::Platform p = test::Fake();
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
    std::memset(frame.bytes, 0xEE, sizeof frame.bytes);
    BuildHeader(gate->route(), block.block, frame);
    EXPECT_EQ(Bytes(frame.bytes, frame.bytes + 10), c.header) << c.text << " " << c.sec;
  }
}

TEST(ResponseCheckTest, EachTestInItsOrder) {
  struct Case {
    const char* title;
    char series;
    uint16_t sent;
    Bytes response;  // header and body
    Verdict verdict;
    Lines messages;
  };
  const Bytes h = {0, 0, 1, 5, 0, 0, 10, 0, 0, 0};
  const auto frame = [&](Bytes body, uint8_t node = 5, uint8_t nsb = 0) {
    Bytes f = h;
    f[3] = node;
    f[7] = nsb;
    f[8] = static_cast<uint8_t>(body.size());
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  const Case cases[] = {
      {"gateway error wins",
       'F',
       0x0101,
       frame({0x09, 0x09, 0x81, 0}, 3, 0x21),
       Verdict::kNetworkError,
       {"BRELK> Error (G) from Omron NSB: Error code = 0x21"}},
      {"other node, before the body",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x04, 0}, 3),
       Verdict::kRejected,
       {"BRELK> Error: Command was sent to node 5, reponse came from 3"}},
      {"FINS main 2",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x02, 0x01}),
       Verdict::kNetworkError,
       {"BRELK>Error (FINS commands) (G): main code = 0x2, subcode = 0x1"}},
      {"FINS main 4",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x04, 0x01}),
       Verdict::kRejected,
       {"BRELK>Error (FINS commands) (G): main code = 0x4, subcode = 0x1"}},
      {"FINS relay",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x81, 0x02, 0xAB, 0xCD}),
       Verdict::kRejected,
       {"BRELK>Error (FINS commands) (G): main code = 0x81, subcode = 0x2",
        "BRELK>Relay Error additional information: Byte1=0xab, Byte2=0xcd"}},
      {"FINS sub code alone is fine",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x00, 0x40}),
       Verdict::kGood,
       {}},
      {"FINS echo",
       'F',
       0x0101,
       frame({0x01, 0x02, 0x00, 0x00}),
       Verdict::kRejected,
       {"Error: Command sent was 0x101 but response is 0x102"}},
      {"C echo with bit 7", 'C', 0x10, frame({0x90, 0x00}), Verdict::kGood, {}},
      {"C wrong echo",
       'C',
       0x10,
       frame({0x11, 0x00}),
       Verdict::kRejected,
       {"Error: Command sent was 0x10 but response is 0x11"}},
      {"C run mode",
       'C',
       0x0A,
       frame({0x0A, 0x01}),
       Verdict::kRejected,
       {"BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!"}},
      {"C other end code",
       'C',
       0x0A,
       frame({0x0A, 0x22}),
       Verdict::kRejected,
       {"BRELK>Error (C commands) (G): code = 0x22"}},
      {"FINS body too short",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x00}),
       Verdict::kNetworkError,
       {"BRELK> Error (G): response too short, 13 bytes"}},
      {"C body too short",
       'C',
       0x0A,
       frame({0x0A}),
       Verdict::kNetworkError,
       {"BRELK> Error (G): response too short, 11 bytes"}},
      {"relay bytes missing",
       'F',
       0x0101,
       frame({0x01, 0x01, 0x81, 0x02}),
       Verdict::kRejected,
       {"BRELK>Error (FINS commands) (G): main code = 0x81, subcode = 0x2",
        "BRELK> Error (G): response too short, 14 bytes"}},
  };
  for (const Case& c : cases) {
    test::Reset();
    const platform::Platform p = test::Fake();
    AnyNetFrame f;
    std::memset(f.bytes, 0, sizeof f.bytes);  // bytes past the answer must not count
    std::memcpy(f.bytes, c.response.data(), c.response.size());
    const Sent sent{c.series == 'F' ? FrameType::kFins : FrameType::kCMode, c.sent, 5};
    EXPECT_EQ(CheckResponse(p, f, c.response.size(), sent, "G"), c.verdict) << c.title;
    EXPECT_EQ(LogTexts(), c.messages) << c.title;
  }
}

}  // namespace
}  // namespace brelk

namespace brelk {
namespace {

Bytes Hex(const char* text) {
  Bytes out;
  for (const char* at = text; *at != '\0';) {
    if (*at == ' ') {
      ++at;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(at, 2), nullptr, 16)));
    at += 2;
  }
  return out;
}

using framing::Progress;
using framing::Scan;

// The framer fed one frame a byte at a time, then bytes behind it: at
// every length it names what is missing, the frame, or what is too much.
TEST(FramingTest, EveryPrefixOfAFrameAndWhatFollows) {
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
    bytes.resize(c.size + 3, 0xEE);  // the body's rest, then three bytes too many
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
