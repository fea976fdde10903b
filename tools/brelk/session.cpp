#include "tools/brelk/session.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
bool gQuiet = false;
std::vector<std::string> gHeld;  // lines kept back in quiet mode
brelk::tool::LogCapture* gCapture = nullptr;

using Clock = brelk::tool::LogCapture::Clock;

// Every driver message shows here as "  [LEVEL] text"; `at` is when it was
// logged.
void Deliver(int level, std::string text, Clock::time_point at) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (gCapture != nullptr) gCapture->Add(text, at);
  std::string line = "  [" + std::to_string(level) + "] " + text;
  if (gQuiet) {
    gHeld.push_back(std::move(line));
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

#ifdef _WIN32
// The driver imports err from marvek.dll by name, so this program cannot
// serve it: marvek.dll writes to a file of ours, read back after every call.
// Its lines carry their time ("MICROSECONDS LEVEL MESSAGE", MARVEK_LOG_TIMES),
// on the clock of steady_clock, so no thread has to watch the file while the
// driver works.
struct DriverLog {
  std::string path;
  long offset = 0;
  DriverLog() {
    char folder[MAX_PATH];
    char file[MAX_PATH];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "brk", 0, file) == 0) {
      return;
    }
    path = file;
    SetEnvironmentVariableA("MARVEK_LOG", file);
    SetEnvironmentVariableA("MARVEK_LOG_TIMES", "1");
  }
  ~DriverLog() {
    if (!path.empty()) DeleteFileA(path.c_str());
  }
  void Drain() {
    std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (in == nullptr) return;
    std::string text;
    if (std::fseek(in, offset, SEEK_SET) == 0) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    }
    std::fclose(in);
    // Only whole lines: a line still being written waits for the next call.
    size_t taken = 0;
    for (size_t end; (end = text.find('\n', taken)) != std::string::npos; taken = end + 1) {
      TakeLine(text.substr(taken, end - taken));
    }
    offset += static_cast<long>(taken);
  }
  static void TakeLine(const std::string& line) {
    char* rest = nullptr;
    const long long first = std::strtoll(line.c_str(), &rest, 10);
    char* text = nullptr;
    const long second = std::strtol(rest, &text, 10);
    Clock::time_point at;
    long level = 0;
    if (text != rest && *rest == ' ') {
      at = Clock::time_point(
          std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(first)));
      level = second;
    } else {
      // A marvek.dll that writes no stamps: the time the line was read.
      at = Clock::now();
      level = static_cast<long>(first);
      text = rest;
    }
    Deliver(static_cast<int>(level), *text == ' ' ? text + 1 : text, at);
  }
};
DriverLog gDriverLog;
#endif
}  // namespace

#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) int err(int level, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Deliver(level, message, Clock::now());
  return 0;
}
#endif

namespace brelk::tool {

int32_t CallDriver(KelMainFn kelMain, int32_t code, void* payload, DriverPrivate* block,
                   int32_t fileNumber) {
  DriverRequest request{};
  request.privateBlock = block;
  request.code = code;
  request.fileNumber = fileNumber;
  request.payload = payload;
  const int32_t result = kelMain(&request);
#ifdef _WIN32
  gDriverLog.Drain();
#endif
  return result;
}

Session::~Session() {
  if (started_) Call(BRELK_END_KEL, nullptr);
}

std::optional<int32_t> Session::Start(const StartOptions& options) {
  DriverInfo info{};
  CallDriver(kelMain_, BRELK_GET_KEL_INFO, &info);
  storage_.assign(static_cast<size_t>(info.privateSize), 0);
#ifdef _WIN32
  const int entered = options.dir.empty() ? 0 : _chdir(options.dir.c_str());
#else
  const int entered = options.dir.empty() ? 0 : chdir(options.dir.c_str());
#endif
  if (entered != 0) {
    std::fprintf(stderr, "brelk: cannot enter %s: %s\n", options.dir.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  ColdStartParams params{};
  params.timeout = options.timeout;
  auto* block = reinterpret_cast<DriverPrivate*>(storage_.data());
  coldStart_ = CallDriver(kelMain_, BRELK_COLD_START, &params, block, options.intNumber);
  // The INT file may be missing; sockets that could not start need no EndKel.
  started_ = coldStart_ != BRELK_COMM_FAILURE;
  return coldStart_;
}

int32_t Session::Call(int32_t code, void* payload) {
  // The driver keeps its state in the block the host hands it.
  auto* block = reinterpret_cast<DriverPrivate*>(storage_.data());
  return CallDriver(kelMain_, code, payload, block);
}

void SetQuiet(bool quiet) {
  gQuiet = quiet;
}

void ReleaseLog(bool failed) {
  if (failed) {
    for (const std::string& line : gHeld) std::fprintf(stderr, "%s\n", line.c_str());
  }
  gHeld.clear();
}

LogCapture::LogCapture() : previous_(gCapture) {
  gCapture = this;
}
LogCapture::~LogCapture() {
  gCapture = previous_;
}

}  // namespace brelk::tool
