#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "base/messages.h"
#include "config/config.h"

namespace brelk {

std::FILE* OpenIntFile(const platform::Platform& p, const char* base, char* name, int32_t number) {
  // The fallback BASE.INT always fits; the numbered names may not.
  const char* const formats[] = {"%s%02d.INT", "%s%01d.INT"};
  for (const char* format : formats) {
    const int length = std::snprintf(name, kIntNameSize, format, base, number);
    if (length < 0 || static_cast<size_t>(length) >= kIntNameSize) {
      p.log(kLogLevel, msg::kIntNameTooLong, number);
      continue;
    }
    if (std::FILE* file = p.openText(name)) return file;
  }
  std::snprintf(name, kIntNameSize, "%s.INT", base);
  return p.openText(name);
}

namespace {

constexpr uint64_t kRecordMagic = 0x42524C4B4E4F4445;  // "BRLKNODE"

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The record behind the entry when the driver made it for this very entry,
// else null. Nothing the entry points at is read before it proved readable.
NodeRecord* OwnRecord(const NodeEntry& node, int index) {
  if (index < 0 || index >= BRELK_NODE_COUNT || KeyToIndex(node.key) != index) return nullptr;
  const uintptr_t name = Address(node.hostName);
  if (name < offsetof(NodeRecord, name)) return nullptr;
  const uintptr_t at = name - offsetof(NodeRecord, name);
  if (at % alignof(NodeRecord) != 0) return nullptr;
  NodeRecord copy;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  if (!platform::CopyIfReadable(reinterpret_cast<const void*>(at), &copy, sizeof copy)) {
    return nullptr;
  }
  const uintptr_t entry = Address(copy.block) + offsetof(DriverPrivate, nodes) +
                          static_cast<uintptr_t>(index) * sizeof(NodeEntry);
  if (copy.magic != kRecordMagic || copy.index != index || entry != Address(&node)) return nullptr;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  return reinterpret_cast<NodeRecord*>(at);
}

}  // namespace

bool DefineNode(DriverPrivate& block, char key, const char* hostName, uint32_t address,
                const NodeOptions& options) {
  const int index = KeyToIndex(key);
  const size_t length = std::strlen(hostName);
  if (index < 0 || length >= kHostNameSize) return false;
  NodeEntry& node = block.nodes[index];
  NodeRecord* record = OwnRecord(node, index);
  if (record == nullptr) {
    record = new (std::nothrow) NodeRecord{};
    if (record == nullptr) return false;
    record->magic = kRecordMagic;
    record->block = &block;
    record->index = index;
  }
  std::memcpy(record->name, hostName, length + 1);
  record->socket = 0;
  record->options = options;
  record->stats = {};
  record->gateway = {};
  record->routes = {};
  node.ipAddress = address;
  node.key = key;
  node.hostName = record->name;
  node.socket = 0;
  node.connected = 0;
  node.failed = 0;
  node.networkType = kNetworkUnknown;
  return true;
}

bool NodeLoaded(const NodeEntry& node, int index) {
  const NodeRecord* record = OwnRecord(node, index);
  return record != nullptr && record->socket == node.socket;
}

bool ReclaimNode(NodeEntry& node, int index) {
  const NodeRecord* record = OwnRecord(node, index);
  if (record == nullptr) return false;
  node.socket = record->socket;
  return true;
}

NodeRecord& RecordOf(NodeEntry& node) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  return *reinterpret_cast<NodeRecord*>(Address(node.hostName) - offsetof(NodeRecord, name));
}

const NodeRecord& RecordOf(const NodeEntry& node) {
  return RecordOf(const_cast<NodeEntry&>(node));
}

Timeout NodeTimeout(const DriverPrivate& block, int index) {
  const int32_t own = RecordOf(block.nodes[index]).options.timeoutHundredths;
  if (own <= 0) return block;
  return {own / kHundredthsPerSecond, own % kHundredthsPerSecond * kMicrosPerHundredth};
}

void SetNodeSocket(NodeEntry& node, int32_t socket) {
  RecordOf(node).socket = socket;
  node.socket = socket;
}

size_t ParseNodeOptions(std::string_view rest, NodeOptions* options, std::string_view* unknown,
                        size_t capacity) {
  size_t unknowns = 0;
  node_words::ReadWords(rest, options, [&](std::string_view word) {
    if (unknowns < capacity) unknown[unknowns] = word;
    ++unknowns;
  });
  return unknowns;
}

