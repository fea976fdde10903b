#include "tools/brelk/session.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#else
#include <unistd.h>
#endif

namespace {
bool gQuiet = false;
std::vector<std::string> gHeld;  // lines kept back in quiet mode
brelk::tool::LogCapture* gCapture = nullptr;

// Every driver message shows here as "  [LEVEL] text".
void Deliver(int level, std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (gCapture != nullptr) gCapture->Add(text);
  std::string line = "  [" + std::to_string(level) + "] " + text;
  if (gQuiet) {
    gHeld.push_back(std::move(line));
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

#ifdef _WIN32
// The driver imports err from marvek.dll by name, so this program cannot
// serve it: marvek.dll writes to a file of ours ("LEVEL MESSAGE" lines),
// read back after every call.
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
  }
  ~DriverLog() {
    if (!path.empty()) DeleteFileA(path.c_str());
  }
  void Drain() {
    std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (in == nullptr) return;
    std::fseek(in, offset, SEEK_SET);
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
      char* text = nullptr;
      const long level = std::strtol(line, &text, 10);
      Deliver(static_cast<int>(level), *text == ' ' ? text + 1 : text);
    }
    offset = std::ftell(in);
    std::fclose(in);
  }
};
DriverLog gDriverLog;
std::mutex gDrainMutex;
bool gLive = false;

void DrainLog() {
  const std::lock_guard<std::mutex> lock(gDrainMutex);
  gDriverLog.Drain();
}

// The file is read while the call runs, so each line is taken (and timed)
// within about a millisecond of the driver writing it.
int32_t CallWatchingLog(brelk::tool::KelMainFn kelMain, DriverRequest* request) {
  std::atomic<bool> done{false};
  std::thread watcher([&done] {
    while (!done.load()) {
      DrainLog();
      Sleep(1);
    }
  });
  const int32_t result = kelMain(request);
  done.store(true);
  watcher.join();
  return result;
}
#endif
}  // namespace

#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) int err(int level, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Deliver(level, message);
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
#ifdef _WIN32
  const int32_t result = gLive ? CallWatchingLog(kelMain, &request) : kelMain(&request);
  DrainLog();
#else
  const int32_t result = kelMain(&request);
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

void SetLiveLog(bool live) {
#ifdef _WIN32
  gLive = live;
#else
  (void)live;  // err is called as the driver logs
#endif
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
