// brelk parse: gates set up as a host sets them up, and the address
// information the parser gave, or why it refused.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/gate_facts.h"
#include "tools/brelk/commands.h"

namespace brelk::tool {

namespace {

namespace adr = brelk::gate;

// The name of a parsed command gate: its code, and its status selector
// (PLC_TIME keeps the clock location there) on its series.
std::string_view CommandName(uint16_t code, int32_t address, bool cSeries) {
  const uint8_t series = cSeries ? adr::kOnlyC : adr::kOnlyFins;
  for (const adr::CommandGate& command : adr::kCommandGates) {
    if (command.code != code || (command.series & series) == 0) continue;
    if (command.address == adr::kAddressClockLocation || command.address == address) {
      return command.name;
    }
  }
  return "?";
}

// Bits 24-31 mix the gateway octet with the C-series flag and a network
// above 255, so the octet shown is the node table's.
void PrintInfo(const std::string& gate, const AddressInfo& a, const DriverPrivate& block) {
  const auto area = static_cast<uint32_t>(a.areaWord);
  const int index = adr::KeyToIndex(gate[0]);
  const uint32_t ip = index >= 0 ? block.nodes[index].ipAddress : 0;
  std::printf("%s\n", gate.c_str());
  std::printf("  node %" PRId32 ", network %u, gateway octet %u (bits 24-31: 0x%02X)\n", a.node,
              (area >> 16) & 0xFF, reinterpret_cast<const unsigned char*>(&ip)[3], area >> 24);
  if (IsCommandGate(gate)) {
    const auto code = static_cast<uint16_t>(area & 0x7FFF);
    const std::string_view name =
        CommandName(code, a.address, gate[adr::kPosSeries] == adr::kSeriesC);
    std::printf("  command 0x%04X (%.*s), %s %" PRId32 "\n", code, static_cast<int>(name.size()),
                name.data(), code == adr::kCmdPlcTime ? "clock location AR" : "status selector",
                a.address);
    std::printf("  C-series flag %s\n", (area & 0x80000000u) ? "set" : "clear");
  } else {
    std::printf("  memory-type code 0x%03X (area code 0x%02X), address %" PRId32 "\n",
                area & 0xFFFF, area & 0xFF, a.address);
  }
  std::printf("  bit %" PRId32 ", width %" PRId32 "\n", a.bitNumber, a.width);
  std::printf("  words: %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 "\n",
              static_cast<uint32_t>(a.node), area, static_cast<uint32_t>(a.address),
              static_cast<uint32_t>(a.bitNumber), static_cast<uint32_t>(a.width));
}

}  // namespace

void DefineParse(CLI::App& command, Options& o) {
  command.add_option("GATE", o.gates, "Gate address texts")->required()->type_name("");
  AddGateOptions(command, o, true);
  AddStartOptions(command, o, false);
  command.footer("Example:\n  brelk parse 1F001005D00100 1F001005I0000107 --dir /etc/brelk");
}

int Parse(KelMainFn kelMain, const Options& o) {
  Session session(kelMain);
  if (!session.Start(o.start)) return kExitUsage;
  int status = kExitOk;
  for (const std::string& gate : o.gates) {
    const Parsed parsed = ParseGate(session, gate, InferGate(gate, o.gate));
    if (parsed.ok) {
      PrintInfo(gate, parsed.info, session.block());
    } else {
      std::printf("%s\n  refused: %s\n", gate.c_str(), parsed.reason.c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace brelk::tool
