// Every line the driver logs in a demo-like run and in a short fault soak
// must be one the reference explains: matched by exactly one message of the
// table, at that message's level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/plant.h"
#include "reference/explain.h"

namespace brelk::reference {
namespace {

using test::LogLine;

// The message a logged line is, or a test failure saying why not.
const Message* Explained(const LogLine& line) {
  const std::vector<LineMatch> found = MatchLine(line.text);
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " messages match the logged line \"" << line.text << "\"";
    return nullptr;
  }
  EXPECT_EQ(found[0].message->entry.level, line.level) << line.text;
  EXPECT_EQ(&Identify(line.text), found[0].message) << line.text;
  std::FILE* sink = std::tmpfile();
  EXPECT_EQ(Explain("  [" + std::to_string(line.level) + "] " + line.text, sink), 0) << line.text;
  std::fclose(sink);
  return found[0].message;
}

// tools/demo.sh's sequence against an in-process plant: start, writes of
// every kind in both series, reads of every kind, a C-mode write refused in
// RUN mode, STOP, the write again, stop.
class DemoRun : public ::testing::Test, public test::Plant {
 protected:
  // A 32-bit gate takes its value as two words, low word first.
  int32_t Write(const std::string& gate, std::vector<uint16_t> values, int32_t gateType = 0) {
    const bool dword = gateType == BRELK_GATE_DWORD;
    const bool block = !dword && values.size() > 1;
    const auto count = static_cast<int32_t>(dword ? 1 : values.size());
    AddressInfo info{};
    if (ParseGate(gate.c_str(), &info, gateType, count, block) != 0) return -1;
    std::vector<uint8_t> data(std::max<size_t>(4, 2 * values.size()), 0);
    if (dword) {
      const uint32_t v = values[0] | static_cast<uint32_t>(values[1]) << 16;
      for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(v >> (8 * i));
    } else {
      for (size_t i = 0; i < values.size(); ++i) {
        const size_t at = block ? 2 * i : 2;
        data[at] = static_cast<uint8_t>(values[i]);
        data[at + 1] = static_cast<uint8_t>(values[i] >> 8);
      }
    }
    IoRecord io = Io(gate.c_str(), info, data.data(), gateType, count);
    return Call(block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, io);
  }

  int32_t Read(const std::string& gate, int32_t gateType = 0, int32_t count = 1,
               bool block = false) {
    AddressInfo info{};
    if (ParseGate(gate.c_str(), &info, gateType, count, block) != 0) return -1;
    std::vector<uint8_t> data(64, 0);
    IoRecord io = Io(gate.c_str(), info, data.data(), gateType, count);
    return Call(block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, io);
  }
};

TEST_F(DemoRun, EveryLineIsExplained) {
  AddGateway("127.0.21.2", {{.network = 1, .node = 5}}, "SYSMAC SLK");
  AddGateway("127.0.21.3", {{.network = 2, .node = 9}}, "SYSMAC SNT");
  // Cold-started here rather than by the plant, which drops the start's lines.
  fake.WriteFile("BRELK.INT", "A = 127.0.21.2\nB = 127.0.21.3\nAF001005!PLC_TIME=18\n");
  ColdStartParams params{};
  params.timeout = 100;
  ASSERT_EQ(Call(BRELK_COLD_START, &params), 0);

  EXPECT_EQ(Write("AF001005D00100", {4660}), 0);
  EXPECT_EQ(Write("AF001005D00200", {11, 22, 33, 44}), 0);
  EXPECT_EQ(Write("AF001005D0030003", {1}, BRELK_GATE_BIT), 0);
  EXPECT_EQ(Write("AF001005D00400", {0x5678, 0x1234}, BRELK_GATE_DWORD), 0);
  EXPECT_EQ(Write("AF001005!TIME_SYNC", {0}), 0);
  EXPECT_EQ(Write("AF001005!RUN", {2}), 0);
  EXPECT_EQ(Write("BC002009D00100", {43981}), 0);
  EXPECT_EQ(Write("BC002009H00010", {1, 2}), 0);
  EXPECT_EQ(Write("BC002009!TIME_SYNC", {0}), 0);
  EXPECT_EQ(Write("BC002009!RUN", {4}), 0);

  EXPECT_EQ(Read("AF001005D00100"), 0);
  EXPECT_EQ(Read("AF001005D0030003", BRELK_GATE_BIT), 0);
  EXPECT_EQ(Read("AF001005D00400", BRELK_GATE_DWORD), 0);
  EXPECT_EQ(Read("AF001005!PLC_TIME", BRELK_GATE_TEXT, 32), 0);
  EXPECT_EQ(Read("AF001005!PLC_STATUS", 0, 4, true), 0);
  EXPECT_EQ(Read("BC002009D00100"), 0);
  EXPECT_EQ(Read("BC002009!PLC_TIME", BRELK_GATE_TEXT, 32), 0);
  EXPECT_EQ(Read("BC002009!PLC_STATUS", 0, 4, true), 0);
  EXPECT_EQ(Read("AF001005D00200", 0, 4, true), 0);
  EXPECT_EQ(Read("BC002009H00010", 0, 2, true), 0);

  EXPECT_EQ(Write("BC002009D00100", {1}), 1);  // refused: the controller runs
  EXPECT_EQ(Write("BC002009!STOP", {0}), 0);
  EXPECT_EQ(Write("BC002009D00100", {1}), 0);

  // A few set-up mistakes an engineer makes on the way.
  EXPECT_EQ(Read("AF001005D100"), -1);
  EXPECT_EQ(Read("BC002009E00100"), -1);
  EXPECT_EQ(Read("AF001005!run"), -1);

  ASSERT_EQ(Call(BRELK_END_KEL, nullptr), 0);

  std::set<std::string_view> seen;
  for (const LogLine& line : fake.log) {
    if (const Message* m = Explained(line)) seen.insert(m->entry.name);
  }
  // The run went where the demo goes: started, connected both gateways, was refused in RUN mode.
  for (const msg::Entry& e :
       {Logged(msg::kVersion), Logged(msg::kIntFileFound), Logged(msg::kNetworkOfHost),
        Logged(msg::kConnected), Logged(msg::kCRunMode), Logged(msg::kGateTooShort),
        Logged(msg::kClosingSocket)}) {
    EXPECT_TRUE(seen.count(e.name))
        << "the demo-like run never logged " << e.name << " (\"" << e.text << "\")";
  }
}

// The lines of `soak --log FILE`, "LEVEL TEXT" each; CTest runs the soak
// first and names the file.
TEST(SoakRun, EveryLineIsExplained) {
  const char* path = std::getenv("BRELK_SOAK_LOG");
  if (path == nullptr) GTEST_SKIP() << "BRELK_SOAK_LOG names no soak log";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string text;
  size_t lines = 0;
  std::set<CodeKind> codes;
  while (std::getline(in, text)) {
    const size_t blank = text.find(' ');
    ASSERT_NE(blank, std::string::npos) << text;
    const LogLine line{std::atoi(text.substr(0, blank).c_str()), text.substr(blank + 1)};
    if (const Message* m = Explained(line)) codes.insert(m->code.kind);
    ++lines;
  }
  EXPECT_GT(lines, 0u) << path << " holds no line";
  // The soak's faults reach every kind of code the reference explains.
  for (CodeKind kind : {CodeKind::kNsb, CodeKind::kFins, CodeKind::kCMode}) {
    EXPECT_TRUE(codes.count(kind))
        << "no line of " << path << " carried a code of kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace brelk::reference
