/*
 * Puts a test-controlled platform table in front of the real one. The table starts as a copy of
 * the real platform, and selected entries are replaced by functions that record what the driver
 * asked for (log lines, ports, created sockets, shutdowns, closes) or bend the answer (startup
 * result, failed socket creation, redirected port, a hook before each send, a fixed local time),
 * then forward to the real platform with the real context. Text files open from a temporary folder
 * owned by the fake, which is removed with it. With the test clock, the driver reads time from
 * TestClock, and timed-out waits and receives move that clock forward. Clear resets the recorded
 * state but keeps the folder and the clock.
 */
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

using platform::SocketCondition;
using platform::WaitFor;

// The real platform, behind each fake function; it takes no context.
const platform::Platform& Real() {
  return platform::System();
}

FakePlatform& Of(void* context) {
  return *static_cast<FakePlatform*>(context);
}

// Texts longer than the 4095 characters the buffer holds are cut off by vsnprintf; every line is
// kept with its level.
int CaptureLog(void* context, int level, const char* format, std::va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  Of(context).log.push_back({level, text});
  return 0;
}

// The version the driver asks for is ignored: it gets the configured version and result.
int Startup(void* context, uint16_t, uint16_t* provided) {
  *provided = Of(context).startupVersion;
  return Of(context).startupRc;
}

// The name is taken relative to the fake's own folder, so tests read files they wrote with
// WriteFile.
std::FILE* OpenText(void* context, const char* name) {
  return Real().openText(Real().context, (Of(context).dir / name).string().c_str());
}

// The fixed time runs on without a daylight-saving change.
bool LocalTime(void* context, int32_t secondsAhead, std::tm* out) {
  const std::optional<std::tm>& fixed = Of(context).time;
  if (!fixed) return Real().localTime(Real().context, secondsAhead, out);
  using namespace std::chrono;
  const std::tm& t = *fixed;
  // Working through sys_days lets the added seconds roll over the day, month and year: 23:59:50
  // with secondsAhead 20 gives 00:00:10 of the next day.
  const sys_days day = year{t.tm_year + 1900} / (t.tm_mon + 1) / t.tm_mday;
  const sys_seconds then =
      day + hours{t.tm_hour} + minutes{t.tm_min} + seconds{t.tm_sec + secondsAhead};
  const sys_days thenDay = floor<days>(then);
  const year_month_day date{thenDay};
  const hh_mm_ss time{then - thenDay};
  *out = Date(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
              static_cast<int>(static_cast<unsigned>(date.day())),
              static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
              static_cast<int>(time.seconds().count()));
  return true;
}

int SocketCreate(void* context) {
  FakePlatform& fake = Of(context);
  // The attempt is counted before the failure switch, so refused creations are counted too.
  ++fake.socketsCreated;
  if (fake.failSocketCreate) return -1;
  return Real().socketCreate(Real().context);
}

int Connect(void* context, int socket, uint32_t address, uint16_t port) {
  FakePlatform& fake = Of(context);
  // The asked port is recorded, and a nonzero connectPort sends the connection elsewhere in its
  // place.
  fake.portsAsked.push_back(port);
  return Real().connect(Real().context, socket, address,
                        fake.connectPort != 0 ? fake.connectPort : port);
}

long Send(void* context, int socket, const void* data, size_t size) {
  const std::function<void()>& before = Of(context).beforeSend;
  if (before) before();
  return Real().send(Real().context, socket, data, size);
}

int RecordShutdown(void* context, int socket) {
  Of(context).shutdowns.push_back(socket);
  return Real().shutdown(Real().context, socket);
}

int RecordClose(void* context, int socket) {
  Of(context).closes.push_back(socket);
  return Real().close(Real().context, socket);
}

// Fake sockets: only recorded, nothing reaches the system.
int FakeShutdown(void* context, int socket) {
  Of(context).shutdowns.push_back(socket);
  return 0;
}

int FakeClose(void* context, int socket) {
  Of(context).closes.push_back(socket);
  return 0;
}

// ---- the test's clock

int64_t ClockMs(void* context) {
  return Of(context).clock.Ms();
}

