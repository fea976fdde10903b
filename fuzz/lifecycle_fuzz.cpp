// A host's whole session on a block it did not zero: requests on it zeroed
// before any cold start, cold start (once or twice) with an INT file or
// without, parse, read and write, EndKel. The driver must neither crash, nor close a socket
// it did not create or twice, nor keep one open after EndKel; ASan and
// LeakSanitizer watch its memory.
//
// Input: flags, the key of the gates used, the INT file's length and text,
// then bytes the block is filled with, over and over.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace {

using brelk::platform::Platform;

enum Flag : uint8_t {
  kIntFile = 1,        // BRELK.INT exists
  kEarlyRequests = 2,  // parse, read and write on the block zeroed, before it is filled
  kTwice = 4,          // cold start twice
};

constexpr int kFirstHandle = 0x4000;

// What the scripted platform keeps of one session, its context.
struct Session {
  std::string intFile;
  std::set<int> open;  // handles created and not yet closed
  int next = kFirstHandle;
};

Session& Of(void* context) {
  return *static_cast<Session*>(context);
}

int Log(void*, int, const char* format, std::va_list args) {
  // Formatted for real: a %s of a pointer out of a garbage block shows here.
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  return 0;
}
int Startup(void*, uint16_t, uint16_t* provided) {
  *provided = 0x0101;
  return 0;
}
std::FILE* OpenText(void* context, const char* name) {
  std::string& intFile = Of(context).intFile;
  if (std::strcmp(name, "BRELK.INT") != 0 || intFile.empty()) return nullptr;
  return fmemopen(intFile.data(), intFile.size(), "r");
}
bool NumericOnly(void*, const char* name, uint32_t* address) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  *address = a | b << 8 | c << 16 | d << 24;
  return true;
}
bool LocalTime(void*, int32_t, std::tm* out) {
  *out = std::tm{};
  out->tm_year = 140;
  out->tm_mday = 1;
  return true;
}
int64_t Zero(void*) {
  return 0;
}
int SocketCreate(void* context) {
  Session& session = Of(context);
  const int handle = session.next++;
  session.open.insert(handle);
  return handle;
}
int Connected(void*, int, uint32_t, uint16_t) {
  return 0;
}
int Ready(void*, int, int32_t) {
  return 0;
}
int WaitReady(void*, int, brelk::platform::WaitFor, int32_t, int32_t) {
  return 1;
}
long SendAll(void*, int, const void*, size_t size) {
  return static_cast<long>(size);
}
// The gateway never answers: every wait runs out at once.
long NoAnswer(void*, int, void*, size_t, int64_t, int32_t) {
  errno = ETIMEDOUT;
  return -1;
}
int NothingWaiting(void*, int) {
  errno = EAGAIN;
  return -1;
}
int Shutdown(void* context, int socket) {
  if (Of(context).open.count(socket) == 0) __builtin_trap();  // not ours, or closed
  return 0;
}
int Close(void* context, int socket) {
  if (Of(context).open.erase(socket) == 0) __builtin_trap();
  return 0;
}
int LastError(void*) {
  return errno;
}
int NoError(void*, int) {
  return 0;
}

// The system's other functions take no context: this one is the session's.
Platform Scripted(Session& session) {
  Platform p = brelk::platform::System();
  p.context = &session;
  p.vlog = &Log;
  p.startup = &Startup;
  p.lookupHost = &NumericOnly;
  p.openText = &OpenText;
  p.localTime = &LocalTime;
  p.monotonicMs = &Zero;
  p.socketCreate = &SocketCreate;
  p.connect = &Connected;
  p.setReceiveWait = &Ready;
  p.wait = &WaitReady;
  p.send = &SendAll;
  p.receive = &NoAnswer;
  p.peek = &NothingWaiting;
  p.shutdown = &Shutdown;
  p.close = &Close;
  p.lastError = &LastError;
  p.pendingError = &NoError;
  return p;
}

