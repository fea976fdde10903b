// What the parser checks beyond the shared gate facts (base/gate_facts.h):
// the positions it reads and the characters each may hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/gate_facts.h"

namespace brelk::address {

// Positions the parser reads besides.
inline constexpr int kPosKey = 0;
inline constexpr int kPosNetwork = 2;
inline constexpr int kPosNode = 5;
inline constexpr int kPosAddress = 9;
inline constexpr int kPosBit = 14;

inline constexpr int kMemoryGateLength = 14;  // positions 0-13
inline constexpr int kCommandGateMinLength = 9;

// The last position whose character is checked, by the kind of gate.
inline constexpr int kPosLastCheckedMemory = 14;
inline constexpr int kPosLastCheckedCommand = 6;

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

inline constexpr int32_t kCSeriesFlag = static_cast<int32_t>(0x80000000u);

}  // namespace brelk::address
