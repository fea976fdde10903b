// brelk check: the cold start as a host makes it, the node table and clock
// locations it left, and the words of node lines the driver ignores.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/brelk/commands.h"

namespace brelk::tool {

void DefineCheck(CLI::App& command, Options& o) {
  AddStartOptions(command, o, true);
  command.footer(
      "Node lines may carry words after the host name (timeout=N, demote=S, readonly,\n"
      "nocontrol); each word the driver does not know is named with its line, and makes\n"
      "the exit status 1 as a failed cold start does.\n\n"
      "Example:\n  brelk check --dir /etc/brelk --int 3");
}

int Check(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  std::optional<int32_t> rc;
  std::string intFile;
  {
    LogCapture capture;
    rc = session.Start(o.start);
    intFile = IntFileOpened(capture.messages());
  }
  if (!rc) return kExitUsage;
  std::printf("ColdStart result: %" PRId32 "\n", *rc);
  const DriverPrivate& block = session.block();
  std::printf("timeout: %" PRId32 " s %" PRId32 " us\n", block.timeoutSec, block.timeoutUsec);
  std::printf("\nnode table:\n  key  host name                                          address\n");
  for (const NodeEntry& node : block.nodes) {
    if (node.hostName == nullptr) continue;
    std::printf("  %c    %-50s %s\n", node.key, node.hostName, Dotted(node.ipAddress).c_str());
  }
  std::printf("\nclock locations:\n  gate                             AR word\n");
  for (const ClockLocation& clock : block.clocks) {
    if (clock.gateName[0] == '\0') continue;
    std::printf("  %-32s %" PRId32 "\n", clock.gateName, clock.arWord);
  }
  // A word the driver does not take changes nothing: a misspelt
  // "readonly" would leave the gateway writable without a sound.
  bool wordFaults = false;
  for (const IntNodeLine& line : IntNodeLines(intFile)) {
    for (const std::string& fault : line.wordFaults) {
      if (!wordFaults) std::printf("\n");
      wordFaults = true;
      std::printf("%s\n", fault.c_str());
    }
  }
  return *rc == BRELK_OK && !wordFaults ? kExitOk : kExitFailed;
}

}  // namespace brelk::tool