int32_t Call(const Platform& p, DriverPrivate* block, int32_t code, void* payload) {
  DriverRequest request{block, code, 0, {}, payload};
  const int32_t result = brelk::Dispatch(p, &request);
  if (result < 0 || result > 2) __builtin_trap();
  return result;
}

void UseGates(const Platform& p, DriverPrivate* block, char key) {
  char memory[] = "?F001005D00100";
  char clock[] = "?F001005!TIME_SYNC";
  char cmode[] = "?C001005D00100";
  for (char* text : {memory, clock, cmode}) {
    text[0] = key;
    ParseRecord parse{};
    parse.text = text;
    Call(p, block, BRELK_SINGLE_ADDRESS_PARSER, &parse);
    uint8_t data[8] = {};
    IoRecord io{};
    io.text = text;
    io.info = parse.info;
    io.count = 1;
    io.data = data;
    Call(p, block, BRELK_SINGLE_READ, &io);
    Call(p, block, BRELK_SINGLE_WRITE, &io);
  }
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string intFile = "1 = 127.0.0.1\nA = 10.0.0.2\n1F001005!PLC_TIME=100\n";
  const auto input = [](uint8_t flags, char key, const std::string& file, const std::string& fill) {
    return std::string{static_cast<char>(flags), key, static_cast<char>(file.size())} + file + fill;
  };
  return {
      input(kIntFile | kEarlyRequests, '1', intFile, "5"),
      input(kIntFile | kTwice, 'A', intFile, "A"),
      input(kEarlyRequests, '1', "", std::string(8, '\x31')),
      input(kEarlyRequests | kIntFile, '0', "0 = 127.0.0.1\n", "0"),
      input(kIntFile | kEarlyRequests | kTwice, 'Z', "Z = 1.2.3.4\n", std::string(1, '\0')),
      input(kIntFile, '1', intFile, std::string("\x31\x00\x00\x00\x00\x00\x00\x00", 8)),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session session;
  static const Platform p = Scripted(session);
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const char key = static_cast<char>(data[1]);
  const size_t intLength = std::min<size_t>(data[2], size - 3);
  session = {};
  if ((flags & kIntFile) != 0) {
    session.intFile.assign(reinterpret_cast<const char*>(data + 3), intLength);
  }
  const uint8_t* fill = data + 3 + intLength;
  const size_t fillLength = size - 3 - intLength;

  // On the heap, exactly its size: a step outside it is caught. Before its
  // cold start a block is safe to use only zeroed; whatever it holds then,
  // the cold start makes it the driver's.
  auto block = std::make_unique<DriverPrivate>();
  if ((flags & kEarlyRequests) != 0) UseGates(p, block.get(), key);
  auto* raw = reinterpret_cast<uint8_t*>(block.get());
  for (size_t i = 0; i < sizeof(DriverPrivate); ++i) {
    raw[i] = fillLength == 0 ? 0 : fill[i % fillLength];
  }
  ColdStartParams params{};
  params.timeout = 10;
  const int32_t first = Call(p, block.get(), BRELK_COLD_START, &params);
  if (first != (session.intFile.empty() ? 1 : 0)) __builtin_trap();
  UseGates(p, block.get(), key);
  if ((flags & kTwice) != 0) {
    Call(p, block.get(), BRELK_COLD_START, &params);
    UseGates(p, block.get(), key);
  }
  if (std::getenv("BRELK_FUZZ_LOG") != nullptr) {
    std::fprintf(stderr, "cold start %d, sockets made %d\n", first, session.next - kFirstHandle);
  }
  Call(p, block.get(), BRELK_END_KEL, nullptr);
  // Every socket the driver made is closed, and the node table is empty.
  if (!session.open.empty()) __builtin_trap();
  for (const NodeEntry& node : block->nodes) {
    if (node.hostName != nullptr || node.socket != 0) __builtin_trap();
  }
  return 0;
}
