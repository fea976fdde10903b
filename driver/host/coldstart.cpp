/*
 * ColdStart checks the request, asks for sockets version 1.1 and refuses any other, drops whatever
 * an earlier start loaded, then reloads the INT file and sets the block's socket timeout. EndKel
 * runs the same teardown without a reload.
 */
#include "base/messages.h"
#include "config/config.h"
#include "host/host.h"
#include "transport/transport.h"

namespace brelk {

namespace {
constexpr uint16_t kSocketsVersion = 0x0101;  // 1.1: major in the low byte
}  // namespace

Result ColdStart(const platform::Platform& p, DriverRequest* request) {
  DriverPrivate* block = request->privateBlock;
  const auto* params = static_cast<const ColdStartParams*>(request->payload);
  if (block == nullptr || params == nullptr) return Result::kCommFailure;

  p.log(kLogLevelVersion, msg::kVersion, __DATE__, __TIME__);

  uint16_t provided = 0;
  const int rc = p.startup(p.context, kSocketsVersion, &provided);
  if (rc != 0) {
    p.log(kLogLevel, msg::kWinsockNotStarted, rc);
    return Result::kCommFailure;
  }
  // Both bytes must be 1, so a provided 0x0201 is refused.
  if ((provided & 0xFF) != 1 || (provided >> 8) != 1) {
    p.log(kLogLevel, msg::kWinsockVersion);
    return Result::kCommFailure;
  }

  // A block that was started before: nothing of the old load survives.
  CloseAllNodes(p, *block);
  // Connections close before their records are freed, because ReleaseNodes zeroes each entry and
  // its socket with it.
  ReleaseNodes(p, *block);
  const Result loaded = LoadIntFile(p, request);

  // The timeout is set even when the load was refused; whole seconds go to timeoutSec and the
  // leftover hundredths become microseconds.
  const int32_t t = params->timeout;
  block->timeoutSec = t / kHundredthsPerSecond;
  block->timeoutUsec = (t - block->timeoutSec * kHundredthsPerSecond) * kMicrosPerHundredth;
  p.log(kLogLevel, msg::kSocketTimeout, block->timeoutSec, block->timeoutUsec);
  // A zero timeout becomes one second.
  if (block->timeoutSec + block->timeoutUsec == 0) block->timeoutSec = 1;
  return loaded;
}

Result EndKel(const platform::Platform& p, DriverRequest* request) {
  if (request->privateBlock != nullptr) {
    CloseAllNodes(p, *request->privateBlock);
    ReleaseNodes(p, *request->privateBlock);
  }
  return Result::kDone;
}

}  // namespace brelk
