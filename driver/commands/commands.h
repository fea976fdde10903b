// PLC commands: reads, writes and command gates in the FINS and C-mode
// command sets, and the conversion between controller and host data.
//
// Each host request becomes one Gate at its entry point; everything below
// works from that value and ends in a Result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "address/tables.h"
#include "base/result.h"
#include "brelk/brelk.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace brelk {

// ---- the host's entry points (the dispatch folds a write's failures into 1)
Result SingleRead(const platform::Platform& p, DriverRequest* request);   // code 5
Result BlockRead(const platform::Platform& p, DriverRequest* request);    // code 6
Result SingleWrite(const platform::Platform& p, DriverRequest* request);  // code 7
Result BlockWrite(const platform::Platform& p, DriverRequest* request);   // code 10

enum class Access { kSingle, kBlock };
constexpr std::string_view to_string(Access access) {
  return access == Access::kSingle ? "single" : "block";
}

// Which exchange of the host's request a gate makes: a bit write reads its
// word, then writes it, and counts as one request.
enum class Exchanges : uint8_t { kOnly, kFirstOfTwo, kSecondOfTwo };

// One gate as a request sees it.
struct Gate {
  DriverPrivate* block;
  IoRecord record;  // the host's record, copied: the driver never writes it
  Access access;
  gate::Series series;
  bool command;  // a command gate ("!"), not memory
  Exchanges exchanges = Exchanges::kOnly;

  bool fins() const { return series == gate::Series::kFins; }
  bool single() const { return access == Access::kSingle; }
  // Host elements the request carries: a single gate carries one.
  int64_t elements() const { return single() ? 1 : int64_t{record.count}; }
  int32_t width() const { return record.info.width; }
  // Controller words or bytes on the wire: a 32-bit element takes two words.
  int64_t wireElements() const { return width() == 32 ? elements() * 2 : elements(); }
  uint16_t commandCode() const { return static_cast<uint16_t>(record.info.areaWord & 0x7fff); }
  uint8_t areaCode() const { return static_cast<uint8_t>(record.info.areaWord); }
  char typeLetter() const { return record.text[gate::kPosType]; }
  uint8_t* data() const { return static_cast<uint8_t*>(record.data); }
  // The fields the frame header carries.
  Route route() const;
};

// The gate of a read or write request, or nothing when the request cannot
// be served (logged where the host can act on it).
std::optional<Gate> MakeGate(const platform::Platform& p, const DriverRequest* request,
                             Access access);

// The node a request goes to, found and checked once: every later step of
// the request takes it (libmodbus passes its context the same way).
struct NodeHandle {
  DriverPrivate* block;
  NodeEntry* entry;
  int index;
  Timeout timeout;
};
// The gate's node, when it is one the driver loaded in this block and
// process (a refusal of a node of the driver's is logged once).
std::optional<NodeHandle> FindNode(const platform::Platform& p, const Gate& gate);

// Builds, exchanges and decodes one read into the gate's buffer.
Result PlcRead(const platform::Platform& p, const Gate& gate);
// A read as the host's entry points make it: a command gate other than the
// one its access serves (the clock single, the status as a block) is
// refused (logged) before anything is sent.
Result ReadGate(const platform::Platform& p, const Gate& gate);
// As ReadGate, on the node the request found already (none: refused after
// the same checks).
Result ReadGateAt(const platform::Platform& p, const Gate& gate,
                  const std::optional<NodeHandle>& node);
// Builds and exchanges one write of `value` (wire order; the bit write puts
// its word into the first two bytes).
Result PlcWrite(const platform::Platform& p, const Gate& gate, uint8_t* value);

// Moves the answer's data (`available` bytes of it arrived) into the gate's
// buffer: kRefused when no rule serves the gate's width, kCommFailure when
// the answer is too short.
Result DecodeReadData(const platform::Platform& p, const Gate& gate, const uint8_t* answerData,
                      size_t available);

// The FINS word address of a memory gate, offset by its memory-type letter.
uint16_t FinsWordAddress(int32_t address, char letter);
// Four bytes b0 b1 b2 b3 as the 32-bit value whose bytes are b1 b0 b3 b2.
uint32_t SwapWordBytes(const uint8_t bytes[4]);
// The PC's local time as seven BCD bytes in the order of the series;
// false when the time is not available.
inline constexpr size_t kClockWriteBytes = 7;
bool EncodeClock(const platform::Platform& p, uint8_t* destination, gate::Series series);

// The calling order every request shares, around the body the caller builds.
// Admits the request and readies its node: kDone to go on.
Result OpenNode(const platform::Platform& p, const Gate& gate, const NodeHandle& node);
// Sends the frame built for the node, keeps its failed mark and checks the
// response; `received` is the answer's size.
Result ExchangeChecked(const platform::Platform& p, const Gate& gate, const NodeHandle& node,
                       AnyNetFrame& frame, size_t* received);

}  // namespace brelk
