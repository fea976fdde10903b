// Dispatch, driver description, cold start and shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "host/host.h"
#include "tests/support/fake_platform.h"

extern "C" int err(int level, const char* format, ...);

namespace brelk {
namespace {

using test::Block;

class HostTest : public ::testing::Test {
 protected:
  test::FakePlatform fake{test::Sockets::kFake};
  const platform::Platform& p = fake.platform();
};

// Each listed code has no handler: the list includes -1 and INT32_MIN so that sign handling in the
// dispatch cannot pick one. Every code must answer 2 and write neither payload nor block.
TEST_F(HostTest, CodesWithoutHandlerAnswer2AndTouchNothing) {
  for (int32_t code : {0, 8, 9, 12, 13, 15, 16, 17, 100, -1, INT32_MIN}) {
    unsigned char payload[64];
    // The payload and the block get different sentinel fills, so any byte Dispatch writes shows up
    // as a changed value.
    std::memset(payload, 0xAB, sizeof payload);
    Block block;
    std::memset(block.get(), 0xCD, sizeof(DriverPrivate));
    DriverRequest request{block.get(), code, 7, {}, payload};
    EXPECT_EQ(Dispatch(p, &request), 2) << code;
    for (unsigned char b : payload) ASSERT_EQ(b, 0xAB) << code;
    const auto* raw = reinterpret_cast<const unsigned char*>(block.get());
    for (size_t i = 0; i < sizeof(DriverPrivate); ++i) ASSERT_EQ(raw[i], 0xCD) << code;
    EXPECT_EQ(request.code, code);
  }
  // Checked once after the whole loop: no code in the list logs anything.
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(HostTest, NullRequestAnswers2) {
  EXPECT_EQ(Dispatch(p, nullptr), 2);
}

TEST_F(HostTest, GetKelInfoWritesItsFieldsOnly) {
  // The raw buffer is filled with 0xFF and only copied into a DriverInfo afterwards, so bytes the
  // handler must leave alone can still be seen.
  unsigned char raw[sizeof(DriverInfo)];
  std::memset(raw, 0xFF, sizeof raw);
  DriverRequest request{nullptr, BRELK_GET_KEL_INFO, 0, {}, raw};
  ASSERT_EQ(Dispatch(p, &request), 0);
  DriverInfo info;
  std::memcpy(&info, raw, sizeof info);
  EXPECT_EQ(info.infoA, 70);
  EXPECT_STREQ(info.driverName, "Omron AnyNet TCP/IP");
  EXPECT_EQ(info.privateSize, static_cast<int32_t>(sizeof(DriverPrivate)));
  // The size is pinned for each pointer width, so any layout change to DriverPrivate fails here as
  // well as in the line above.
  EXPECT_EQ(info.privateSize, BRELK_PTR_BITS == 32 ? 2636 : 2780);
  EXPECT_EQ(info.infoB, 1);
  EXPECT_EQ(info.infoC, 0);
  EXPECT_EQ(info.infoD, 3);
  // Bytes from unused16 up to infoD must keep their 0xFF: GET_KEL_INFO writes its named fields
  // only.
  for (size_t i = offsetof(DriverInfo, unused16); i < offsetof(DriverInfo, infoD); ++i)
    EXPECT_EQ(raw[i], 0xFF) << i;
  // On 64-bit builds, bytes 4 to 7 are padding, and they must stay untouched too.
  if (BRELK_PTR_BITS == 64) {
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(raw[i], 0xFF) << "padding " << i;
  }
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(HostTest, BannerIsTheBoxByteForByte) {
  const std::string rule(55, '\xC4');
  const std::string bits = BRELK_PTR_BITS == 32 ? "(32 bit driver)" : "(64 bit driver)";
  const std::string expected = "\r\n\xDA" + rule + "\xBF        \r\n" +
                               "\xB3  BRELK:  Omron AnyNet TCP/IP driver   " + bits +
                               " \xB3        \r\n" + "\xC0" + rule + "\xD9        \r\n";
  // The size is asserted first, so a mistake in the expected string itself is reported before
  // kBanner is compared with it.
  ASSERT_EQ(expected.size(), 203u);
  EXPECT_EQ(std::string(kBanner), expected);
  DriverInfo info{};
  DriverRequest request{nullptr, BRELK_GET_KEL_INFO, 0, {}, &info};
  ASSERT_EQ(Dispatch(p, &request), 0);
  // GET_KEL_INFO also copies the banner into info.banner, byte for byte.
  EXPECT_EQ(std::string(info.banner), expected);
}

TEST_F(HostTest, GetKelInfoWithoutPayloadAnswers2) {
  DriverRequest request{nullptr, BRELK_GET_KEL_INFO, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &request), 2);
}

// The block is filled with 0x5A, and every byte must survive: warm start neither writes the block
// nor logs.
TEST_F(HostTest, WarmStartChangesNothing) {
  Block block;
  std::memset(block.get(), 0x5A, sizeof(DriverPrivate));
  DriverRequest request{block.get(), BRELK_WARM_START, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &request), 0);
  const auto* raw = reinterpret_cast<const unsigned char*>(block.get());
  for (size_t i = 0; i < sizeof(DriverPrivate); ++i) ASSERT_EQ(raw[i], 0x5A);
  EXPECT_TRUE(fake.log.empty());
}

// ---- cold start

int32_t ColdStartWith(const platform::Platform& p, DriverPrivate* block, int32_t timeout,
                      int32_t file = 0) {
  // Params are zeroed so that only the timeout differs between calls; the third request field
  // (file) is passed through and defaults to 0.
  ColdStartParams params{};
  params.timeout = timeout;
  DriverRequest request{block, BRELK_COLD_START, file, {}, &params};
  return Dispatch(p, &request);
}

std::string VersionLine() {
  return std::string("BRELK> version compiled on ") + __DATE__ + " at time ";
}

TEST_F(HostTest, TimeoutIsSplitIntoSecondsAndMicroseconds) {
  struct Case {
    int32_t timeout, sec, usec;
    const char* logged;
  };
  // The timeout is in hundredths of a second: 250 gives 2 s and 500000 us, and 5 gives 50000 us.
  // Zero is replaced by 1 s, although the log still shows the 0/0 split. -150 splits into -1 and
  // -500000 because the division truncates.
  const Case cases[] = {
      {.timeout = 0, .sec = 1, .usec = 0, .logged = "0 Sec and 0 Micro's"},
      {.timeout = 5, .sec = 0, .usec = 50000, .logged = "0 Sec and 50000 Micro's"},
      {.timeout = 99, .sec = 0, .usec = 990000, .logged = "0 Sec and 990000 Micro's"},
      {.timeout = 250, .sec = 2, .usec = 500000, .logged = "2 Sec and 500000 Micro's"},
      {.timeout = -150, .sec = -1, .usec = -500000, .logged = "-1 Sec and -500000 Micro's"},
  };
  for (const Case& c : cases) {
    test::FakePlatform fresh{test::Sockets::kFake};
    // An empty INT file is enough for cold start to answer 0, whereas a missing one answers 1, as
    // the next test shows.
    fresh.WriteFile("BRELK.INT", "");
    Block block;
    EXPECT_EQ(ColdStartWith(fresh.platform(), block.get(), c.timeout), 0) << c.timeout;
    EXPECT_EQ(block.block.timeoutSec, c.sec) << c.timeout;
    EXPECT_EQ(block.block.timeoutUsec, c.usec) << c.timeout;
    EXPECT_EQ(fresh.log.back().text,
              std::string("Timeout used for the TCP/IP Sockect is: ") + c.logged);
  }
}

// Without an INT file, cold start answers 1 but still logs three lines in order and still stores
// the timeout.
TEST_F(HostTest, MissingIntFileLogsInOrderAndAnswers1) {
  Block block;
  EXPECT_EQ(ColdStartWith(p, block.get(), 250), 1);
  ASSERT_EQ(fake.log.size(), 3u);
  EXPECT_EQ(fake.log[0].level, 8);
  EXPECT_EQ(fake.log[0].text.rfind(VersionLine(), 0), 0u) << fake.log[0].text;
  // The version line ends with the eight characters of hh:mm:ss, so only its length is checked
  // beyond the prefix.
  EXPECT_EQ(fake.log[0].text.size(), VersionLine().size() + 8);  // hh:mm:ss
  EXPECT_EQ(fake.log[1],
            (test::LogLine{32, "Int File not found!. Check again your INT file name!"}));
  EXPECT_EQ(
      fake.log[2],
      (test::LogLine{32, "Timeout used for the TCP/IP Sockect is: 2 Sec and 500000 Micro's"}));
  EXPECT_EQ(block.block.timeoutSec, 2);
}

// A nonzero startup rc, or rc 0 with any of these versions, answers 2 after the version line.
// Nothing is loaded: node 10 keeps no host and the timeout stays 0.
TEST_F(HostTest, SocketStartupFailuresAnswer2BeforeLoading) {
  struct Case {
    int rc;
    uint16_t version;
    const char* message;
  };
  constexpr const char* kTooOld = "Could not find the required WinSock DLL ver 2.0 and higher\n";
  const Case cases[] = {
      {.rc = 10091,
       .version = 0x0101,
       .message = "Could not find a useable WinSock DLL, rc=10091\n"},
      {.rc = 0, .version = 0x0001, .message = kTooOld},  // 1.0
      {.rc = 0, .version = 0x0102, .message = kTooOld},  // 2.1
      {.rc = 0, .version = 0x0202, .message = kTooOld},
  };
  for (const Case& c : cases) {
    test::FakePlatform fresh{test::Sockets::kFake};
    fresh.WriteFile("BRELK.INT", "A = 127.0.0.1\n");
    fresh.startupRc = c.rc;
    fresh.startupVersion = c.version;
    Block block;
    EXPECT_EQ(ColdStartWith(fresh.platform(), block.get(), 100), 2);
    ASSERT_EQ(fresh.log.size(), 2u);
    EXPECT_EQ(fresh.log[1], (test::LogLine{32, c.message}));
    // Keys map to slots as digits first and then letters: '0' to 0, 'A' to 10, 'C' to 12 and 'Z'
    // to 35.
    EXPECT_EQ(block.block.nodes[10].hostName, nullptr);
    EXPECT_EQ(block.block.timeoutSec, 0);
  }
}

// Sockets close by node index, not by the order they were set. Node 0's socket 70 goes before node
// 35's socket 71, each with shutdown, a close and one log line.
TEST_F(HostTest, EndKelClosesOpenSocketsInIndexOrder) {
  fake.WriteFile("BRELK.INT", "0 = 127.0.0.1\nZ = 127.0.0.1\n");
  Block block;
  ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};

