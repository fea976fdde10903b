// One driver instance as the tool hosts it, and the driver's log as the
// tool serves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brelk/brelk.h"
#include "tools/brelk/loader.h"

#ifndef _WIN32
// The driver's log function; this program defines and exports it. (On
// Windows marvek.dll serves it, and the tool reads its file.)
extern "C" int err(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif

namespace brelk::tool {

// Where the INT file is and the socket timeout.
struct StartOptions {
  std::string dir;
  int32_t intNumber = 0;
  int32_t timeout = 100;  // hundredths of a second
};

// A private block from GetKelInfo, cold-started; EndKel when it goes.
class Session {
 public:
  explicit Session(KelMainFn kelMain) : kelMain_(kelMain) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // The ColdStart result, or nullopt when DIR cannot be entered (said on
  // standard error).
  std::optional<int32_t> Start(const StartOptions& options);
  int32_t Call(int32_t code, void* payload);
  const DriverPrivate& block() const {
    return *reinterpret_cast<const DriverPrivate*>(storage_.data());
  }
  // ColdStart answered 1: no INT file.
  bool intFileMissing() const { return coldStart_ == BRELK_REFUSED; }

 private:
  KelMainFn kelMain_;
  std::vector<unsigned char> storage_;  // the host allocates what the driver asks for
  bool started_ = false;
  int32_t coldStart_ = BRELK_OK;
};

// A request without a private block (GetKelInfo).
int32_t CallDriver(KelMainFn kelMain, int32_t code, void* payload, DriverPrivate* block = nullptr,
                   int32_t fileNumber = 0);

// In quiet mode the log lines are held back; ReleaseLog shows them when the
// command failed and drops them otherwise.
void SetQuiet(bool quiet);
void ReleaseLog(bool failed);

// The driver's messages logged while it lives, without level and line end;
// the innermost capture takes them.
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string>& messages() const { return messages_; }
  // When the driver logged each message.
  const std::vector<Clock::time_point>& times() const { return times_; }
  void Add(std::string message, Clock::time_point at) {
    messages_.push_back(std::move(message));
    times_.push_back(at);
  }

 private:
  std::vector<std::string> messages_;
  std::vector<Clock::time_point> times_;
  LogCapture* previous_;
};

}  // namespace brelk::tool
