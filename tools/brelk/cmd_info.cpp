// brelk info: what GetKelInfo tells a host before anything else.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>

#include "tools/brelk/commands.h"
#include "tools/brelk/cp437.h"

namespace brelk::tool {

void DefineInfo(CLI::App& command, Options& /*o*/) {
  command.footer("Example:\n  brelk info");
}

int Info(KelMainFn kelMain, const Options& /*o*/) {
  DriverInfo info{};
  if (CallDriver(kelMain, BRELK_GET_KEL_INFO, &info) != BRELK_OK) return kExitFailed;
  std::printf("driver:        %s\n", info.driverName);
  std::printf("private block: %" PRId32 " bytes\n", info.privateSize);
  std::printf("banner:%s", Cp437ToUtf8(info.banner).c_str());
  return kExitOk;
}

}  // namespace brelk::tool
