/*
 * Turns a gate address text into the AddressInfo the driver later uses for I/O. It checks each
 * character against the set allowed at its position, then the length, then maps the key character
 * to a node that ColdStart loaded. It renders that node's IP address as dotted text to get the
 * last octet, and reads the network and node numbers. From there it splits into command gates
 * (single or block rules) and memory gates (optional bit number, memory type code, width and word
 * address). Each refusal returns kRefused, usually after logging why.
 */
#include <cstdio>
#include <cstring>

#include "address/address.h"
#include "address/tables.h"
#include "base/messages.h"
#include "config/config.h"

namespace brelk {

using namespace address;
using namespace gate;

namespace {

constexpr size_t kDottedSize = 16;  // "255.255.255.255"
constexpr unsigned kMaxBitNumber = 15;

// Any series other than kSeriesFins is looked up in the C table; a letter missing from the chosen
// table gives nullptr, which the caller logs as a type refusal.
const MemoryType* FindMemoryType(char series, char letter) {
  if (series == kSeriesFins) {
    for (const MemoryType& type : kFinsMemoryTypes)
      if (type.letter == letter) return &type;
  } else {
    for (const MemoryType& type : kCMemoryTypes)
      if (type.letter == letter) return &type;
  }
  return nullptr;
}

const char* SeriesRefusal(char series) {
  return series == kSeriesFins ? msg::kTypeNotFins : msg::kTypeNotC;
}

// Sets every field of `info` from the command gate; 0 or 1.
Result ParseSingleCommand(const platform::Platform& p, const DriverPrivate& block,
                          const ParseRecord& record, AddressInfo& info) {
  const char* text = record.text;
  const char* name = text + kPosCommand;
  const char series = text[kPosSeries];
  for (const CommandGate& gate : kCommandGates) {
    if (gate.name != name) continue;
    // Set up single it could only be written, and would go out as a command.
    if (gate.code == kCmdLinkStats) {
      p.log(kLogLevel, msg::kLinkStatsNotSingle, text);
      return Result::kRefused;
    }
    // gate.series is a bit mask: the gate must carry the flag for the series named in the text, or
    // it is refused with the type character logged.
    if (series == kSeriesC && !(gate.series & kOnlyC)) {
      p.log(kLogLevel, SeriesRefusal(kSeriesC), text[kPosType]);
      return Result::kRefused;
    }
    if (series == kSeriesFins && !(gate.series & kOnlyFins)) {
      p.log(kLogLevel, SeriesRefusal(kSeriesFins), text[kPosType]);
      return Result::kRefused;
    }
    // The clock gate's address comes from the block's clock lines via FindClockLocation, so it is
    // only accepted as a text gate.
    if (gate.address == kAddressClockLocation) {
      if (record.gateType != BRELK_GATE_TEXT) {
        p.log(kLogLevel, msg::kPlcTimeNotString);
        return Result::kRefused;
      }
      info.address = FindClockLocation(block, text);
    } else {
      info.address = gate.address;
    }
    // areaWord already holds the octet and network in its upper bits; the C flag and the command
    // code are ORed in below them.
    if (series == kSeriesC) info.areaWord |= kCSeriesFlag;
    info.areaWord |= gate.code;
    return Result::kDone;
  }
  p.log(kLogLevel, msg::kUnknownCommandGate, name);
  return Result::kRefused;
}

// Only gates marked blockAllowed qualify; if several share a name, the last one in the table wins.
Result ParseBlockCommand(const platform::Platform& p, const ParseRecord& record,
                         AddressInfo& info) {
  const char* text = record.text;
  const char* name = text + kPosCommand;
  const CommandGate* gate = nullptr;
  for (const CommandGate& candidate : kCommandGates) {
    if (candidate.blockAllowed && candidate.name == name) gate = &candidate;
  }
  if (gate == nullptr) {
    p.log(kLogLevel, msg::kCommandGateNotBlock, name);
    return Result::kRefused;
  }
  if (gate->code == kCmdLinkStats) {
    // A link-stats block must ask for between 1 and kLinkStatsElements elements.
    if (record.count > kLinkStatsElements) {
      p.log(kLogLevel, msg::kLinkStatsBlockSize, record.count, kLinkStatsElements);
      return Result::kRefused;
    }
    if (record.count < 1) {
      p.log(kLogLevel, msg::kLinkStatsNoElement, record.count);
      return Result::kRefused;
    }
    info.width = kLinkStatsWidth;  // the host sizes its buffer from it
  } else if (record.count > kMaxStatusBlock) {
    p.log(kLogLevel, msg::kStatusBlockSize);
    return Result::kRefused;
  }
  info.address = gate->address;
  if (text[kPosSeries] == kSeriesC) info.areaWord |= kCSeriesFlag;
  info.areaWord |= gate->code;
  return Result::kDone;
}

}  // namespace

// info is reset before any check. bitNumber -1 means no bit, width 16 is the default word size,
// and a refusal may leave some fields partly set.
Result ParseGateAddress(const platform::Platform& p, DriverRequest* request) {
  auto* record = static_cast<ParseRecord*>(request->payload);
  if (record == nullptr) return Result::kRefused;
  AddressInfo& info = record->info;
  info.node = 0;
  info.address = 0;
  info.areaWord = 0;
  info.bitNumber = -1;
  info.width = 16;

  const char* text = record->text;
  // The block is needed for its node table and clock lines.
  if (text == nullptr || request->privateBlock == nullptr) return Result::kRefused;
  const DriverPrivate& block = *request->privateBlock;
  const bool single = request->code == BRELK_SINGLE_ADDRESS_PARSER;

  const size_t length = std::strlen(text);
  // A text too short to reach kPosType is taken as a memory gate, and the length check below then
  // refuses it.
  const bool command = length > static_cast<size_t>(kPosType) && text[kPosType] == kCommandMark;

  // The end of the text passes every position; nothing past it is read.
  const int lastChecked = command ? kPosLastCheckedCommand : kPosLastCheckedMemory;
  // Checking starts at position 1, so the key character is left to KeyToIndex. A short text passes
  // this loop and is refused by the length check that follows.
  for (int pos = 1; pos <= lastChecked && static_cast<size_t>(pos) < length; ++pos) {
    if (std::strchr(kAllowedChars[pos], text[pos]) == nullptr) {
      p.log(kLogLevel, msg::kIllegalChar, text[pos]);
      return Result::kRefused;
    }
  }
  // Every position read below must lie within the text.
  if (length < static_cast<size_t>(kCommandGateMinLength) ||
      (!command && length < static_cast<size_t>(kMemoryGateLength))) {
    p.log(kLogLevel, msg::kGateTooShort, text);
    return Result::kRefused;
  }

  // A block ColdStart never loaded has no node of ours, whatever it holds.
  const int index = KeyToIndex(text[kPosKey]);
  // index is negative for a key character that names no node slot; AcceptNode decides whether the
  // slot is usable.
  if (index < 0 || !AcceptNode(p, block.nodes[index], index)) return Result::kRefused;

  char dotted[kDottedSize];
  // kDottedSize fits the longest dotted address plus its terminator.
  if (!p.addressToText(p.context, block.nodes[index].ipAddress, dotted, sizeof dotted)) {
    p.log(kLogLevel, msg::kServerNotResolved);
    return Result::kRefused;
  }
  int octets[4];
  if (std::sscanf(dotted, "%d.%d.%d.%d", &octets[0], &octets[1], &octets[2], &octets[3]) != 4) {
    p.log(kLogLevel, msg::kWrongInternetAddress, dotted);
    return Result::kRefused;
  }

  unsigned network = 0;
  // %3u reads at most three digits: "001" gives 1. With a last octet of 17, areaWord becomes
  // 17<<24 | 1<<16 = 0x11010000.
  if (std::sscanf(text + kPosNetwork, "%3u", &network) != 1) return Result::kRefused;
  // Plain OR: a network above 255 overlaps the octet, as hosts have stored it.
  info.areaWord = static_cast<int32_t>((static_cast<uint32_t>(octets[3]) << 24) | (network << 16));

  unsigned node = 0;
  if (std::sscanf(text + kPosNode, "%3u", &node) != 1) return Result::kRefused;
  info.node = static_cast<int32_t>(node);

  if (command) {
    return single ? ParseSingleCommand(p, block, *record, info)
                  : ParseBlockCommand(p, *record, info);
  }

  // Only a memory text of at least kBitGateLength carries bit digits.
  const bool hasBit = length >= static_cast<size_t>(kBitGateLength);
  if (single && hasBit) {
    if (record->gateType != BRELK_GATE_BIT) return Result::kRefused;
    unsigned bit = 0;
    if (std::sscanf(text + kPosBit, "%2u", &bit) != 1) return Result::kRefused;
    if (bit > kMaxBitNumber) {
      p.log(kLogLevel, msg::kBitNumberRange);
      return Result::kRefused;
    }
    info.bitNumber = static_cast<int32_t>(bit);
  } else if ((single && record->gateType == BRELK_GATE_BIT) || hasBit) {
    return Result::kRefused;
  }

  const char series = text[kPosSeries];
  const MemoryType* type = FindMemoryType(series, text[kPosType]);
  if (type == nullptr) {
    p.log(kLogLevel, SeriesRefusal(series), text[kPosType]);
    return Result::kRefused;
  }
  info.areaWord |= type->code;
  // Byte-wide areas set width 8 and cannot take a bit. bitNumber may already be set here, but the
  // result is still kRefused.
  if (type->width == 8) {
    info.width = 8;
    if (hasBit) return Result::kRefused;  // no bit of a byte-wide area
  }
  // Only single gates widen to 32 bits; block gates keep their area's width.
  if (single && record->gateType == BRELK_GATE_DWORD) info.width = 32;

  unsigned wordAddress = 0;
  // %5u reads up to five digits: "00100" gives word address 100.
  if (std::sscanf(text + kPosAddress, "%5u", &wordAddress) != 1) return Result::kRefused;
  info.address = static_cast<int32_t>(wordAddress);
  return Result::kDone;
}

}  // namespace brelk
