// brelk.dll end to end, loaded as a Windows host loads it, against the Linux
// simulator on loopback (wine.sh e2e starts it on e2e.conf):
//   e2e_test DLL_FOLDER [GoogleTest options]
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brelk/brelk.h"

namespace {

using Lines = std::vector<std::string>;
using KelMainFunction = int32_t(BRELK_CALL*)(DriverRequest*);

// Absolute folder set once by main before any test runs; LoadDriver appends the DLL names to it,
// and SetUp quotes it when the driver cannot be found.
std::string gDllFolder;

// The gateways of e2e.conf; nothing listens on 127.0.0.6.
constexpr char kIntFile[] =
    "A = 127.0.0.2\n"  // Sysmac Link, FINS controller 1:5
    "B = 127.0.0.3\n"  // Sysmac Net, C-mode controller 2:9
    "C = 127.0.0.4\n"  // never answers the network-type query
    "D = 127.0.0.5\n"  // closes the connection instead of answering
    "E = 127.0.0.6\n";

// Returns null if either library fails to load or KelMain is not exported. Nothing here frees the
// modules, so the returned pointer stays valid for every test in the process.
KelMainFunction LoadDriver() {
  // marvek.dll first, from the same folder: brelk.dll imports err from it.
  const std::string marvek = gDllFolder + "\\marvek.dll";
  const std::string driver = gDllFolder + "\\brelk.dll";
  if (LoadLibraryA(marvek.c_str()) == nullptr) return nullptr;
  HMODULE module = LoadLibraryA(driver.c_str());
  if (module == nullptr) return nullptr;
  // The cast goes through void* because GetProcAddress returns the generic FARPROC type, not the
  // driver's entry signature.
  return reinterpret_cast<KelMainFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "KelMain")));
}

