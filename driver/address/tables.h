// The gate address syntax as data: allowed characters, memory types of both
// series, command gates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/gate_facts.h"

namespace brelk::address {

// Shared with the tools: the positions, the series, the command gates.
using gate::CommandGate;
using gate::kAddressClockLocation;
using gate::kBitGateLength;
using gate::kBoth;
using gate::kCmdErrorClear;
using gate::kCmdLinkStats;
using gate::kCmdPlcTime;
using gate::kCmdRun;
using gate::kCmdStatus;
using gate::kCmdStop;
using gate::kCmdTimeSync;
using gate::kCommandGates;
using gate::kCommandMark;
using gate::kOnlyC;
using gate::kOnlyFins;
using gate::kPosCommand;
using gate::kPosSeries;
using gate::kPosType;
using gate::kSeriesC;
using gate::kSeriesFins;
using gate::Series;
using gate::SeriesMask;
using gate::SeriesOf;

// Positions the parser reads besides.
inline constexpr int kPosKey = 0;
inline constexpr int kPosNetwork = 2;
inline constexpr int kPosNode = 5;
inline constexpr int kPosAddress = 9;
inline constexpr int kPosBit = 14;

inline constexpr int kMemoryGateLength = 14;  // positions 0-13
inline constexpr int kCommandGateMinLength = 9;

inline constexpr int kLastTestedMemory = 14;
inline constexpr int kLastTestedCommand = 6;

// Characters allowed at positions 1 to 14; a position's terminator passes.
inline constexpr std::array<const char*, 15> kAllowedChars = {
    "",                           // 0 station key: not tested here
    "CF",                         // 1 series
    "0123456789",                 // 2 network
    "0123456789",                 // 3
    "0123456789",                 // 4
    "0123456789",                 // 5 node
    "0123456789",                 // 6
    "0123456789",                 // 7
    "IGALHatTcCDE01234567xsSB!",  // 8 memory type or command mark
    "0123456789",                 // 9 word address
    "0123456789",                 // 10
    "0123456789",                 // 11
    "0123456789",                 // 12
    "0123456789",                 // 13
    "01",                         // 14 bit number, tens
};

struct MemoryType {
  char letter;
  uint16_t code;  // FINS: low byte is the area code; C: the read command
  uint8_t width;
};

inline constexpr MemoryType kFinsMemoryTypes[] = {
    {'I', 0x080, 16}, {'G', 0x180, 16}, {'A', 0x280, 16}, {'t', 0x001, 8},  {'T', 0x081, 16},
    {'c', 0x101, 8},  {'C', 0x181, 16}, {'D', 0x082, 16}, {'E', 0x098, 16}, {'0', 0x090, 16},
    {'1', 0x091, 16}, {'2', 0x092, 16}, {'3', 0x093, 16}, {'4', 0x094, 16}, {'5', 0x095, 16},
    {'6', 0x096, 16}, {'7', 0x097, 16}, {'x', 0x003, 8},  {'s', 0x104, 8},  {'S', 0x044, 8},
    {'B', 0x09C, 16},
};

inline constexpr MemoryType kCMemoryTypes[] = {
    {'I', 0x00, 16}, {'L', 0x02, 16}, {'H', 0x04, 16}, {'a', 0x1C, 16},
    {'t', 0x08, 8},  {'T', 0x06, 16}, {'D', 0x0A, 16},
};

inline constexpr int32_t kCSeriesFlag = static_cast<int32_t>(0x80000000u);

using gate::kLinkStatsElements;
using gate::kLinkStatsWidth;
using gate::kMaxStatusBlock;

}  // namespace brelk::address
