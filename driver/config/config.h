// Configuration: the INT file, the node table and the clock locations.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/log.h"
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

enum class IntFile { kRead, kNotRead };
// Reads the INT file named by the request's file number into the block's
// node and clock tables.
IntFile LoadIntFile(const platform::Platform& p, DriverRequest* request);

// The AR word that the INT file names for this gate text, else 18.
int32_t FindClockLocation(const DriverPrivate& block, const char* gateText);

// True for an entry the loader filled: only those hold a socket or a
// host-name copy of ours. A block the host did not zero must not make us
// close or free what is not ours.
bool NodeLoaded(const NodeEntry& node, int index);

// Releases the host-name copies: every entry ends up not defined. Sockets
// must be closed before (the transport's CloseNodeSockets).
void ReleaseNodes(DriverPrivate& block);

}  // namespace brelk
