// What a host can know of a gate text without the driver's parser: where
// its parts sit, the command gates, the memory areas. The parser and the
// brelk tool both set gates up from these facts, each written once here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace brelk::gate {

// Fixed positions of a gate text.
inline constexpr int kPosSeries = 1;
inline constexpr int kPosType = 8;
inline constexpr int kPosCommand = 9;

inline constexpr int kBitGateLength = 15;  // a memory gate with its bit number

inline constexpr char kCommandMark = '!';
inline constexpr char kSeriesFins = 'F';
inline constexpr char kSeriesC = 'C';

// The command set a gate speaks, named by its series letter.
enum class Series : uint8_t { kFins, kC };
constexpr std::string_view to_string(Series series) {
  return series == Series::kFins ? "FINS" : "C-mode";
}
inline constexpr std::optional<Series> SeriesOf(char letter) {
  if (letter == kSeriesFins) return Series::kFins;
  if (letter == kSeriesC) return Series::kC;
  return std::nullopt;
}

// Station key to node index 0-35, or -1.
inline constexpr int KeyToIndex(char key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'Z') return key - 'A' + 10;
  return -1;
}

// A memory area by its letter, the code a request names it by, and how
// many bits one element has.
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

// Command codes as the parser puts them into a command gate's area word:
// main request code high, sub-request code low.
inline constexpr uint16_t kCmdRun = 0x0401;
inline constexpr uint16_t kCmdStop = 0x0402;
inline constexpr uint16_t kCmdErrorClear = 0x2101;
inline constexpr uint16_t kCmdTimeSync = 0x0702;
inline constexpr uint16_t kCmdPlcTime = 0x0701;
inline constexpr uint16_t kCmdStatus = 0x0601;
// Answered by the driver itself: no FINS command has this code.
inline constexpr uint16_t kCmdLinkStats = 0x7F01;

enum SeriesMask : uint8_t { kOnlyFins = 1, kOnlyC = 2, kBoth = 3 };

// The status selector a status gate's address carries; PLC_TIME's is the
// clock location.
inline constexpr int32_t kAddressClockLocation = -1;

struct CommandGate {
  std::string_view name;
  uint16_t code;
  int32_t address;
  SeriesMask series;
  bool blockAllowed;
};

// Compared in this order, case-sensitive, the whole name.
inline constexpr CommandGate kCommandGates[] = {
    {.name = "RUN", .code = kCmdRun, .address = 0, .series = kBoth, .blockAllowed = false},
    {.name = "STOP", .code = kCmdStop, .address = 0, .series = kBoth, .blockAllowed = false},
    {.name = "ERROR_CLEAR",
     .code = kCmdErrorClear,
     .address = 0,
     .series = kOnlyFins,
     .blockAllowed = false},
    {.name = "TIME_SYNC",
     .code = kCmdTimeSync,
     .address = 0,
     .series = kBoth,
     .blockAllowed = false},
    {.name = "PLC_TIME",
     .code = kCmdPlcTime,
     .address = kAddressClockLocation,
     .series = kBoth,
     .blockAllowed = false},
    {.name = "PLC_STATUS", .code = kCmdStatus, .address = 0, .series = kBoth, .blockAllowed = true},
    {.name = "PLC_MODE", .code = kCmdStatus, .address = 1, .series = kBoth, .blockAllowed = false},
    {.name = "PLC_NET_STATUS",
     .code = kCmdStatus,
     .address = 2,
     .series = kOnlyC,
     .blockAllowed = false},
    {.name = "PLC_LAN_STATUS",
     .code = kCmdStatus,
     .address = 3,
     .series = kOnlyC,
     .blockAllowed = false},
    {.name = "PLC_FATAL_ERR",
     .code = kCmdStatus,
     .address = 2,
     .series = kOnlyFins,
     .blockAllowed = false},
    {.name = "PLC_NON_FATAL_ERR",
     .code = kCmdStatus,
     .address = 3,
     .series = kOnlyFins,
     .blockAllowed = false},
    {.name = "LINK_STATS",
     .code = kCmdLinkStats,
     .address = 0,
     .series = kBoth,
     .blockAllowed = true},
};

