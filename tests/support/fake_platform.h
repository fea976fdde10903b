// A fake platform for tests: the real one, with the host's log captured
// and start-up, files, local time and, where asked, the monotonic clock
// under the test's control. Each fake is an object holding its own state;
// its table's context points at it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brelk/brelk.h"
#include "platform/platform.h"
#include "tests/support/printers.h"
#include "tests/support/test_clock.h"

namespace brelk::test {

struct LogLine {
  int level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// Sockets of the system, or handles that are not real: shutdown and close
// are then only recorded.
enum class Sockets : uint8_t { kReal, kFake };

// The driver's monotonic clock: the system's, or the fake's TestClock. On
// the test's clock the waits stay real; one that runs out moves the clock
// on to where the driver put its end, an answer takes a microsecond, and
// nothing else moves it but the test.
enum class Clock : uint8_t { kSystem, kTest };

// What the fake functions read and write.
struct FakeState {
  std::vector<LogLine> log;
  int startupRc = 0;
  uint16_t startupVersion = 0x0101;
  std::filesystem::path dir;    // INT files are opened here: a folder of the fake's own
  std::optional<std::tm> time;  // local time, else the real one
  std::vector<int> shutdowns;   // sockets shut down
  std::vector<int> closes;      // sockets closed
  int socketsCreated = 0;
  bool failSocketCreate = false;
  // Connects go to this port instead of the one asked for (the gateway
  // port needs root); the ports asked for are kept.
  uint16_t connectPort = 0;
  std::vector<uint16_t> portsAsked;
  std::function<void()> beforeSend;  // called before each send, where set
  TestClock clock;                   // the driver's, with Clock::kTest
};

class FakePlatform : public FakeState {
 public:
  explicit FakePlatform(Sockets sockets = Sockets::kReal, Clock driverClock = Clock::kSystem);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  const platform::Platform& platform() const { return table_; }

  // Back to the state of a new fake, its folder emptied; the clock runs on.
  void Clear();
  // Texts of the captured log lines, in order.
  std::vector<std::string> LogTexts() const;
  // Writes `text` into dir / name.
  void WriteFile(const std::string& name, const std::string& text) const;

 private:
  platform::Platform table_;
};

// A zeroed private block of this build's size.
struct Block {
  Block();
  DriverPrivate* get() { return &block; }
  DriverPrivate block;
};

// A broken-down local time with its day of the week, for any year (a
// 32-bit time_t cannot reach past 2038).
std::tm Date(int year, int month, int day, int hour, int minute, int second);

}  // namespace brelk::test
