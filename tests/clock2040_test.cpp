// The driver in March 2040: this program brings its own wall clock (time,
// clock_gettime of CLOCK_REALTIME) that runs from 2040-03-15 10:30:45 UTC;
// the monotonic clock stays the system's. A build whose time_t has 32 bits
// cannot hold the date: its clock calls fail as glibc's own do then.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "tests/support/plant.h"

namespace {

constexpr int64_t kStart2040 = 2215420245;  // 2040-03-15 10:30:45 UTC

#ifdef __USE_TIME_BITS64
constexpr char kClockSymbol[] = "__clock_gettime64";  // glibc's 64-bit time on 32-bit targets
#else
constexpr char kClockSymbol[] = "clock_gettime";
#endif

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime SystemClock() {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, kClockSymbol));
  return real;
}

// 2040 plus what passed since the first reading.
bool WallClock2040(timespec* tp) {
  static const int64_t firstNs = [] {
    timespec ts{};
    SystemClock()(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  }();
  timespec ts{};
  SystemClock()(CLOCK_MONOTONIC, &ts);
  const int64_t ns =
      kStart2040 * 1000000000 + (int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec) - firstNs;
  const int64_t sec = ns / 1000000000;
  if (sec > std::numeric_limits<time_t>::max()) {
    errno = EOVERFLOW;
    return false;
  }
  tp->tv_sec = static_cast<time_t>(sec);
  tp->tv_nsec = static_cast<long>(ns % 1000000000);
  return true;
}

}  // namespace

// Under glibc's 64-bit time these definitions take the names the headers
// redirect to (__clock_gettime64, __time64).
extern "C" int clock_gettime(clockid_t clock, timespec* tp) noexcept {
  if (clock != CLOCK_REALTIME) return SystemClock()(clock, tp);
  return WallClock2040(tp) ? 0 : -1;
}

extern "C" time_t time(time_t* out) noexcept {
  timespec ts{};
  const time_t now = WallClock2040(&ts) ? ts.tv_sec : static_cast<time_t>(-1);
  if (out != nullptr) *out = now;
  return now;
}

namespace brelk {
namespace {

using Clock = std::chrono::steady_clock;

// The system's own clock and waits: the test clock would stand in for
// exactly what 2040 could break.
class Clock2040Test : public test::PlantTest {
 protected:
  Clock2040Test() : PlantTest(test::Clock::kSystem) {}
  void SetUp() override {
    PlantTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
    gw = &AddGateway("127.0.8.41");
    Start("1 = 127.0.8.41\n");
  }
  anynet_sim::Gateway* gw = nullptr;
};

TEST_F(Clock2040Test, TheWallClockIsPast2038) {
  EXPECT_GT(static_cast<int64_t>(std::time(nullptr)), int64_t{INT32_MAX})
      << "time_t of " << sizeof(time_t) * 8 << " bits";
}

TEST_F(Clock2040Test, TimeSyncSendsTheYear2040) {
  const AddressInfo info = Parse("1F001005!TIME_SYNC");
  uint8_t data[4] = {};
  IoRecord io = Io("1F001005!TIME_SYNC", info, data);
  ASSERT_EQ(Call(BRELK_SINGLE_WRITE, io), 0) << ::testing::PrintToString(LogTexts());
  const std::vector<uint8_t> frame = gw->requests().back();
  ASSERT_GE(frame.size(), 15u);
  // Command 07 02, then year, month, day in BCD.
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 10, frame.begin() + 15),
            (std::vector<uint8_t>{0x07, 0x02, 0x40, 0x03, 0x15}));
  EXPECT_EQ(gw->controller(1, 5).clock().tm_year, 140);
}

TEST_F(Clock2040Test, ReadOfASilentGatewayEndsOnTime) {
  gw->controller(1, 5).writeWord(0x82, 7, 77);
  ASSERT_EQ(ReadWord("1F001005D00007"), 77);
  gw->injectFault({.kind = anynet_sim::FaultKind::kNoAnswer});
  const auto start = Clock::now();
  EXPECT_FALSE(ReadWord("1F001005D00007"));
  const double took = Since(start);
  EXPECT_GE(took, 0.55);  // three timeouts of 0.2 s
  EXPECT_LT(took, 2.0);
  EXPECT_EQ(ReadWord("1F001005D00007"), 77);
}

}  // namespace
}  // namespace brelk
