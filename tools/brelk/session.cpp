#include "tools/brelk/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
bool gQuiet = false;
std::vector<std::string> gHeld;  // lines kept back in quiet mode
brelk::tool::LogCapture* gCapture = nullptr;
}  // namespace

// Every driver message shows here as "  [LEVEL] text".
extern "C" __attribute__((visibility("default"))) int err(int level, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (gCapture != nullptr) gCapture->Add(text);
  std::string line = "  [" + std::to_string(level) + "] " + text;
  if (gQuiet) {
    gHeld.push_back(std::move(line));
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 0;
}

namespace brelk::tool {

int32_t CallDriver(KelMainFn kelMain, int32_t code, void* payload, DriverPrivate* block,
                   int32_t fileNumber) {
  DriverRequest request{};
  request.privateBlock = block;
  request.code = code;
  request.fileNumber = fileNumber;
  request.payload = payload;
  return kelMain(&request);
}

Session::~Session() {
  if (started_) Call(BRELK_END_KEL, nullptr);
}

std::optional<int32_t> Session::Start(const StartOptions& options) {
  DriverInfo info{};
  CallDriver(kelMain_, BRELK_GET_KEL_INFO, &info);
  storage_.assign(static_cast<size_t>(info.privateSize), 0);
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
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

LogCapture::LogCapture() {
  gCapture = this;
}
LogCapture::~LogCapture() {
  gCapture = nullptr;
}

}  // namespace brelk::tool
