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
    if (std::FILE* file = p.openText(p.context, name)) return file;
  }
  std::snprintf(name, kIntNameSize, "%s.INT", base);
  return p.openText(p.context, name);
}

namespace {

constexpr uint64_t kRecordMagic = 0x42524C4B4E4F4445;  // "BRLKNODE"

uintptr_t Address(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

uintptr_t EntryAddress(const NodeRecord& record, int index) {
  return Address(record.block) + offsetof(DriverPrivate, nodes) +
         static_cast<uintptr_t>(index) * sizeof(NodeEntry);
}

// Where the record of an entry would be; 0 for a name that cannot be one.
uintptr_t RecordAddress(const NodeEntry& node, int index) {
  if (index < 0 || index >= BRELK_NODE_COUNT || KeyToIndex(node.key) != index) return 0;
  const uintptr_t name = Address(node.hostName);
  if (name < offsetof(NodeRecord, name)) return 0;
  const uintptr_t at = name - offsetof(NodeRecord, name);
  return at % alignof(NodeRecord) == 0 ? at : 0;
}

bool InThisProcess(uint32_t mark, const NodeRecord& record) {
  return mark == platform::kProcessMark &&
         (record.mark.wiped || record.process == platform::CurrentProcess());
}

// The record behind the entry when the driver made it for this very entry
// in this process, proved through the kernel: nothing the entry points at
// is read before it proved readable. `unchecked` when the kernel could not
// tell.
struct Proof {
  NodeRecord* record = nullptr;
  bool unchecked = false;
};
// What a kernel copy that was not whole makes of the proof; nothing when
// it was whole.
std::optional<Proof> NotWhole(platform::Copied copied) {
  switch (copied) {
    case platform::Copied::kWhole:
      return std::nullopt;
    case platform::Copied::kUnreadable:
      return Proof{};
    case platform::Copied::kNotChecked:
      return Proof{.unchecked = true};
  }
  return Proof{};
}

// Where the record may sit: `kThisEntry` for one made for this very entry,
// `kOrMovedHere` also for one whose block the host moved here, as a request
// through this entry showed.
enum class Home : uint8_t { kThisEntry, kOrMovedHere };

Proof OwnRecord(const NodeEntry& node, int index, Home home = Home::kThisEntry) {
  const uintptr_t at = RecordAddress(node, index);
  if (at == 0) return {};
  NodeRecord copy;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  const auto* record = reinterpret_cast<const void*>(at);
  if (const auto failed = NotWhole(platform::CopyChecked(record, &copy, sizeof copy))) {
    return *failed;
  }
  if (copy.magic != kRecordMagic || copy.index != index) return {};
  const bool moved = home == Home::kOrMovedHere && copy.movedTo == &node;
  if (EntryAddress(copy, index) != Address(&node) && !moved) return {};
  uint32_t mark = 0;
  const auto* markAt = const_cast<const uint32_t*>(copy.mark.at);
  if (const auto failed = NotWhole(platform::CopyChecked(markAt, &mark, sizeof mark))) {
    return *failed;
  }
  if (!InThisProcess(mark, copy)) return {};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  return {.record = reinterpret_cast<NodeRecord*>(at)};
}

void FreeRecord(NodeRecord* record) {
  // A stale pointer to it must not pass for ours; volatile, or the store
  // would go as dead before the delete.
  *static_cast<volatile uint64_t*>(&record->magic) = 0;
  platform::DropProcessMark(record->mark);
  delete record;
}

}  // namespace

bool DefineNode(DriverPrivate& block, char key, const char* hostName, uint32_t address,
                const NodeOptions& options) {
  const int index = KeyToIndex(key);
  const size_t length = std::strlen(hostName);
  if (index < 0 || length >= kHostNameSize) return false;
  NodeEntry& node = block.nodes[index];
  NodeRecord* record = OwnRecord(node, index).record;
  if (record == nullptr) {
    const platform::ProcessMark mark = platform::MakeProcessMark();
    if (mark.at == nullptr) return false;
    record = new (std::nothrow) NodeRecord{};
    if (record == nullptr) {
      platform::DropProcessMark(mark);
      return false;
    }
    record->magic = kRecordMagic;
    record->block = &block;
    record->index = index;
    record->mark = mark;
    record->process = mark.wiped ? 0 : platform::CurrentProcess();
  }
  record->refusalSaid = false;
  record->movedTo = nullptr;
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

namespace {

struct Checked {
  NodeCheck check;
  NodeRecord* record;
};

Checked Check(const NodeEntry& node, int index) {
  const uintptr_t at = RecordAddress(node, index);
  if (at == 0) return {NodeCheck::kNotLoaded, nullptr};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record is found from its name by address
  auto* record = reinterpret_cast<NodeRecord*>(at);
  if (record->magic != kRecordMagic || record->index != index) {
    return {NodeCheck::kNotLoaded, nullptr};
  }
  if (!InThisProcess(*record->mark.at, *record)) return {NodeCheck::kOtherProcess, record};
  if (EntryAddress(*record, index) != Address(&node)) return {NodeCheck::kOtherBlock, record};
  return {record->socket == node.socket ? NodeCheck::kOurs : NodeCheck::kNotLoaded, record};
}

}  // namespace

NodeCheck CheckNode(const NodeEntry& node, int index) {
  return Check(node, index).check;
}

bool NodeLoaded(const NodeEntry& node, int index) {
  return CheckNode(node, index) == NodeCheck::kOurs;
}

bool AcceptNode(const platform::Platform& p, const NodeEntry& node, int index) {
  const auto [check, found] = Check(node, index);
  if (check == NodeCheck::kOurs) {
    // The block it was copied to was not the host's only one after all.
    if (found->movedTo != nullptr) found->movedTo = nullptr;
    return true;
  }
  if (check == NodeCheck::kNotLoaded) return false;
  NodeRecord& record = *found;
  if (check == NodeCheck::kOtherBlock) record.movedTo = &node;
  if (!record.refusalSaid) {
    record.refusalSaid = true;
    p.log(kLogLevel,
          check == NodeCheck::kOtherBlock ? msg::kNodeOtherBlock : msg::kNodeOtherProcess,
          node.key);
  }
  return false;
}

bool ReclaimNode(NodeEntry& node, int index) {
  const NodeRecord* record = OwnRecord(node, index, Home::kOrMovedHere).record;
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
  if (!p.lookupHost(p.context, hostName, &address)) {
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

void ReleaseNodes(const platform::Platform& p, DriverPrivate& block) {
  for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
    NodeEntry& node = block.nodes[i];
    // The host holds one block: once it has used a moved one, what that
    // names is freed with it, not left behind in memory given back.
    const Proof proof = OwnRecord(node, i, Home::kOrMovedHere);
    if (proof.unchecked) {
      // Cleared, a node of ours would leak its connection for good.
      p.log(kLogLevel, msg::kNodeNotChecked, node.key);
      continue;
    }
    if (proof.record != nullptr) FreeRecord(proof.record);
    std::memset(&node, 0, sizeof node);
  }
}

}  // namespace brelk