  fake.log.clear();
  EXPECT_EQ(Dispatch(p, &end), 0);
  // END_KEL with no open sockets logs nothing and closes nothing.
  EXPECT_TRUE(fake.log.empty());  // nothing open
  EXPECT_TRUE(fake.closes.empty());

  ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  // As the transport records the sockets it creates.
  SetNodeSocket(block.block.nodes[35], 71);
  block.block.nodes[35].connected = 1;
  SetNodeSocket(block.block.nodes[0], 70);
  fake.log.clear();
  EXPECT_EQ(Dispatch(p, &end), 0);
  EXPECT_EQ(fake.LogTexts(),
            (std::vector<std::string>{"Closing TCP/IP socket.", "Closing TCP/IP socket."}));
  EXPECT_EQ(fake.closes, (std::vector<int>{70, 71}));
  EXPECT_EQ(fake.shutdowns, (std::vector<int>{70, 71}));
  // After END_KEL every node is cleared, hostName included.
  for (const NodeEntry& node : block.block.nodes) {
    EXPECT_EQ(node.socket, 0);
    EXPECT_EQ(node.connected, 0);
    EXPECT_EQ(node.hostName, nullptr);
  }
}

// A second cold start first closes socket 33 of node 10, then loads only the new file. A's slot
// goes empty and B's host is replaced.
TEST_F(HostTest, SecondColdStartClosesWhatIsOpenAndForgetsOldNodes) {
  fake.WriteFile("BRELK.INT", "A = 127.0.0.1\nB = 127.0.0.2\n");
  Block block;
  ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  SetNodeSocket(block.block.nodes[10], 33);
  fake.WriteFile("BRELK.INT", "B = 127.0.0.3\n");
  fake.log.clear();
  ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  EXPECT_EQ(fake.closes, std::vector<int>{33});
  // log[0] is the version line, so the close line comes second.
  EXPECT_EQ(fake.log[1].text, "Closing TCP/IP socket.");
  EXPECT_EQ(block.block.nodes[10].hostName, nullptr);
  ASSERT_NE(block.block.nodes[11].hostName, nullptr);
  EXPECT_STREQ(block.block.nodes[11].hostName, "127.0.0.3");
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
}

// The all-0x41 fill makes every field nonzero garbage. Cold start must neither close those values
// as sockets nor free them as host names.
TEST_F(HostTest, ColdStartOnAnUnzeroedBlockClosesAndFreesNothingOfTheHosts) {
  fake.WriteFile("BRELK.INT", "C = 127.0.0.1\n");
  Block block;
  // 'A': node 10's key matches its slot, its hostName is garbage.
  std::memset(block.get(), 0x41, sizeof(DriverPrivate));
  ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  EXPECT_TRUE(fake.closes.empty());
  EXPECT_STREQ(block.block.nodes[12].hostName, "127.0.0.1");
  EXPECT_EQ(block.block.nodes[13].hostName, nullptr);
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
}

// Run under valgrind or LeakSanitizer, this is where a leak would show.
TEST_F(HostTest, ThousandColdStartsKeepOnlyOneLoad) {
  // A appears twice and the later line wins. After 1000 reloads only one load's allocations may
  // remain.
  fake.WriteFile("BRELK.INT", "A = 127.0.0.1\nA = 127.0.0.2\nB = localhost\n");
  Block block;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ColdStartWith(p, block.get(), 100), 0);
  EXPECT_STREQ(block.block.nodes[10].hostName, "127.0.0.2");
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
}

