// The INT file loader, the station keys and the clock locations.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "tests/support/fake_platform.h"

namespace brelk {
namespace {

using test::Block;

class ConfigTest : public ::testing::Test {
 protected:
  // Load wraps LoadIntFile in a cold-start request on the fixture's block with the given file
  // number and no payload, and turns kDone into 0 and any other result into 1, the same codes the
  // tests compare against.
  int32_t Load(int32_t number = 0) {
    DriverRequest request{block.get(), BRELK_COLD_START, number, {}, nullptr};
    return LoadIntFile(p, &request) == Result::kDone ? 0 : 1;
  }
  // Members are built in the order they are declared, so fake must come before p, which refers to
  // the platform inside it.
  test::FakePlatform fake{test::Sockets::kFake};
  const platform::Platform& p = fake.platform();
  Block block;
};

// Digits map to 0-9 and capitals to 10-35. Every other byte gives -1: lower case, blank, NUL, a
// byte above 0x7F, and each neighbour of the two ranges ('/', ':', '@', '[').
TEST(KeyToIndexTest, MapsDigitsAndCapitalsOnly) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},   {'A', 10},   {'Z', 35}, {'a', -1},
                                        {'z', -1}, {' ', -1},  {'/', -1},   {':', -1}, {'@', -1},
                                        {'[', -1}, {'\0', -1}, {'\xC4', -1}};
  // The key is streamed as an int because several of these keys cannot be printed.
  for (const auto& [key, index] : cases) EXPECT_EQ(KeyToIndex(key), index) << int(key);
}

struct NodeExpect {
  int index;
  const char* host;
  const char* address;
};
struct ClockExpect {
  const char* name;
  int32_t arWord;
};
// One INT file text and all that loading it must leave behind: the log lines, the filled node
// slots and the clock slots in file order.
struct LoadCase {
  const char* title;
  std::string file;
  std::vector<std::string> messages;  // after "BRELK.INT Int File Found."
  std::vector<NodeExpect> nodes;      // every other node stays undefined
  std::vector<ClockExpect> clocks;
};

// The text must match the loader's last log line character for character. Only node lines count as
// legal: clock lines add to lines but not to legal.
std::string Summary(int legal, int lines) {
  return std::to_string(legal) + " legal lines were read successfuly out of " +
         std::to_string(lines) + " lines in INT file.";
}