// What a FINS end code's main code says: whether the host gets 2 (the
// network failed) rather than 1, and whether the way to the controller
// failed rather than the controller. Bit 7 marks a relay error: a node on
// the way could not pass the command on.
struct FinsMainCode {
  uint8_t first;
  uint8_t last;
  bool failure;
  bool route;
};
inline constexpr uint8_t kFinsRelayError = 0x80;
inline constexpr FinsMainCode kFinsRelayCode = {
    .first = 0x80, .last = 0xFF, .failure = false, .route = true};
inline constexpr FinsMainCode kFinsMainCodes[] = {
    // local node (the gateway's network unit), destination node
    {.first = 0x01, .last = 0x02, .failure = true, .route = true},
    // the destination's communications controller
    {.first = 0x03, .last = 0x03, .failure = true, .route = false},
    {.first = 0x04, .last = 0x04, .failure = false, .route = false},
    // routing tables
    {.first = 0x05, .last = 0x05, .failure = false, .route = true},
    {.first = 0x06, .last = 0x7F, .failure = false, .route = false},
};
// 0 is no error; every other main code has its row.
constexpr FinsMainCode JudgeFinsMain(uint8_t main) {
  if (main & kFinsRelayError) return kFinsRelayCode;
  for (const FinsMainCode& row : kFinsMainCodes) {
    if (main >= row.first && main <= row.last) return row;
  }
  return {.first = 0, .last = 0, .failure = false, .route = false};
}

inline constexpr int32_t kMaxStatusBlock = 4;  // items of a PLC_STATUS block

// The 32-bit elements of a LINK_STATS block, where each sits. A host's
// block of N gets the first N, so new ones only ever go at the end.
enum LinkStat : uint8_t {
  kStatRequests,
  kStatGoodAnswers,
  kStatFailedExchanges,
  kStatRejectedAnswers,
  kStatConnectionsOpened,
  kStatDemotions,
  kStatRefusedWhileDemoted,
  kStatState,
  kStatSinceGoodAnswer,
  kStatLastRoundTrip,
  kStatLongestRoundTrip,
  kStatRoutesDemoted,
};

// An element as brelk names it (its JSON key has "_" for the spaces).
struct LinkStatFact {
  LinkStat index;
  std::string_view name;
  std::string_view meaning;
};

inline constexpr LinkStatFact kLinkStatFacts[] = {
    {.index = kStatRequests,
     .name = "requests",
     .meaning = "requests on the gateway, refused ones while demoted included"},
    {.index = kStatGoodAnswers,
     .name = "good answers",
     .meaning = "answers the response check passed"},
    {.index = kStatFailedExchanges,
     .name = "failed exchanges",
     .meaning = "no connection, no whole answer in time, closed, out of step"},
    {.index = kStatRejectedAnswers,
     .name = "rejected answers",
     .meaning = "answers the response check rejected"},
    {.index = kStatConnectionsOpened,
     .name = "connections opened",
     .meaning = "TCP connections opened to the gateway"},
    {.index = kStatDemotions,
     .name = "demotions",
     .meaning = "demotions of the gateway and of its routes"},
    {.index = kStatRefusedWhileDemoted,
     .name = "refused while demoted",
     .meaning = "requests refused while the gateway or their route was demoted"},
    {.index = kStatState,
     .name = "state",
     .meaning = "0 on scan, 1 gateway demoted, 2 gateway on scan with routes demoted"},
    {.index = kStatSinceGoodAnswer,
     .name = "seconds since good answer",
     .meaning = "seconds since the last good answer; -1 never"},
    {.index = kStatLastRoundTrip,
     .name = "last round trip us",
     .meaning = "round trip of the last answer, microseconds"},
    {.index = kStatLongestRoundTrip,
     .name = "longest round trip us",
     .meaning = "longest round trip, microseconds"},
    {.index = kStatRoutesDemoted, .name = "routes demoted", .meaning = "routes demoted now"},
};

inline constexpr int32_t kLinkStatsElements = static_cast<int32_t>(std::size(kLinkStatFacts));
inline constexpr int32_t kLinkStatsWidth = 32;

constexpr bool LinkStatFactsInPlace() {
  for (size_t i = 0; i < std::size(kLinkStatFacts); ++i) {
    if (kLinkStatFacts[i].index != i) return false;
  }
  return true;
}
static_assert(LinkStatFactsInPlace(), "each LINK_STATS row at its own index");

}  // namespace brelk::gate
