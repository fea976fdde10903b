// Configuration: the INT file, the node table and the clock locations.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/gate_facts.h"
#include "base/messages.h"
#include "base/node_words.h"
#include "base/result.h"
#include "brelk/brelk.h"
#include "platform/platform.h"

namespace brelk {

inline constexpr int32_t kDefaultClockArWord = 18;
inline constexpr int16_t kNetworkUnknown = -1;
inline constexpr size_t kIntNameSize = 16;  // at most 15 characters
inline constexpr size_t kIntLineSize = node_words::kLinePieceSize;
inline constexpr size_t kHostNameSize = 50;  // at most 49 characters
inline constexpr char kIntBase[] = "BRELK";
// The unit of timeouts the host and the INT file give.
inline constexpr int32_t kHundredthsPerSecond = 100;
inline constexpr int32_t kMicrosPerHundredth = 10000;

using gate::KeyToIndex;  // station key to node index 0-35, or -1

// Tries BASEnn.INT, BASEn.INT, BASE.INT; `name` (kIntNameSize bytes) holds the
// name last tried. A name that would not fit is skipped with a message.
std::FILE* OpenIntFile(const platform::Platform& p, const char* base, char* name, int32_t number);

// Reads the INT file named by the request's file number into the block's
// node and clock tables: kDone read, kRefused not found (or no memory).
Result LoadIntFile(const platform::Platform& p, DriverRequest* request);

// The AR word that the INT file names for this gate text, else 18.
int32_t FindClockLocation(const DriverPrivate& block, const char* gateText);

// A gateway's socket timeout: the ColdStart one, or the node's own. Made
// from a block, it is the block's.
struct Timeout {
  int32_t sec;
  int32_t usec;
  constexpr Timeout(int32_t seconds, int32_t micros) : sec(seconds), usec(micros) {}
  constexpr Timeout(const DriverPrivate& block)  // NOLINT(google-explicit-constructor)
      : sec(block.timeoutSec), usec(block.timeoutUsec) {}
};

// Reads the words of a node line behind its host name. Words it does not
// know, or whose value is out of range, change nothing: the first
// `capacity` of them go to `unknown`; the answer is how many there were.
size_t ParseNodeOptions(std::string_view rest, NodeOptions* options, std::string_view* unknown,
                        size_t capacity);

// What the driver counts of a gateway since ColdStart, readable through
// the LINK_STATS gate.
struct LinkStats {
  uint32_t requests = 0;
  uint32_t goodAnswers = 0;
  uint32_t failedExchanges = 0;  // no connection, or no whole answer in step
  uint32_t rejectedAnswers = 0;  // answers the response check refused
  uint32_t connectionsOpened = 0;
  uint32_t demotions = 0;
  uint32_t refusedWhileDemoted = 0;
  int64_t lastGoodUs = -1;  // the monotonic clock in microseconds; -1 never
  int64_t lastRoundTripUs = 0;
  int64_t longestRoundTripUs = 0;
};

// A gateway's or a route's place in the scan (`demote=S`).
enum class LinkState : uint8_t {
  kOnScan,    // requests go out
  kDemoted,   // requests fail at once until the period ends
  kRetrying,  // the period is over: one try finds out whether it is back
};
constexpr std::string_view to_string(LinkState state) {
  switch (state) {
    case LinkState::kOnScan:
      return "on scan";
    case LinkState::kDemoted:
      return "demoted";
    case LinkState::kRetrying:
      return "retrying";
  }
  return "unknown";
}

// A demoted link's period: it starts at S and doubles with every failed
// retry, up to 8 S.
struct Demotion {
  LinkState state = LinkState::kOnScan;
  int64_t sinceMs = 0;
  int64_t untilMs = 0;
  int64_t periodMs = 0;
  uint32_t refused = 0;  // in this demotion
};

// A demoted gateway's retry, looked at without waiting by each request:
// the connect, then the network question on it.
enum class RetryStep : uint8_t { kConnecting, kAsking };

struct GatewayLink {
  Demotion demotion;
  RetryStep step = RetryStep::kConnecting;
  int64_t retryStartMs = 0;
  // After a route failed and the connection was reopened, the new one asks
  // the network again: a gateway that froze shows itself there.
  bool askNetwork = false;
};

// A controller reached through the gateway: every gate of that network and
// node, both series. Only demoted routes take a slot; with every slot
// taken, a further failing route stays on scan (it costs its waits, as
// without `demote`), and healthy routes are never refused for it.
inline constexpr size_t kRouteSlots = 32;
struct RouteLink {
  uint8_t network = 0;
  uint8_t node = 0;
  Demotion demotion;  // kOnScan: the slot is free
};
struct RouteTable {
  RouteLink slots[kRouteSlots];
  bool fullLogged = false;  // until a slot frees
};

// The driver's own record of a node it defined. The entry's hostName points
// at `name`, so the host still sees the bare name there; the rest tells the
// driver's entries from whatever a block the host did not zero holds.
struct NodeRecord {
  uint64_t magic;
  const DriverPrivate* block;
  int32_t index;
  int32_t socket;  // the one the driver created for the entry, 0 none
  // Set only in the process that loaded the node: a forked child must not
  // share its connection.
  platform::ProcessMark mark;
  int32_t process;   // where the kernel cannot wipe the mark; else 0
  bool refusalSaid;  // a request refused for another block or process said so
  // The entry of the block a request came through last, when that was a
  // copy of `block`: the host moved it there, so an EndKel on it ends the
  // node. A garbage block that only names the record never gets here.
  const NodeEntry* movedTo;
  char name[kHostNameSize];
  NodeOptions options;
  LinkStats stats;
  GatewayLink gateway;
  RouteTable routes;
};

// Defines the node of `key` as the driver's: `hostName` (at most 49
// characters) at `address`, no socket. A node defined before is replaced;
// its socket must be closed before. False for a key that names no node, a
// name too long or no memory.
bool DefineNode(DriverPrivate& block, char key, const char* hostName, uint32_t address,
                const NodeOptions& options = {});

// The record of an entry NodeLoaded accepted in the same request: it is
// where the entry's name is, with no need to look again.
NodeRecord& RecordOf(NodeEntry& node);
const NodeRecord& RecordOf(const NodeEntry& node);

// The timeout of the node's gateway: its own, else the ColdStart one. Only
// for an entry accepted as above.
Timeout NodeTimeout(const DriverPrivate& block, int index);

// What a request finds at an entry. Between ColdStart and EndKel the block
// is the driver's: this reads in memory what ColdStart wrote (the key at
// its slot, the record's mark, index and way back to the entry) and asks
// the kernel nothing.
enum class NodeCheck : uint8_t { kOurs, kNotLoaded, kOtherBlock, kOtherProcess };
NodeCheck CheckNode(const NodeEntry& node, int index);

// True for an entry the driver defined, in this block and process, whose
// socket is the one the driver created: only those are used.
bool NodeLoaded(const NodeEntry& node, int index);

// As NodeLoaded, and a node of the driver's refused because the host moved
// the block or forked says so, once; the moved block is noted, so that its
// EndKel ends the node.
bool AcceptNode(const platform::Platform& p, const NodeEntry& node, int index);

// For an entry the driver defined, proved through the kernel whatever the
// block holds, puts the socket the driver created back into it (the host may
// have overwritten it) and answers true: what it holds then is the driver's
// to close.
bool ReclaimNode(NodeEntry& node, int index);

// Sets the entry's socket and its record's, so a socket is only ever closed
// by the one who made it. Only for an entry NodeLoaded or ReclaimNode
// accepted in the same request: the record is not looked at again.
void SetNodeSocket(NodeEntry& node, int32_t socket);

// Releases the node records: every entry ends up not defined, but one that
// could not be checked (logged), which is left as it is. Sockets must be
// closed before (the transport's CloseAllNodes).
void ReleaseNodes(const platform::Platform& p, DriverPrivate& block);

}  // namespace brelk