TEST_F(ConfigTest, LinesAreJudgedAsTheLoaderDoes) {
  // 49 and 31 are the longest host and gate names accepted; 50 and 32 are refused with their own
  // message.
  const std::string longHost(50, 'h');
  const std::string host49(49, 'h');
  const std::string longName(32, 'g');
  const std::string name31(31, 'g');
  // Slots follow KeyToIndex: 'B' is 11 and 'X' is 10 + 23 = 33. Words after the host and a CR are
  // dropped. A clock name keeps its trailing blank, and "-7 x" gives -7. "=5" stores an empty
  // name. Both "name=abc" and "A =" are illegal because no number follows '='.
  const LoadCase cases[] = {
      {.title = "empty file", .file = "", .messages = {Summary(0, 0)}},
      {.title = "blank line",
       .file = "\n",
       .messages = {"Line:1 has an illegal format. Check your INT file!", Summary(0, 1)}},
      {.title = "blank before key",
       .file = " A = gw1\n",
       .messages = {"Line:1 has an illegal format. Check your INT file!", Summary(0, 1)}},
      {.title = "lower-case key",
       .file = "a = 127.0.0.1\n",
       .messages = {"Illegal Key:a found on Line:1!", Summary(0, 1)}},
      {.title = "extra words and CRLF",
       .file = "A = 127.0.0.9 spare\r\nB=127.0.0.10\r\n",
       .messages = {"Host 127.0.0.9 found in HOSTS on Line:1.",
                    "Host 127.0.0.10 found in HOSTS on Line:2.", Summary(2, 2)},
       .nodes = {{10, "127.0.0.9", "127.0.0.9"}, {11, "127.0.0.10", "127.0.0.10"}}},
      {.title = "unknown host",
       .file = "C = no-such-host.invalid\n",
       .messages = {"Host no-such-host.invalid not found on Line:1. Check your HOSTS file !",
                    Summary(0, 1)}},
      {.title = "later line for a key wins, both count",
       .file = "B = 127.0.0.1\nB = 127.0.0.2\n",
       .messages = {"Host 127.0.0.1 found in HOSTS on Line:1.",
                    "Host 127.0.0.2 found in HOSTS on Line:2.", Summary(2, 2)},
       .nodes = {{11, "127.0.0.2", "127.0.0.2"}}},
      {.title = "clock lines are logged, not counted",
       .file = "1F001005!PLC_TIME=100\r\n1C001005!PLC_TIME = -7 x\n=5\n",
       .messages = {"Gate: 1F001005!PLC_TIME, Clock location AR 100",
                    "Gate: 1C001005!PLC_TIME , Clock location AR -7", "Gate: , Clock location AR 5",
                    Summary(0, 3)},
       .clocks = {{"1F001005!PLC_TIME", 100}, {"1C001005!PLC_TIME ", -7}, {"", 5}}},
      {.title = "a one-character name is a node line",
       .file = "X = 18\n",
       .messages = {"Host 18 found in HOSTS on Line:1.", Summary(1, 1)},
       .nodes = {{33, "18", "0.0.0.18"}}},
      {.title = "equals without a number",
       .file = "name=abc\nA =\n",
       .messages = {"Line:1 has an illegal format. Check your INT file!",
                    "Line:2 has an illegal format. Check your INT file!", Summary(0, 2)}},
      {.title = "host name of 49 fits, 50 is refused",
       .file = "D = " + host49 + "\nE = " + longHost + "\n",
       .messages = {"Host " + host49 + " not found on Line:1. Check your HOSTS file !",
                    "Host name on Line:2 is too long. Check your INT file!", Summary(0, 2)}},
      {.title = "gate name of 31 fits, 32 is refused",
       .file = name31 + "=1\n" + longName + "=2\n",
       .messages = {"Gate: " + name31 + ", Clock location AR 1",
                    "Gate name on Line:2 is too long. Check your INT file!", Summary(0, 2)},
       .clocks = {{name31.c_str(), 1}}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case starts from an empty log and file set and a zeroed block, so nothing loaded by the
    // previous case is seen.
    fake.Clear();
    Block fresh;
    block = fresh;
    fake.WriteFile("BRELK.INT", c.file);
    ASSERT_EQ(Load(), 0);
    // Every case that finds the file logs this line first, then its own lines.
    std::vector<std::string> expected = {"BRELK.INT Int File Found."};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(fake.LogTexts(), expected);
    for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
      const NodeEntry& node = block.block.nodes[i];
      const NodeExpect* want = nullptr;
      // The whole list is scanned for each slot, so a later entry for the same index would win.
      for (const NodeExpect& n : c.nodes) want = n.index == i ? &n : want;
      // Any slot not named by the case must stay unloaded, with a null hostName.
      if (want == nullptr) {
        EXPECT_EQ(node.hostName, nullptr) << i;
        continue;
      }
      ASSERT_NE(node.hostName, nullptr) << i;
      EXPECT_STREQ(node.hostName, want->host);
      EXPECT_EQ(node.ipAddress, inet_addr(want->address));
      // The stored key is the character of its slot, so slot 11 holds 'B'.
      EXPECT_EQ(node.key, i < 10 ? '0' + i : 'A' + i - 10);
      // A node straight from the file has no socket, is neither connected nor failed, and has
      // networkType -1.
      EXPECT_EQ(node.socket, 0);
      EXPECT_EQ(node.connected, 0);
      EXPECT_EQ(node.failed, 0);
      EXPECT_EQ(node.networkType, -1);
    }
    // Clock lines fill the slots from 0 in file order; each unused slot keeps an empty name.
    for (size_t i = 0; i < BRELK_CLOCK_COUNT; ++i) {
      const ClockLocation& clock = block.block.clocks[i];
      if (i < c.clocks.size()) {
        EXPECT_STREQ(clock.gateName, c.clocks[i].name);
        EXPECT_EQ(clock.arWord, c.clocks[i].arWord);
      } else {
        EXPECT_EQ(clock.gateName[0], '\0') << i;
      }
    }
    // This frees the host names the loader stored before the block is reset for the next case.
    ReleaseNodes(platform::System(), block.block);
  }
}

TEST_F(ConfigTest, LongLinesAreReadInPiecesOf255) {
  // 300 characters: the first piece is a node line, the rest is a line of its own.
  const std::string line = "A = 127.0.0.1" + std::string(300 - 13, ' ') + "\n";
  fake.WriteFile("BRELK.INT", line);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(fake.LogTexts(),
            (std::vector<std::string>{
                "BRELK.INT Int File Found.", "Host 127.0.0.1 found in HOSTS on Line:1.",
                "Line:2 has an illegal format. Check your INT file!", Summary(1, 2)}));
  ReleaseNodes(platform::System(), block.block);
}

TEST_F(ConfigTest, FiftyClockLocationsFitTheFiftyFirstIsRefused) {
  std::string file;
  for (int i = 0; i < 51; ++i) file += "G" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  fake.WriteFile("BRELK.INT", file);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(fake.log[50].text, "Gate: G49, Clock location AR 49");
  EXPECT_EQ(fake.log[51].text, "Too many clock locations on Line:51. Check your INT file!");
  EXPECT_EQ(FindClockLocation(block.block, "G49"), 49);
  EXPECT_EQ(FindClockLocation(block.block, "G50"), 18);
}