namespace {

struct Counters {
  int linesRead = 0;
  int legalLines = 0;
  int clocksUsed = 0;
};

void TakeNodeLine(const platform::Platform& p, DriverPrivate& block, char key, const char* word,
                  size_t wordLength, char* hostName, const NodeOptions& options,
                  Counters& counters) {
  const int line = counters.linesRead;
  const int index = KeyToIndex(key);
  if (index < 0) {
    p.log(kLogLevel, msg::kIllegalKey, key, line);
    return;
  }
  if (wordLength >= kHostNameSize) {
    p.log(kLogLevel, msg::kHostNameTooLong, line);
    return;
  }
  std::memcpy(hostName, word, wordLength);
  hostName[wordLength] = '\0';
  uint32_t address = 0;
  if (!p.lookupHost(hostName, &address)) {
    p.log(kLogLevel, msg::kHostNotFound, hostName, line);
    return;
  }
  p.log(kLogLevel, msg::kHostFound, hostName, line);
  // A later line for the key replaces the node.
  if (!DefineNode(block, key, hostName, address, options)) {
    p.log(kLogLevel, msg::kNoMemoryForHost, hostName, line);
    return;
  }
  ++counters.legalLines;
}

bool TakeClockLine(const platform::Platform& p, DriverPrivate& block, const char* line,
                   Counters& counters) {
  const char* equals = std::strchr(line, '=');
  int arWord = 0;
  if (equals == nullptr || std::sscanf(equals, "= %d", &arWord) != 1) return false;
  const size_t nameLength = static_cast<size_t>(equals - line);
  if (nameLength >= sizeof block.clocks[0].gateName) {
    p.log(kLogLevel, msg::kClockGateNameTooLong, counters.linesRead);
    return true;
  }
  if (counters.clocksUsed >= BRELK_CLOCK_COUNT) {
    p.log(kLogLevel, msg::kTooManyClockLocations, counters.linesRead);
    return true;
  }
  ClockLocation& clock = block.clocks[counters.clocksUsed];
  std::memcpy(clock.gateName, line, nameLength);
  clock.gateName[nameLength] = '\0';
  clock.arWord = arWord;
  p.log(kLogLevel, msg::kClockLocation, clock.gateName, arWord);
  ++counters.clocksUsed;
  return true;
}

}  // namespace

Result LoadIntFile(const platform::Platform& p, DriverRequest* request) {
  DriverPrivate& block = *request->privateBlock;
  std::memset(block.clocks, 0, sizeof block.clocks);

  char name[kIntNameSize] = {};
  std::FILE* file = OpenIntFile(p, kIntBase, name, request->fileNumber);
  if (file == nullptr) {
    p.log(kLogLevel, msg::kIntFileNotFound);
    return Result::kRefused;
  }
  p.log(kLogLevel, msg::kIntFileFound, name);

  char* hostName = static_cast<char*>(std::malloc(kHostNameSize));
  if (hostName == nullptr) {
    std::fclose(file);
    return Result::kRefused;
  }

  Counters counters;
  char line[kIntLineSize];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    ++counters.linesRead;
    if (const std::optional<node_words::NodeLine> node = node_words::ScanNodeLine(line)) {
      // Words the driver does not know are left for `brelk check` to report.
      NodeOptions options;
      ParseNodeOptions(node->rest, &options, nullptr, 0);
      TakeNodeLine(p, block, node->key, node->host.data(), node->host.size(), hostName, options,
                   counters);
    } else if (!TakeClockLine(p, block, line, counters)) {
      p.log(kLogLevel, msg::kIllegalLine, counters.linesRead);
    }
  }

  std::free(hostName);
  std::fclose(file);
  p.log(kLogLevel, msg::kLinesRead, counters.legalLines, counters.linesRead);
  return Result::kDone;
}

int32_t FindClockLocation(const DriverPrivate& block, const char* gateText) {
  for (const ClockLocation& clock : block.clocks) {
    if (std::memchr(clock.gateName, '\0', sizeof clock.gateName) != nullptr &&
        std::strcmp(clock.gateName, gateText) == 0) {
      return clock.arWord;
    }
  }
  return kDefaultClockArWord;
}

void ReleaseNodes(DriverPrivate& block) {
  for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
    if (NodeRecord* record = OwnRecord(block.nodes[i], i)) {
      // A stale pointer to it must not pass for ours; volatile, or the
      // store would go as dead before the delete.
      *static_cast<volatile uint64_t*>(&record->magic) = 0;
      delete record;
    }
  }
  std::memset(block.nodes, 0, sizeof block.nodes);
}

}  // namespace brelk