int64_t ClockUs(void* context) {
  return Of(context).clock.Us();
}

int ClockedWait(void* context, int socket, WaitFor what, int32_t sec, int32_t usec) {
  const int rc = Real().wait(Real().context, socket, what, sec, usec);
  // Only when the real wait returns 0 does the test clock move, by the full wait: sec 1, usec
  // 500000 adds 1500 ms.
  if (rc == 0) Of(context).clock.Advance(int64_t{sec} * 1000 + usec / 1000);
  return rc;
}

// The deadline on the test's clock becomes as far ahead on the system's.
long ClockedReceive(void* context, int socket, void* data, size_t size, int64_t untilMs,
                    int32_t receiveWaitMs) {
  TestClock& clock = Of(context).clock;
  const platform::Platform& system = Real();
  // The deadline on the test's clock becomes system now plus what remains on the test clock: test
  // clock 1000, untilMs 1300, system 50000 gives 50300.
  const long n =
      system.receive(system.context, socket, data, size,
                     system.monotonicMs(system.context) + untilMs - clock.Ms(), receiveWaitMs);
  const SocketCondition why =
      n < 0 ? system.classify(system.context, system.lastError(system.context))
            : SocketCondition::kOther;
  // A timeout or would-block jumps the test clock to the deadline; any other result moves it by
  // one microsecond.
  if (why == SocketCondition::kTimedOut || why == SocketCondition::kWouldBlock) {
    clock.RunOutTo(untilMs);
  } else {
    clock.AdvanceUs(1);
  }
  return n;
}

// A folder of its own under the system's temporary folder.
std::filesystem::path NewTempDir() {
  std::random_device random;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "brelk-test-%08x", static_cast<unsigned>(random()));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    // create_directory returns false when the folder already exists, so a taken name just draws
    // another.
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

}  // namespace

// Entries not replaced below stay the real platform's, with the real context.
FakePlatform::FakePlatform(Sockets sockets, Clock driverClock) : table_(Real()) {
  dir = NewTempDir();
#ifdef _WIN32
  // Name lookups need Windows Sockets started, also in tests that load an
  // INT file without a cold start.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(0x0101, &data) == 0;
  }();
  (void)started;
#endif
  table_.context = this;
  table_.vlog = &CaptureLog;
  table_.startup = &Startup;
  table_.openText = &OpenText;
  table_.localTime = &LocalTime;
  table_.socketCreate = &SocketCreate;
  table_.connect = &Connect;
  table_.send = &Send;
  // Sockets::kReal records and still shuts down and closes for real; otherwise the calls are only
  // recorded.
  table_.shutdown = sockets == Sockets::kReal ? &RecordShutdown : &FakeShutdown;
  table_.close = sockets == Sockets::kReal ? &RecordClose : &FakeClose;
  if (driverClock == Clock::kTest) {
    table_.monotonicMs = &ClockMs;
    table_.monotonicUs = &ClockUs;
    table_.wait = &ClockedWait;
    table_.receive = &ClockedReceive;
  }
}

FakePlatform::~FakePlatform() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing in the destructor.
  std::filesystem::remove_all(dir, ignored);
}

void FakePlatform::Clear() {
  const std::filesystem::path folder = dir;
  const TestClock now = clock;
  // Resets every FakeState field to its default; the folder and clock are saved first and put
  // back, and the folder is then emptied rather than replaced.
  static_cast<FakeState&>(*this) = FakeState{};
  dir = folder;
  clock = now;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
}

std::vector<std::string> FakePlatform::LogTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : log) texts.push_back(line.text);
  return texts;
}

void FakePlatform::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(dir / name, std::ios::binary) << text;
}

Block::Block() {
  std::memset(&block, 0, sizeof block);
}

// tm_isdst -1 lets mktime decide on daylight saving.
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
  // The weekday sum counts January and February as months of the previous year, which the month
  // offsets assume.
  const int y = month < 3 ? year - 1 : year;
  t.tm_wday = (y + y / 4 - y / 100 + y / 400 + kMonthOffset[month - 1] + day) % 7;
  return t;
}

}  // namespace brelk::test