class E2eTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before the first SetUp. A null result does not fail here; each
  // SetUp turns it into a failure of its own test.
  static void SetUpTestSuite() { kelMain = LoadDriver(); }

  // The order matters: BRELK.INT, MARVEK_LOG and the current folder must all be in place before
  // BRELK_COLD_START, because the cold start reads the INT file from the current folder and writes
  // the log lines the first test checks.
  void SetUp() override {
    ASSERT_NE(kelMain, nullptr) << "brelk.dll or KelMain not found in " << gDllFolder;
    std::random_device random;
    // create_directory returns false when the name already exists, so a clash with a leftover
    // folder just draws another random number.
    do {
      dir = std::filesystem::temp_directory_path() / ("brelk-e2e-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    std::ofstream(dir / "BRELK.INT", std::ios::binary) << kIntFile;
    logPath = (dir / "marvek.log").string();
    // The driver's log goes into this test's own folder; Log() and ClearLog() work on the same
    // path.
    SetEnvironmentVariableA("MARVEK_LOG", logPath.c_str());
    ASSERT_TRUE(SetCurrentDirectoryA(dir.string().c_str()));

    // This request is sent before the block exists, so Call passes a null block pointer; the
    // driver reports privateSize, and the test allocates that many zeroed bytes.
    DriverInfo info{};
    ASSERT_EQ(Call(BRELK_GET_KEL_INFO, &info), 0);
    block.assign(static_cast<size_t>(info.privateSize), 0);
    ColdStartParams params{};
    params.timeout = 50;  // half a second per wait
    ASSERT_EQ(Call(BRELK_COLD_START, &params), 0) << Joined(Log());
  }

  void TearDown() override {
    // An empty block means SetUp stopped before allocating it, so END_KEL is skipped. It is still
    // sent when the cold start itself failed.
    if (!block.empty()) Call(BRELK_END_KEL, nullptr);
    // The test leaves its folder first, because Windows will not remove a folder that a process
    // has as its current directory.
    SetCurrentDirectoryA(std::filesystem::temp_directory_path().string().c_str());
    SetEnvironmentVariableA("MARVEK_LOG", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  int32_t Call(int32_t code, void* payload) {
    // The block pointer stays null until SetUp sizes the vector. Positional initialisation: block,
    // request code, two members left zeroed, then the payload.
    DriverRequest request{block.empty() ? nullptr : Block(), code, 0, {}, payload};
    return kelMain(&request);
  }

  DriverPrivate* Block() { return reinterpret_cast<DriverPrivate*>(block.data()); }
  // Gateway letters map onto nodes from index 10: 'A' is nodes[10] and 'E' is nodes[14].
  NodeEntry& Node(char key) { return Block()->nodes[10 + (key - 'A')]; }

  // The parser must match the later request (block or single), because IoRecord carries the
  // AddressInfo it fills. A parse failure is only an EXPECT, so the caller still goes on with
  // whatever info the record holds.
  AddressInfo Parse(const char* gate, int32_t gateType, int32_t count, bool blockGate) {
    ParseRecord record{};
    record.text = gate;
    record.gateType = gateType;
    record.count = count;
    EXPECT_EQ(Call(blockGate ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER, &record),
              0)
        << gate;
    return record.info;
  }

  // One request on `gate`: the host's buffer is the words in `words`.
  int32_t Io(int32_t code, const char* gate, std::vector<uint16_t>& words, int32_t gateType = 0,
             int32_t count = 1) {
    // Only the two block codes count as blocks; single reads and writes, bit ones included, use
    // the single parser.
    const bool blockGate = code == BRELK_BLOCK_READ || code == BRELK_BLOCK_WRITE;
    IoRecord io{};
    io.text = gate;
    io.info = Parse(gate, gateType, count, blockGate);
    io.gateType = gateType;
    io.count = count;
    // The driver works through this pointer, so words must outlive the call and be long enough.
    // Single requests here pass two entries, and block requests pass count entries.
    io.data = words.data();
    return Call(code, &io);
  }

  // A single 16-bit value: word 1 of the host's buffer.
  int32_t WriteWord(const char* gate, uint16_t value, int32_t gateType = 0) {
    std::vector<uint16_t> words = {0, value};
    return Io(BRELK_SINGLE_WRITE, gate, words, gateType);
  }
  int32_t ReadWord(const char* gate, uint16_t* value, int32_t gateType = 0) {
    // The 0xEEEE pattern makes a read that stores nothing show up as that value rather than a
    // plausible zero.
    std::vector<uint16_t> words = {0xEEEE, 0xEEEE};
    const int32_t rc = Io(BRELK_SINGLE_READ, gate, words, gateType);
    *value = words[1];
    return rc;
  }

  // The driver's log lines so far, without their level.
  Lines Log() const {
    // Only the text up to the first blank is dropped; a line with no blank is kept whole, and any
    // later blanks stay.
    std::ifstream in(logPath, std::ios::binary);
    Lines lines;
    for (std::string line; std::getline(in, line);) {
      const size_t blank = line.find(' ');
      lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return lines;
  }
  void ClearLog() { std::ofstream(logPath, std::ios::binary | std::ios::trunc); }

  static std::string Joined(const Lines& lines) {
    std::ostringstream out;
    for (const std::string& line : lines) out << "\n  " << line;
    return out.str();
  }
  // This is whole-line equality, not a substring search: the expected text must match a log line
  // exactly once its level is gone.
  static bool Has(const Lines& lines, const std::string& text) {
    for (const std::string& line : lines) {
      if (line == text) return true;
    }
    return false;
  }

  static KelMainFunction kelMain;
  std::filesystem::path dir;
  std::string logPath;
  std::vector<unsigned char> block;
};

KelMainFunction E2eTest::kelMain = nullptr;

TEST_F(E2eTest, StartsWindowsSocketsAndDescribesThisBuild) {
  const Lines log = Log();
  EXPECT_TRUE(Has(log, "BRELK.INT Int File Found.")) << Joined(log);
  EXPECT_TRUE(Has(log, "5 legal lines were read successfuly out of 5 lines in INT file."))
      << Joined(log);
  EXPECT_EQ(Node('C').ipAddress, htonl(0x7F000004u));

  DriverInfo info{};
  ASSERT_EQ(Call(BRELK_GET_KEL_INFO, &info), 0);
  // The test's own pointer width matches the loaded DLL's, because a process can only load DLLs of
  // its own width.
  const bool bits32 = sizeof(void*) == 4;
  EXPECT_EQ(info.privateSize, bits32 ? 2636 : 2780);
  EXPECT_NE(std::strstr(info.banner, bits32 ? "(32 bit driver)" : "(64 bit driver)"), nullptr);
  EXPECT_STREQ(info.driverName, "Omron AnyNet TCP/IP");
}

TEST_F(E2eTest, FinsWordsBlocksAndBits) {
  EXPECT_EQ(WriteWord("AF001005D00100", 4660), 0) << Joined(Log());
  uint16_t value = 0;
  EXPECT_EQ(ReadWord("AF001005D00100", &value), 0) << Joined(Log());
  EXPECT_EQ(value, 4660);

  std::vector<uint16_t> written = {11, 22, 33, 44};
  EXPECT_EQ(Io(BRELK_BLOCK_WRITE, "AF001005D00200", written, 0, 4), 0);
  std::vector<uint16_t> read(4, 0xEEEE);
  EXPECT_EQ(Io(BRELK_BLOCK_READ, "AF001005D00200", read, 0, 4), 0);
  EXPECT_EQ(read, written);

  EXPECT_EQ(WriteWord("AF001005D0030003", 1, BRELK_GATE_BIT), 0);
  EXPECT_EQ(ReadWord("AF001005D0030003", &value, BRELK_GATE_BIT), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(ReadWord("AF001005D00300", &value), 0);
  // Writing 1 to bit 3 of the word at 300 and then reading the whole word gives 1 << 3, that is 8.
  EXPECT_EQ(value, 8);

  // The network-type query was asked once, on the first connection.
  EXPECT_EQ(Node('A').networkType, 0);
  EXPECT_TRUE(Has(Log(), "BRELK>Network of host 127.0.0.2 is SYSMAC SLK")) << Joined(Log());
}

TEST_F(E2eTest, CModeWordsAndBlocks) {
  EXPECT_EQ(WriteWord("BC002009D00100", 43981), 0) << Joined(Log());
  uint16_t value = 0;
  EXPECT_EQ(ReadWord("BC002009D00100", &value), 0) << Joined(Log());
  EXPECT_EQ(value, 43981);

  std::vector<uint16_t> written = {1, 2};
  EXPECT_EQ(Io(BRELK_BLOCK_WRITE, "BC002009H00010", written, 0, 2), 0);
  std::vector<uint16_t> read(2, 0xEEEE);
  EXPECT_EQ(Io(BRELK_BLOCK_READ, "BC002009H00010", read, 0, 2), 0);
  EXPECT_EQ(read, written);

  EXPECT_EQ(Node('B').networkType, 1);
  EXPECT_TRUE(Has(Log(), "BRELK>Network of host 127.0.0.3 is SYSMAC SNT")) << Joined(Log());
}

TEST_F(E2eTest, SilentGatewayFailsAfterThreeRetries) {
  ClearLog();
  uint16_t value = 0;
  // A failed read returns 2 here, while a failed write to gateway E returns 1.
  EXPECT_EQ(ReadWord("CF001005D00100", &value), 2);
  const Lines log = Log();
  Lines retries;
  for (const std::string& line : log) {
    // rfind(text, 0) == 0 is a prefix test: it only accepts a match starting at position 0.
    if (line.rfind("Trying to connect to socket. Retry:", 0) == 0) retries.push_back(line);
  }
  EXPECT_EQ(retries,
            (Lines{"Trying to connect to socket. Retry:1.", "Trying to connect to socket. Retry:2.",
                   "Trying to connect to socket. Retry:3."}))
      << Joined(log);
  EXPECT_EQ(Node('C').failed, 1);
}

TEST_F(E2eTest, RefusedConnectionGivesTheWindowsNumber) {
  ClearLog();
  uint16_t value = 0;
  EXPECT_EQ(ReadWord("EF001005D00100", &value), 2);
  // WSAECONNREFUSED: on Linux the same message says 111.
  EXPECT_TRUE(Has(Log(), "Socket was not connected, iRC=10061")) << Joined(Log());
  EXPECT_EQ(WriteWord("EF001005D00100", 1), 1);
}

TEST_F(E2eTest, ClosedConnectionFailsTheRequestAndIsReopened) {
  ClearLog();
  uint16_t value = 0;
  EXPECT_EQ(ReadWord("DF001005D00100", &value), 2);
  Lines log = Log();
  size_t failures = 0;
  // The bool from the prefix test adds as 0 or 1.
  for (const std::string& line : log) failures += line.rfind("BRELK> recv() failed!", 0) == 0;
  EXPECT_EQ(failures, 1u) << Joined(log);
  EXPECT_EQ(Node('D').failed, 1);

  ClearLog();
  // The node is marked failed by the first request, so this one closes the old socket and connects
  // again, as the log shows. The gateway still closes without answering, so the request fails
  // again.
  EXPECT_EQ(ReadWord("DF001005D00100", &value), 2);
  log = Log();
  EXPECT_TRUE(Has(log, "Closing TCP/IP socket.")) << Joined(log);
  EXPECT_TRUE(Has(log, "socket connected succesfully.")) << Joined(log);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest removes the options it recognises, leaving only the program name and the DLL
  // folder.
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_test DLL_FOLDER [GoogleTest options]\n");
    return 2;
  }
  // Absolute, with its drive: the tests change the current folder.
  char folder[MAX_PATH];
  // When the buffer is too small, GetFullPathNameA returns the size it needs, NUL included, so
  // length >= sizeof folder means the path did not fit; 0 means it failed.
  const DWORD length = GetFullPathNameA(argv[1], sizeof folder, folder, nullptr);
  if (length == 0 || length >= sizeof folder) return 2;
  gDllFolder = folder;
  return RUN_ALL_TESTS();
}
