// The driver's view of the operating system: Windows Sockets semantics over
// POSIX (posix.cpp) or Windows Sockets itself (winsock.cpp), name lookup,
// files, local time and the host's log function.
//
// The driver reaches all of it through one read-only table, so a test can
// hand in a scripted table instead of the real one. The driver keeps no
// writable global state; the table is passed down explicitly, and a fake
// keeps its own in the table's context.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace brelk::platform {

// Conditions of a failed socket call, as the driver tells them apart. Error
// codes themselves are the platform's numbers (errno on POSIX, Windows
// Sockets numbers on Windows), shown unchanged in messages.
enum class SocketCondition { kOther, kWouldBlock, kInProgress, kAlreadyConnected, kTimedOut };
constexpr std::string_view to_string(SocketCondition condition) {
  switch (condition) {
    case SocketCondition::kOther:
      return "other";
    case SocketCondition::kWouldBlock:
      return "would block";
    case SocketCondition::kInProgress:
      return "in progress";
    case SocketCondition::kAlreadyConnected:
      return "already connected";
    case SocketCondition::kTimedOut:
      return "timed out";
  }
  return "unknown";
}

// What a wait on one socket is for.
enum class WaitFor { kReadable = 0, kWritable = 1 };
constexpr std::string_view to_string(WaitFor what) {
  return what == WaitFor::kReadable ? "readable" : "writable";
}

struct Platform {
  // Handed first to every function below: the state of what stands behind
  // the table (a test's fake). The real platforms need none.
  void* context;

  // The host's logging service, MARVEK's err, fed a formatted message's
  // arguments. The driver calls log() below.
  int (*vlog)(void* context, int level, const char* format, std::va_list args)
      __attribute__((format(printf, 3, 0)));

  // ---- socket start-up: asks for `requested` (low byte major, high byte
  // minor); returns 0 and the version it provides, or an error code.
  int (*startup)(void* context, uint16_t requested, uint16_t* provided);

  // ---- names
  // IPv4 address (network byte order) of `name`: host name or dotted text.
  bool (*lookupHost)(void* context, const char* name, uint32_t* address);
  // Dotted-decimal text of `address` into `out`; false when it does not fit.
  bool (*addressToText)(void* context, uint32_t address, char* out, size_t outSize);

  // ---- INT file, relative to the current directory: a regular file opened
  // for reading as text, or null.
  std::FILE* (*openText)(void* context, const char* name);

  // ---- local time of the PC, broken down: now, or `secondsAhead` from
  // now as the clock will show it then (a daylight-saving change between
  // counts).
  bool (*localTime)(void* context, int32_t secondsAhead, std::tm* out);
  // Milliseconds of a monotonic clock, for deadlines.
  int64_t (*monotonicMs)(void* context);
  // Microseconds of the same clock, for round trips.
  int64_t (*monotonicUs)(void* context);

  // ---- sockets. Handles are positive; 0 is never a handle. Unless said
  // otherwise a call returns at once: -1 with the condition in lastError()
  // where it would have to wait.
  // A non-blocking IPv4 stream socket; -1 on failure.
  int (*socketCreate)(void* context);
  int (*connect)(void* context, int socket, uint32_t address, uint16_t port);  // 0 or -1
  // Waits until `socket` is ready for `what` or `sec`/`usec` passed.
  // > 0 ready, 0 time ran out, < 0 the wait itself failed.
  int (*wait)(void* context, int socket, WaitFor what, int32_t sec, int32_t usec);
  long (*send)(void* context, int socket, const void* data, size_t size);  // bytes sent or -1
  // Sets how long a receive on a connected socket may wait up to, inside
  // the receive call itself (`waitMs`), which saves a call per answer
  // where the platform can. 0, or -1 when it cannot (receives still wait
  // as long as asked, by other means).
  int (*setReceiveWait)(void* context, int socket, int32_t waitMs);
  // Waits for bytes until `untilMs` on the clock of `monotonicMs`, then
  // takes what is there: bytes, 0 closed, -1 failed. When nothing came by
  // then: -1 and a timed-out condition. A signal does not lengthen the
  // wait, kept to the millisecond; an `untilMs` that has passed only takes
  // what is waiting. `receiveWaitMs` is what setReceiveWait was given.
  long (*receive)(void* context, int socket, void* data, size_t size, int64_t untilMs,
                  int32_t receiveWaitMs);
  // Looks without waiting whether bytes wait to be read: 1 they do, 0 the
  // gateway closed the connection, -1 with a would-block condition when
  // nothing waits, -1 otherwise when the connection failed.
  int (*peek)(void* context, int socket);
  int (*shutdown)(void* context, int socket);  // both directions
  int (*close)(void* context, int socket);
  int (*lastError)(void* context);                 // error code of the last failed call
  int (*pendingError)(void* context, int socket);  // outcome of a non-blocking connect: 0 connected
  SocketCondition (*classify)(void* context, int errorCode);

  // err(level, format, ...) through vlog. The compiler checks every
  // message's arguments against its format.
  int log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
};

// The real platform of this machine.
const Platform& System();

// Copies `size` bytes at `from` into `to` when all of them are readable
// memory of this process; false (and `to` undefined) otherwise. Pointers
// out of a block the host did not zero are checked this way before use.
// Not in the table: memory is never scripted, and it is asked where no
// table is at hand.
bool CopyIfReadable(const void* from, void* to, size_t size);

// The same copy, telling an unreadable range from one that could not be
// checked at all (the kernel refused the copy and no descriptor was free
// for the other way).
enum class Copied : uint8_t { kWhole, kUnreadable, kNotChecked };
Copied CopyChecked(const void* from, void* to, size_t size);

// A word that reads kProcessMark only in the process that made it: where
// the kernel can, it wipes the word's page in a child process, and
// `wiped` is true; elsewhere the process must be compared
// (CurrentProcess) to tell. `at` is null when no memory came.
inline constexpr uint32_t kProcessMark = 0x42524B50;  // "BRKP"
struct ProcessMark {
  volatile uint32_t* at = nullptr;
  bool wiped = false;
};
ProcessMark MakeProcessMark();
void DropProcessMark(const ProcessMark& mark);
int32_t CurrentProcess();

}  // namespace brelk::platform
