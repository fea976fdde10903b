// Configuration: the INT file, the node table and the clock locations.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/log.h"
#include "base/result.h"
#include "brelk/brelk.h"
#include "platform/platform.h"

namespace brelk {

inline constexpr int32_t kDefaultClockArWord = 18;
inline constexpr int16_t kNetworkUnknown = -1;
inline constexpr size_t kIntNameSize = 16;   // at most 15 characters
inline constexpr size_t kIntLineSize = 256;  // pieces of at most 255 characters
inline constexpr size_t kHostNameSize = 50;  // at most 49 characters
inline constexpr char kIntBase[] = "BRELK";

// Station key to node index 0-35, or -1.
inline constexpr int KeyToIndex(char key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'Z') return key - 'A' + 10;
  return -1;
}

// Tries BASEnn.INT, BASEn.INT, BASE.INT; `name` (kIntNameSize bytes) holds the
// name last tried. A name that would not fit is skipped with a message.
std::FILE* OpenIntFile(const platform::Platform& p, const char* base, char* name, int32_t number);

// Reads the INT file named by the request's file number into the block's
// node and clock tables: kDone read, kRefused not found (or no memory).
Result LoadIntFile(const platform::Platform& p, DriverRequest* request);

// The AR word that the INT file names for this gate text, else 18.
int32_t FindClockLocation(const DriverPrivate& block, const char* gateText);

// The driver's own record of a node it defined. The entry's hostName points
// at `name`, so the host still sees the bare name there; the rest tells the
// driver's entries from whatever a block the host did not zero holds.
struct NodeRecord {
  uint64_t magic;
  const DriverPrivate* block;
  int32_t index;
  int32_t socket;  // the one the driver created for the entry, 0 none
  char name[kHostNameSize];
};

// Defines the node of `key` as the driver's: `hostName` (at most 49
// characters) at `address`, no socket. A node defined before is replaced;
// its socket must be closed before. False for a key that names no node, a
// name too long or no memory.
bool DefineNode(DriverPrivate& block, char key, const char* hostName, uint32_t address);

// True for an entry the driver defined whose socket is the one the driver
// created: only those are used. A block the host did not zero must not make
// us use, close or free what is not ours.
bool NodeLoaded(const NodeEntry& node, int index);

// True for an entry as only the driver's own good exchange leaves it:
// connected, in step, its network known. Checked without a system call, so
// a request on a working connection costs none; garbage matches it by
// chance far less than once in 2^64 tries. Such an entry is only used for
// the exchange: anything that closes, frees or reads its name asks
// NodeLoaded first.
bool NodeInService(const NodeEntry& node, int index);

// For an entry the driver defined, puts the socket the driver created back
// into it (the host may have overwritten it) and answers true: what it holds
// then is the driver's to close.
bool ReclaimNode(NodeEntry& node, int index);

// Sets the entry's socket and its record's, so a socket is only ever closed
// by the one who made it. Only for an entry NodeLoaded or ReclaimNode
// accepted in the same request: the record is not looked at again.
void SetNodeSocket(NodeEntry& node, int32_t socket);

// Releases the node records: every entry ends up not defined. Sockets must
// be closed before (the transport's CloseAllNodes).
void ReleaseNodes(DriverPrivate& block);

}  // namespace brelk
