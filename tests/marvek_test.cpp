// MARVEK's err: one line per message, "LEVEL MESSAGE", to MARVEK_LOG or
// standard error; with MARVEK_LOG_TIMES=1 the time of the call before it.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// err is called with C linkage as a level followed by a printf-style format and its arguments; the
// expectations below show each message is written as the level, one space and the formatted text.
extern "C" int err(int level, const char* format, ...);

namespace {

// The third argument of setenv overwrites any value left by an earlier case, which the loop over
// MARVEK_LOG_TIMES relies on.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void ClearVariable(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes it
#else
  unsetenv(name);
#endif
}

void SetLogVariable(const std::string& path) {
  SetVariable("MARVEK_LOG", path);
}

void ClearLogVariable() {
  ClearVariable("MARVEK_LOG");
}

// Binary mode keeps the bytes exactly as written, so the newline checks are byte-exact on every
// platform; a file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MarvekTest : public ::testing::Test {
 protected:
  // create_directory returns false when the name already exists, so the loop draws random suffixes
  // until it makes a fresh directory for this test alone.
  void SetUp() override {
    std::random_device random;
    do {
      dir = std::filesystem::temp_directory_path() / ("marvek-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    path = (dir / "host.log").string();
  }
  // Both variables are cleared so a later test never inherits this test's log target or time
  // stamping.
  void TearDown() override {
    ClearLogVariable();
    ClearVariable("MARVEK_LOG_TIMES");
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(MarvekTest, EachMessageIsOneLineAppendedToTheLogFile) {
  SetLogVariable(path);
  { std::ofstream(path, std::ios::binary) << "earlier\n"; }
  const std::string longText(3000, 'x');
  err(32, "Host %s found in HOSTS on Line:%d.", "gw1", 3);
  err(8, "BRELK> version compiled on %s at time %s", "Dec 11 2026", "10:00:00");
  // The format's own trailing newline does not produce an empty line: the expected text has only
  // one newline after rc=5.
  err(32, "Could not find a useable WinSock DLL, rc=%d\n", 5);
  err(32, "%c %x", 'A', 0x1f);
  err(32, "%s", "");
  // 3000 characters check that a long message is written whole, not cut short.
  err(32, "%s", longText.c_str());
  EXPECT_EQ(ReadAll(path),
            "earlier\n"
            "32 Host gw1 found in HOSTS on Line:3.\n"
            "8 BRELK> version compiled on Dec 11 2026 at time 10:00:00\n"
            "32 Could not find a useable WinSock DLL, rc=5\n"
            "32 A 1f\n"
            "32 \n"
            "32 " +
                longText + "\n");
}

TEST_F(MarvekTest, WithoutTheVariableLinesGoToStandardError) {
  ClearLogVariable();
  // Flushing first keeps anything already buffered for standard error out of the capture file.
  std::fflush(stderr);
  // File descriptor 2 is saved, pointed at the capture file for the two calls, then restored
  // before the file is closed and read.
  const int saved = dup(2);
  FILE* capture = std::fopen(path.c_str(), "wb");
  dup2(fileno(capture), 2);
  err(32, "Closing TCP/IP socket.");
  err(32, "Line:%d has an illegal format. Check your INT file!\n", 4);
  dup2(saved, 2);
  close(saved);
  std::fclose(capture);
  EXPECT_EQ(ReadAll(path),
            "32 Closing TCP/IP socket.\n"
            "32 Line:4 has an illegal format. Check your INT file!\n");
}

// Microseconds of the clock brelk.exe times its calls with.
int64_t SteadyUs() {
  // The count is relative to steady_clock's own epoch, so it is only comparable with other
  // readings of the same clock.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST_F(MarvekTest, LinesCarryTheTimeOfTheCallOnlyWhenAsked) {
  struct Case {
    std::optional<std::string> times;  // MARVEK_LOG_TIMES; nullopt: not set
    bool stamped;
  };
  // Only the exact value "1" turns stamping on; "0", "yes", "11" and an unset variable all give
  // plain lines.
  const Case cases[] = {
      {std::nullopt, false}, {"0", false}, {"yes", false}, {"11", false}, {"1", true},
  };
  const std::string unstamped =
      "32 Host gw1 found in HOSTS on Line:3.\n"
      "8 BRELK> version compiled on Dec 11 2026 at time 10:00:00\n"
      "32 Could not find a useable WinSock DLL, rc=5\n"
      "32 \n";
  SetLogVariable(path);
  for (const Case& c : cases) {
    const std::string label = c.times ? "MARVEK_LOG_TIMES=" + *c.times : "no MARVEK_LOG_TIMES";
    if (c.times) {
      SetVariable("MARVEK_LOG_TIMES", *c.times);
    } else {
      ClearVariable("MARVEK_LOG_TIMES");
    }
    // The log file is removed so each case checks only its own four lines.
    std::filesystem::remove(path);
    std::vector<int64_t> before;
    std::vector<int64_t> after;
    // Readings taken just before and after each call bound the stamp that call may write.
    const auto log = [&](auto... args) {
      before.push_back(SteadyUs());
      err(args...);
      after.push_back(SteadyUs());
    };
    log(32, "Host %s found in HOSTS on Line:%d.", "gw1", 3);
    log(8, "BRELK> version compiled on %s at time %s", "Dec 11 2026", "10:00:00");
    log(32, "Could not find a useable WinSock DLL, rc=%d\n", 5);
    log(32, "%s", "");
    const std::string written = ReadAll(path);
    if (!c.stamped) {
      EXPECT_EQ(written, unstamped) << label;
      continue;
    }
    // "MICROSECONDS " before each line of today's bytes, taken within the
    // call; 1 us of margin for the two sides' rounding to microseconds.
    ASSERT_FALSE(written.empty()) << label;
    EXPECT_EQ(written.back(), '\n') << label;
    std::istringstream lines(written);
    std::string rest;
    int64_t previous = 0;
    size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
      // For a line such as "1234 32 Host ..." the blank is at 4 and the stamp is 1234; the next
      // check demands that every character before the blank is a digit.
      const size_t blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos) << label << ": " << line;
      ASSERT_GT(blank, 0u) << label << ": " << line;
      ASSERT_EQ(line.find_first_not_of("0123456789"), blank) << label << ": " << line;
      const int64_t stamp = std::stoll(line.substr(0, blank));
      ASSERT_LT(i, before.size()) << label;
      EXPECT_GE(stamp, before[i] - 1) << label << ", line " << i;
      EXPECT_LE(stamp, after[i] + 1) << label << ", line " << i;
      // Stamps must never decrease from one line to the next.
      EXPECT_GE(stamp, previous) << label << ", line " << i;
      previous = stamp;
      rest += line.substr(blank + 1) + "\n";
    }
    // Exactly one line per call, and with the stamps removed the text must match the unstamped
    // output.
    EXPECT_EQ(i, before.size()) << label;
    EXPECT_EQ(rest, unstamped) << label;
  }
}

}  // namespace