// Cold start is refused (2) without a block or without params, while END_KEL without a block still
// answers 0.
TEST_F(HostTest, StartAndStopWithoutBlockAreRefused) {
  ColdStartParams params{};
  DriverRequest start{nullptr, BRELK_COLD_START, 0, {}, &params};
  EXPECT_EQ(Dispatch(p, &start), 2);
  Block block;
  DriverRequest noParams{block.get(), BRELK_COLD_START, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &noParams), 2);
  DriverRequest end{nullptr, BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
}

// ---- the host's log

void SetLogFile(const std::string& path) {
#ifdef _WIN32
  // On Windows, _putenv_s with an empty value removes the variable; elsewhere an empty path unsets
  // it and any other path overwrites it.
  _putenv_s("MARVEK_LOG", path.c_str());  // an empty value removes it
#else
  if (path.empty()) {
    unsetenv("MARVEK_LOG");
  } else {
    setenv("MARVEK_LOG", path.c_str(), 1);
  }
#endif
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The file is read in binary mode, so line endings and any NUL byte are compared exactly.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The real table's log formats the message and hands it to err: MARVEK
// writes the very bytes err writes from the message's own arguments.
TEST(HostLogTest, MessagesReachErrAsItWritesThem) {
  // The FakePlatform is used here only for its folder.
  const test::FakePlatform files;  // a folder for the two logs
  const platform::Platform& real = platform::System();
  const std::string hostName(1500, 'h');  // the message outgrows a stack buffer
  // Each writer runs once with MARVEK_LOG at driver.log (driver side) and once at err.log (err).
  // The variable is then unset and the two files compared. The non-empty check keeps two missing
  // files from passing as equal.
  const auto both = [&](const char* title, auto... write) {
    SCOPED_TRACE(title);
    // Old files are removed so that each case compares only what it wrote itself.
    std::filesystem::remove(files.dir / "driver.log");
    std::filesystem::remove(files.dir / "err.log");
    SetLogFile((files.dir / "driver.log").string());
    (write(true), ...);
    SetLogFile((files.dir / "err.log").string());
    (write(false), ...);
    SetLogFile("");
    const std::string written = ReadAll(files.dir / "driver.log");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, ReadAll(files.dir / "err.log"));
  };
  both("arguments", [&](bool driver) {
    return driver ? real.log(32, "Host %s found in HOSTS on Line:%d.", "gw1", 3)
                  : err(32, "Host %s found in HOSTS on Line:%d.", "gw1", 3);
  });
  both("a %c of 0", [&](bool driver) {
    // A %c of 0 puts a NUL byte in the output, which the binary read keeps.
    return driver ? real.log(32, "Illegal Key:%c found on Line:%d!", 0, 7)
                  : err(32, "Illegal Key:%c found on Line:%d!", 0, 7);
  });
  both("a long message", [&](bool driver) {
    return driver ? real.log(32, "Host %s not found on Line:%d.", hostName.c_str(), 9)
                  : err(32, "Host %s not found on Line:%d.", hostName.c_str(), 9);
  });
  both("nothing, and a text with a % of its own", [&](bool driver) {
    // "100% %d" is passed as an argument, not as the format, so its percent signs must come out
    // literally on both paths.
    return driver ? real.log(8, "%s", "") + real.log(32, "%s", "100% %d")
                  : err(8, "%s", "") + err(32, "%s", "100% %d");
  });
}

}  // namespace
}  // namespace brelk
