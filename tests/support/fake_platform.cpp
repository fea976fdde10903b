#include "tests/support/fake_platform.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace brelk::test {

namespace {

FakeState gState;

int CaptureLog(int level, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gState.log.push_back({level, text});
  return 0;
}

int Startup(uint16_t, uint16_t* provided) {
  *provided = gState.startupVersion;
  return gState.startupRc;
}

std::FILE* OpenText(const char* name) {
  return platform::System().openText((gState.dir / name).string().c_str());
}

// The fixed time runs on without a daylight-saving change.
bool LocalTime(int32_t secondsAhead, std::tm* out) {
  if (gState.time) {
    using namespace std::chrono;
    const std::tm& t = *gState.time;
    const sys_days day = year{t.tm_year + 1900} / (t.tm_mon + 1) / t.tm_mday;
    const sys_seconds then =
        day + hours{t.tm_hour} + minutes{t.tm_min} + seconds{t.tm_sec + secondsAhead};
    const sys_days thenDay = floor<days>(then);
    const year_month_day date{thenDay};
    const hh_mm_ss time{then - thenDay};
    *out = Date(
        static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
        static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return true;
  }
  return platform::System().localTime(secondsAhead, out);
}

int SocketCreate() {
  ++gState.socketsCreated;
  if (gState.failSocketCreate) return -1;
  return platform::System().socketCreate();
}

int Connect(int socket, uint32_t address, uint16_t port) {
  gState.portsAsked.push_back(port);
  return platform::System().connect(socket, address,
                                    gState.connectPort != 0 ? gState.connectPort : port);
}

int RecordShutdown(int socket) {
  gState.shutdowns.push_back(socket);
  return platform::System().shutdown(socket);
}

int RecordClose(int socket) {
  gState.closes.push_back(socket);
  return platform::System().close(socket);
}

int FakeShutdown(int socket) {
  gState.shutdowns.push_back(socket);
  return 0;
}

int FakeClose(int socket) {
  gState.closes.push_back(socket);
  return 0;
}

// A folder of its own under the system's temporary folder.
std::filesystem::path NewTempDir() {
  std::random_device random;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "brelk-test-%08x", static_cast<unsigned>(random()));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

}  // namespace

FakeState& State() {
  return gState;
}

void Reset() {
#ifdef _WIN32
  // Name lookups need Windows Sockets started, also in tests that load an
  // INT file without a cold start.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(0x0101, &data) == 0;
  }();
  (void)started;
#endif
  const std::filesystem::path dir = gState.dir;
  gState = FakeState{};
  gState.dir = dir;
  if (gState.dir.empty()) gState.dir = NewTempDir();
  for (const auto& entry : std::filesystem::directory_iterator(gState.dir))
    std::filesystem::remove_all(entry.path());
}

platform::Platform Fake(bool realSockets) {
  platform::Platform p = platform::System();
  p.log = &CaptureLog;
  p.startup = &Startup;
  p.openText = &OpenText;
  p.localTime = &LocalTime;
  p.socketCreate = &SocketCreate;
  p.connect = &Connect;
  p.shutdown = realSockets ? &RecordShutdown : &FakeShutdown;
  p.close = realSockets ? &RecordClose : &FakeClose;
  return p;
}

std::vector<std::string> LogTexts() {
  std::vector<std::string> texts;
  for (const LogLine& line : gState.log) texts.push_back(line.text);
  return texts;
}

Block::Block() {
  std::memset(&block, 0, sizeof block);
}

std::tm Date(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  static const int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = month < 3 ? year - 1 : year;
  t.tm_wday = (y + y / 4 - y / 100 + y / 400 + kMonthOffset[month - 1] + day) % 7;
  return t;
}

void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(gState.dir / name, std::ios::binary) << text;
}

}  // namespace brelk::test
