// Whole requests through the dispatch on the scripted platform, the input
// its script: every socket answer comes from it. The driver must answer
// within the host's contract and never read or write a byte it does not
// own.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "address/address.h"
#include "config/config.h"
#include "host/host.h"
#include "tests/support/scripted_platform.h"
#include "transport/transport.h"

namespace {

using brelk::platform::Platform;

constexpr int32_t kTimeoutSec = 1;

struct Gate {
  const char* text;
  int32_t gateType = 0;
  int32_t count = 1;
  bool block = false;  // parsed and used as a block gate
  AddressInfo info{};
};

// Gates of every kind in both series, parsed once as a host would.
std::vector<Gate> Gates(const Platform& p, DriverPrivate* block) {
  std::vector<Gate> gates = {
      {.text = "1F001005D00100"},
      {.text = "1C001005D00100"},
      {.text = "1F001005D00100", .count = 40, .block = true},
      {.text = "1C001005H00100", .count = 40, .block = true},
      {.text = "1F001005x00100", .count = 9, .block = true},
      {.text = "1C001005t00100"},
      {.text = "1F001005D00100", .gateType = 3},
      {.text = "1C001005D00100", .gateType = 3},
      {.text = "1F001005D0010015", .gateType = 6},
      {.text = "1C001005D0010003", .gateType = 6},
      {.text = "1F001005!PLC_TIME", .gateType = 7, .count = 20},
      {.text = "1C001005!PLC_TIME", .gateType = 7, .count = 18},
      {.text = "1F001005!PLC_STATUS", .count = 4, .block = true},
      {.text = "1C001005!PLC_STATUS", .count = 4, .block = true},
      {.text = "1F001005!RUN"},
      {.text = "1C001005!STOP"},
      {.text = "1F001005!TIME_SYNC"},
      {.text = "1C001005!TIME_SYNC"},
      {.text = "1F001005!ERROR_CLEAR"},
      {.text = "1F001005A00010", .count = 1017, .block = true},
  };
  for (Gate& g : gates) {
    ParseRecord record{};
    record.text = g.text;
    record.gateType = g.gateType;
    record.count = g.count;
    DriverRequest request{
        block, g.block ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &record};
    if (brelk::Dispatch(p, &request) != BRELK_OK) __builtin_trap();
    g.info = record.info;
  }
  return gates;
}

}  // namespace

// Gate, read (0) or write (1), then a byte for each socket call in turn:
// create 00, connect 00, peek 02, query send 03, receive: in time 01, an
// answer 03, name 00, piece ff; request peek 02, send 03, receive 01 03,
// data 00 nn, piece ff; and so on.
std::vector<std::string> FuzzSeeds() {
  const std::string connect("\x00\x00\x02\x03\x01\x03\x00\xff\x00", 9);
  const std::string read("\x02\x03\x01\x03\x00\x02\xff", 7);
  return {
      std::string("\x00\x00", 2) + connect + read,
      std::string("\x03\x00", 2) + connect + std::string("\x02\x03\x01\x03\x0a\x00\x05", 7),
      std::string("\x08\x01", 2) + connect + read + std::string("\x02\x03\x01\x03\x00\x00\xff", 7),
      std::string("\x0b\x00", 2) + connect + std::string("\x02\x03\x01\x04\x00\x06\xff", 7) +
          std::string("\x0d\x00", 2) + read,
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brelk::test::ScriptedPlatform scripted;
  const Platform& p = scripted.platform();
  static DriverPrivate block = [] {
    DriverPrivate b{};
    b.timeoutSec = kTimeoutSec;
    return b;
  }();
  static const bool defined = brelk::DefineNode(block, '1', "fuzz-gw", inet_addr("127.0.0.17"));
  if (!defined) __builtin_trap();
  static const std::vector<Gate> gates = Gates(p, &block);

  scripted.Start(data, size);
  NodeEntry& node = block.nodes[1];
  brelk::SetNodeSocket(node, 0);
  node.connected = 0;
  node.failed = 0;
  node.networkType = -1;
  // A few requests in a row, so what one leaves behind meets the next.
  for (int request = 0; request < 4 && !scripted.Ended(); ++request) {
    const Gate& g = gates[scripted.NextByte() % gates.size()];
    const bool write = scripted.NextByte() % 2 == 1;
    const int32_t code = write ? (g.block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE)
                               : (g.block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ);
    // Exactly the bytes the gate needs, so one more is caught.
    const size_t bytes = g.block ? static_cast<size_t>(g.count) * (g.info.width == 8 ? 1 : 2)
                         : g.gateType == 7 ? static_cast<size_t>(g.count)
                                           : 4;
    std::vector<uint8_t> buffer(bytes, 0x5A);
    IoRecord io{};
    io.text = g.text;
    io.info = g.info;
    io.gateType = g.gateType;
    io.count = g.count;
    io.data = buffer.data();
    DriverRequest r{&block, code, 0, {}, &io};
    const int32_t result = brelk::Dispatch(p, &r);
    if (std::getenv("BRELK_FUZZ_LOG") != nullptr) {
      std::fprintf(stderr, "%s %s: %d\n", write ? "write" : "read", g.text, result);
    }
    if (result < 0 || result > (write ? 1 : 2)) __builtin_trap();
    if (node.socket != 0 && node.socket != brelk::test::kScriptedHandle) __builtin_trap();
  }
  return 0;
}