// Even an empty file resets all clock slots that were filled with 'x' to an empty name and arWord
// 0, while node fields such as networkType stay as they were.
TEST_F(ConfigTest, LoadClearsOldClockLocationsAndLeavesNodesAlone) {
  std::memset(block.block.clocks, 'x', sizeof block.block.clocks);
  block.block.nodes[3].networkType = 7;
  fake.WriteFile("BRELK.INT", "");
  ASSERT_EQ(Load(), 0);
  for (const ClockLocation& clock : block.block.clocks) {
    EXPECT_EQ(clock.gateName[0], '\0');
    EXPECT_EQ(clock.arWord, 0);
  }
  EXPECT_EQ(block.block.nodes[3].networkType, 7);
}

// Only an exact name matches, and the first of two equal names wins (100, not 200). A missing last
// character or an extra blank gives 18, and the empty name from "=9" matches only "".
TEST_F(ConfigTest, FindClockLocationTakesTheEarliestExactName) {
  fake.WriteFile("BRELK.INT", "1F001005!PLC_TIME=100\n1F001005!PLC_TIME=200\n=9\n");
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(FindClockLocation(block.block, "1F001005!PLC_TIME"), 100);
  EXPECT_EQ(FindClockLocation(block.block, "1F001005!PLC_TIM"), 18);
  EXPECT_EQ(FindClockLocation(block.block, "1F001005!PLC_TIME "), 18);
  EXPECT_EQ(FindClockLocation(block.block, ""), 9);  // the empty name of "=9" matches only ""
}

// Windows finds a file whatever the case of its name.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// The order tried is BRELK plus two digits, then BRELK plus the plain number, then BRELK.INT, and
// the first that is a file wins. For 12 both numbered forms are "BRELK12.INT"; 0 tries
// "BRELK00.INT" first. A folder with one of these names is passed over, and when nothing is found
// the call returns 1 and logs a single line.
TEST_F(ConfigTest, FileNamesAreTriedInOrder) {
  struct Case {
    int32_t number;
    std::vector<std::string> present;
    const char* found;                      // nullptr: none
    std::vector<std::string> folders = {};  // names taken by folders, which are no INT file
  };
  const Case cases[] = {
      {.number = 7, .present = {"BRELK07.INT", "BRELK7.INT", "BRELK.INT"}, .found = "BRELK07.INT"},
      {.number = 7, .present = {"BRELK7.INT", "BRELK.INT"}, .found = "BRELK7.INT"},
      {.number = 7, .present = {"BRELK.INT"}, .found = "BRELK.INT"},
      {.number = 12, .present = {"BRELK12.INT", "BRELK.INT"}, .found = "BRELK12.INT"},
      {.number = 0, .present = {"BRELK00.INT", "BRELK0.INT"}, .found = "BRELK00.INT"},
      {.number = 7,
       .present = {"brelk07.int"},
       .found = kNamesIgnoreCase ? "BRELK07.INT" : nullptr},
      {.number = 7, .found = nullptr},
      {.number = 7,
       .present = {"BRELK.INT"},
       .found = "BRELK.INT",
       .folders = {"BRELK07.INT", "BRELK7.INT"}},
      {.number = 7, .found = nullptr, .folders = {"BRELK.INT"}},
  };
  for (const Case& c : cases) {
    fake.Clear();
    for (const std::string& name : c.present) fake.WriteFile(name, "");
    for (const std::string& name : c.folders) {
      // fake.dir is where the fake platform looks for the INT file names.
      std::filesystem::create_directory(fake.dir / name);
    }
    Block fresh;
    block = fresh;
    const int32_t rc = Load(c.number);
    if (c.found == nullptr) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(fake.LogTexts(),
                std::vector<std::string>{"Int File not found!. Check again your INT file name!"});
    } else {
      EXPECT_EQ(rc, 0);
      // Only the first log line is checked here: it names the file that was opened.
      EXPECT_EQ(fake.log.at(0).text, std::string(c.found) + " Int File Found.");
    }
  }
}

TEST_F(ConfigTest, NumberTooLongForTheNameFallsBackToTheBaseName) {
  fake.WriteFile("BRELK.INT", "");
  // Both numbered forms of 1234567 are 16 characters long, so each logs the too-long line before
  // BRELK.INT is tried.
  ASSERT_EQ(Load(1234567), 0);  // BRELK1234567.INT has 16 characters
  EXPECT_EQ(fake.LogTexts(),
            (std::vector<std::string>{"Int File name for number 1234567 is too long!",
                                      "Int File name for number 1234567 is too long!",
                                      "BRELK.INT Int File Found.", Summary(0, 0)}));
  fake.Clear();
  fake.WriteFile("BRELK123456.INT", "");
  // "BRELK123456.INT" is 5 + 6 + 4 = 15 characters, which is still accepted.
  ASSERT_EQ(Load(123456), 0);  // 15 characters fit
  EXPECT_EQ(fake.log.at(0).text, "BRELK123456.INT Int File Found.");
}

}  // namespace
}  // namespace brelk
