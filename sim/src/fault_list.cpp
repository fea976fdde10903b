/*
 * Names fault kinds for the log, validates faults as they are injected and matches pending faults
 * against each frame. A FaultList keeps faults in injection order. take returns every fault that
 * catches a frame and counts a positive remaining down, dropping the fault at zero, while -1 never
 * runs out. take never returns connection faults; takeRefusal uses up kRefuseConnection ones. A
 * command filter tells the frame kind by its value: kNetworkQuery for the query, up to 0xFF for a
 * C-mode code, larger for a FINS code.
 */
#include "fault_list.h"

#include <cstdio>
#include <stdexcept>

namespace anynet_sim {

namespace {
struct FaultName {
  FaultKind kind;
  const char* name;
};
// clang-format off
constexpr FaultName kFaultNames[] = {
    {FaultKind::kNoAnswer,         "no-answer"},
    {FaultKind::kDelay,            "delay"},
    {FaultKind::kClose,            "close"},
    {FaultKind::kPieces,           "pieces"},
    {FaultKind::kGatewayError,     "nsb"},
    {FaultKind::kWrongNode,        "wrong-node"},
    {FaultKind::kFinsEndCode,      "fins-end"},
    {FaultKind::kCModeEndCode,     "c-end"},
    {FaultKind::kWrongEcho,        "wrong-echo"},
    {FaultKind::kTruncate,         "truncate"},
    {FaultKind::kGarbage,          "garbage"},
    {FaultKind::kDuplicate,        "duplicate"},
    {FaultKind::kTrailing,         "trailing"},
    {FaultKind::kRefuseConnection, "refuse"},
    {FaultKind::kStopListening,    "stop-listening"},
    {FaultKind::kQueryNul,         "query-nul"},
    {FaultKind::kQueryLength,      "query-length"},
    {FaultKind::kBlackHole,        "black-hole"},
    {FaultKind::kFrozen,           "frozen"},
};
// clang-format on
}  // namespace

// Linear search; a kind missing from kFaultNames reads as unknown.
const char* FaultKindName(FaultKind kind) {
  for (const FaultName& n : kFaultNames) {
    if (n.kind == kind) return n.name;
  }
  return "unknown";
}

const char* GatewayModeName(GatewayMode mode) {
  switch (mode) {
    case GatewayMode::kNormal:
      return "normal";
    case GatewayMode::kBlackHole:
      return "black-hole";
    case GatewayMode::kFrozen:
      return "frozen";
  }
  // Reached only for a value outside the three enumerators.
  return "unknown";
}

namespace detail {

// These kinds act on accepting or serving a connection rather than on one frame, and catches never
// matches them.
bool IsConnectionFault(FaultKind k) {
  return k == FaultKind::kRefuseConnection || k == FaultKind::kStopListening ||
         k == FaultKind::kBlackHole || k == FaultKind::kFrozen;
}

bool IsQueryFault(FaultKind k) {
  return k == FaultKind::kQueryNul || k == FaultKind::kQueryLength;
}

void CheckFault(const Fault& f) {
  // remaining counts uses: 1 or more, or -1 for every frame. So 0 and -2 are both rejected.
  if (f.remaining == 0 || f.remaining < -1) {
    throw std::invalid_argument("fault count must be positive or -1 (every)");
  }
  if (IsConnectionFault(f.kind) && f.command) {
    throw std::invalid_argument(std::string(FaultKindName(f.kind)) + " takes no command filter");
  }
  // Query faults take no filter or the network-type query filter only, since catches applies them
  // to every query frame whatever the filter says.
  if (IsQueryFault(f.kind) && f.command && *f.command != kNetworkQuery) {
    throw std::invalid_argument(std::string(FaultKindName(f.kind)) +
                                " catches the network-type query only");
  }
  if (f.kind == FaultKind::kQueryLength && f.length > 0xFFFF) {
    throw std::invalid_argument("query-length needs a length of at most 65535");
  }
  if (f.kind == FaultKind::kQueryNul && f.tail.size() > 255) {
    throw std::invalid_argument("query-nul takes at most 255 bytes after the NUL");
  }
  if (f.kind == FaultKind::kPieces && f.pieceSize == 0) {
    throw std::invalid_argument("pieces fault needs a piece size of at least 1");
  }
}

// Log text: the kind's name plus the parameters that kind uses; any other kind shows the name
// alone.
std::string DescribeFault(const Fault& f) {
  char buf[96];
  const char* name = FaultKindName(f.kind);
  switch (f.kind) {
    case FaultKind::kDelay:
      std::snprintf(buf, sizeof buf, "%s %ums", name, static_cast<unsigned>(f.delayMs));
      break;
    case FaultKind::kPieces:
      std::snprintf(buf, sizeof buf, "%s %u bytes every %ums", name,
                    static_cast<unsigned>(f.pieceSize), static_cast<unsigned>(f.pauseMs));
      break;
    case FaultKind::kGatewayError:
      std::snprintf(buf, sizeof buf, "%s %02X", name, f.nsb);
      break;
    case FaultKind::kWrongNode:
      std::snprintf(buf, sizeof buf, "%s %u", name, f.node);
      break;
    case FaultKind::kFinsEndCode:
      // Bit 7 of the main code marks a relay error, so its two relay bytes are added.
      if (f.finsMain & 0x80) {
        std::snprintf(buf, sizeof buf, "%s %02X %02X relay %02X %02X", name, f.finsMain, f.finsSub,
                      f.relay1, f.relay2);
      } else {
        std::snprintf(buf, sizeof buf, "%s %02X %02X", name, f.finsMain, f.finsSub);
      }
      break;
    case FaultKind::kCModeEndCode:
      std::snprintf(buf, sizeof buf, "%s %02X", name, f.cEndCode);
      break;
    case FaultKind::kWrongEcho:
      std::snprintf(buf, sizeof buf, "%s %04X", name, f.echo);
      break;
    case FaultKind::kTruncate:
    case FaultKind::kGarbage:
    case FaultKind::kTrailing:
      std::snprintf(buf, sizeof buf, "%s %u bytes", name, static_cast<unsigned>(f.length));
      break;
    case FaultKind::kDuplicate:
      if (f.delayMs > 0) {
        std::snprintf(buf, sizeof buf, "%s %ums later", name, static_cast<unsigned>(f.delayMs));
      } else {
        std::snprintf(buf, sizeof buf, "%s", name);
      }
      break;
    case FaultKind::kQueryNul:
      std::snprintf(buf, sizeof buf, "%s + %zu bytes", name, f.tail.size());
      break;
    case FaultKind::kQueryLength:
      std::snprintf(buf, sizeof buf, "%s %u", name, static_cast<unsigned>(f.length));
      break;
    case FaultKind::kBlackHole:
    // Both the delay and the after part are optional here, so the text is built as a string
    // instead of in the 96-byte buffer.
    case FaultKind::kFrozen: {
      std::string out = name;
      if (f.delayMs > 0) out += " " + std::to_string(f.delayMs) + "ms";
      if (f.afterMs > 0) out += " after " + std::to_string(f.afterMs) + "ms";
      return out;
    }
    default:
      std::snprintf(buf, sizeof buf, "%s", name);
      break;
  }
  return buf;
}

// The tests run in order. Query faults catch only query frames. End code faults catch only their
// own frame kind, and wrong-echo never a query. A fault without a filter catches FINS and C-mode
// frames. A filter of kNetworkQuery, checked before the numeric ranges, catches the query. Up to
// 0xFF a filter names a C-mode code, above that a FINS code: 0x0101 catches FINS 0101 but not
// C-mode 01.
bool FaultList::catches(const Fault& f, FrameKind frame, uint16_t command) {
  if (IsConnectionFault(f.kind)) return false;
  if (IsQueryFault(f.kind)) return frame == FrameKind::kQuery;
  if (f.kind == FaultKind::kFinsEndCode && frame != FrameKind::kFins) return false;
  if (f.kind == FaultKind::kCModeEndCode && frame != FrameKind::kCMode) return false;
  if (f.kind == FaultKind::kWrongEcho && frame == FrameKind::kQuery) return false;
  if (!f.command) return frame != FrameKind::kQuery;
  if (*f.command == kNetworkQuery) return frame == FrameKind::kQuery;
  if (*f.command <= 0xFF) return frame == FrameKind::kCMode && command == *f.command;
  return frame == FrameKind::kFins && command == *f.command;
}

std::vector<Fault> FaultList::take(FrameKind frame, uint16_t command) {
  std::vector<Fault> hit;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (!catches(*it, frame, command)) {
      ++it;
      continue;
    }
    hit.push_back(*it);
    // A count of -1 is never decremented, so that fault stays.
    if (it->remaining > 0 && --it->remaining == 0) {
      // erase returns the next element, so the loop goes on without skipping one.
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return hit;
}

// Only the first refusal fault in the list is used. The loop returns right after erase, so the
// invalidated iterator is not touched again; with -1 every connection is refused.
bool FaultList::takeRefusal() {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != FaultKind::kRefuseConnection) continue;
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace anynet_sim
