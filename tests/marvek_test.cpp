// MARVEK's err: one line per message, "LEVEL MESSAGE", to MARVEK_LOG or
// standard error.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int err(int level, const char* format, ...);

namespace {

void SetLogVariable(const std::string& path) {
#ifdef _WIN32
  _putenv_s("MARVEK_LOG", path.c_str());
#else
  setenv("MARVEK_LOG", path.c_str(), 1);
#endif
}

void ClearLogVariable() {
#ifdef _WIN32
  _putenv_s("MARVEK_LOG", "");  // an empty value removes it
#else
  unsetenv("MARVEK_LOG");
#endif
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MarvekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      dir = std::filesystem::temp_directory_path() / ("marvek-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    path = (dir / "host.log").string();
  }
  void TearDown() override {
    ClearLogVariable();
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
  err(32, "Could not find a useable WinSock DLL, rc=%d\n", 5);
  err(32, "%c %x", 'A', 0x1f);
  err(32, "%s", "");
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
  std::fflush(stderr);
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

}  // namespace
