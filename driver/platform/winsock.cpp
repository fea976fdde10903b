// The platform over Windows Sockets and the C runtime: one small function per
// member of the table. Error codes are WSAGetLastError() numbers.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "platform/host_log.h"

namespace brelk::platform {
namespace {

// The node table keeps a socket in 32 bits, while a SOCKET is pointer-sized
// on 64-bit Windows. Windows handles have 32 significant bits (32-bit and
// 64-bit processes share them), so truncating and sign-extending back gives
// the same SOCKET.
SOCKET ToSocket(int socket) {
  return static_cast<SOCKET>(static_cast<intptr_t>(socket));
}

int Startup(void* /*context*/, uint16_t requested, uint16_t* provided) {
  // No WSACleanup anywhere: the host may hold sockets of its own, and
  // Windows releases ours with the process.
  WSADATA data{};
  const int rc = WSAStartup(requested, &data);
  if (rc != 0) return rc;
  *provided = data.wVersion;
  return 0;
}

bool LookupHost(void* /*context*/, const char* name, uint32_t* address) {
  const hostent* host = gethostbyname(name);
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != sizeof *address ||
      host->h_addr_list[0] == nullptr) {
    return false;
  }
  std::memcpy(address, host->h_addr_list[0], sizeof *address);
  return true;
}

bool AddressToText(void* /*context*/, uint32_t address, char* out, size_t outSize) {
  in_addr in{};
  in.s_addr = address;
  const char* text = inet_ntoa(in);
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  if (length >= outSize) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// Text mode: CR LF line ends arrive as LF. Only a regular file is an INT
// file: a folder or a device is none.
std::FILE* OpenText(void* /*context*/, const char* name) {
  std::FILE* file = std::fopen(name, "rt");
  struct _stat info {};
  if (file != nullptr &&
      (_fstat(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// From the system, not time(): a 32-bit time_t ends in January 2038.
bool LocalTime(void* /*context*/, int32_t secondsAhead, std::tm* out) {
  SYSTEMTIME now{};
  if (secondsAhead == 0) {
    GetLocalTime(&now);
  } else {
    // The zone's rules for that moment, not today's offset.
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = utc.dwLowDateTime;
    ticks.HighPart = utc.dwHighDateTime;
    ticks.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(secondsAhead) * 10000000LL);
    utc.dwLowDateTime = ticks.LowPart;
    utc.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME universal{};
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &now)) {
      return false;
    }
  }
  *out = std::tm{};
  out->tm_year = now.wYear - 1900;
  out->tm_mon = now.wMonth - 1;
  out->tm_mday = now.wDay;
  out->tm_hour = now.wHour;
  out->tm_min = now.wMinute;
  out->tm_sec = now.wSecond;
  out->tm_wday = now.wDayOfWeek;
  out->tm_isdst = -1;
  return true;
}

int64_t MonotonicMs(void* /*context*/) {
  return static_cast<int64_t>(GetTickCount64());
}

int64_t MonotonicUs(void* /*context*/) {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart / frequency.QuadPart * 1000000 +
         count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

int SocketCreate(void* /*context*/) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  u_long on = 1;
  if (s == 0 || s > static_cast<SOCKET>(INT_MAX) || ioctlsocket(s, FIONBIO, &on) != 0) {
    const int code = s == 0 || s > static_cast<SOCKET>(INT_MAX) ? WSAEMFILE : WSAGetLastError();
    closesocket(s);
    WSASetLastError(code);
    return -1;
  }
  // Like close-on-exec: a program the host starts must not inherit it.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a SOCKET is a kernel handle by number
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(s);
}

int Connect(void* /*context*/, int socket, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  const int rc = ::connect(ToSocket(socket), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return rc == 0 ? 0 : -1;
}

// select counts sockets on Windows: any handle value fits an fd_set. A
// failed connect shows in the exception set, not as writable, so a wait
// for writing watches both.
int Wait(void* /*context*/, int socket, WaitFor what, int32_t sec, int32_t usec) {
  if (sec < 0 || usec < 0) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  const SOCKET s = ToSocket(socket);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval limit{};
  limit.tv_sec = static_cast<long>(sec) + usec / 1000000;
  limit.tv_usec = static_cast<long>(usec % 1000000);
  const bool reading = what == WaitFor::kReadable;
  const int rc = ::select(0, reading ? &ready : nullptr, reading ? nullptr : &ready,
                          reading ? nullptr : &failed, &limit);
  return rc == SOCKET_ERROR ? -1 : rc;
}

int ChunkSize(size_t size) {
  return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

long Send(void* /*context*/, int socket, const void* data, size_t size) {
  const int n = ::send(ToSocket(socket), static_cast<const char*>(data), ChunkSize(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long Take(int socket, void* data, size_t size, int flags) {
  const int n = ::recv(ToSocket(socket), static_cast<char*>(data), ChunkSize(size), flags);
  return n == SOCKET_ERROR ? -1 : n;
}

// Windows has no wait inside a receive on a non-blocking socket: select
// does the waiting, so there is nothing to ready.
int SetReceiveWait(void* /*context*/, int, int32_t) {
  return 0;
}

// select, then a receive on the non-blocking socket. Windows delivers no
// signals into the wait; the deadline bounds each select.
long Receive(void* /*context*/, int socket, void* data, size_t size, int64_t untilMs,
             int32_t /*receiveWaitMs*/) {
  for (;;) {
    const int64_t left = untilMs - MonotonicMs(nullptr);
    const int64_t ms = left < 0 ? 0 : left > INT_MAX ? INT_MAX : left;
    const int rc = Wait(nullptr, socket, WaitFor::kReadable, static_cast<int32_t>(ms / 1000),
                        static_cast<int32_t>(ms % 1000) * 1000);
    if (rc < 0) return -1;
    if (rc == 0) {
      WSASetLastError(WSAETIMEDOUT);
      return -1;
    }
    const long n = Take(socket, data, size, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && left > 0) continue;
    return n;
  }
}

int Peek(void* /*context*/, int socket) {
  char byte = 0;
  const long n = Take(socket, &byte, 1, MSG_PEEK);
  return n > 0 ? 1 : static_cast<int>(n);
}

int Shutdown(void* /*context*/, int socket) {
  return ::shutdown(ToSocket(socket), SD_BOTH) == 0 ? 0 : -1;
}

int Close(void* /*context*/, int socket) {
  return closesocket(ToSocket(socket)) == 0 ? 0 : -1;
}

int LastError(void* /*context*/) {
  return WSAGetLastError();
}

int PendingError(void* /*context*/, int socket) {
  const SOCKET s = ToSocket(socket);
  int code = 0;
  int length = sizeof code;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) != 0) {
    return WSAGetLastError();
  }
  if (code != 0) return code;
  // Ready without an error can still mean "not yet": ask the peer.
  sockaddr_in peer{};
  int peerLength = sizeof peer;
  return getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? 0 : WSAENOTCONN;
}

SocketCondition Classify(void* /*context*/, int code) {
  switch (code) {
    case WSAEWOULDBLOCK:
      return SocketCondition::kWouldBlock;
    case WSAEINPROGRESS:
      return SocketCondition::kInProgress;
    case WSAEISCONN:
      return SocketCondition::kAlreadyConnected;
    case WSAETIMEDOUT:
      return SocketCondition::kTimedOut;
    default:
      return SocketCondition::kOther;
  }
}

constexpr Platform kSystem{
    .context = nullptr,
    .vlog = &HostLog,
    .startup = &Startup,
    .lookupHost = &LookupHost,
    .addressToText = &AddressToText,
    .openText = &OpenText,
    .localTime = &LocalTime,
    .monotonicMs = &MonotonicMs,
    .monotonicUs = &MonotonicUs,
    .socketCreate = &SocketCreate,
    .connect = &Connect,
    .wait = &Wait,
    .send = &Send,
    .setReceiveWait = &SetReceiveWait,
    .receive = &Receive,
    .peek = &Peek,
    .shutdown = &Shutdown,
    .close = &Close,
    .lastError = &LastError,
    .pendingError = &PendingError,
    .classify = &Classify,
};

}  // namespace

const Platform& System() {
  return kSystem;
}

bool CopyIfReadable(const void* from, void* to, size_t size) {
  return CopyChecked(from, to, size) == Copied::kWhole;
}

// No process of Windows starts as a copy of another: the mark needs no
// wiping.
ProcessMark MakeProcessMark() {
  auto* at = static_cast<volatile uint32_t*>(
      VirtualAlloc(nullptr, sizeof(uint32_t), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (at == nullptr) return {};
  *at = kProcessMark;
  return {at, true};
}

void DropProcessMark(const ProcessMark& mark) {
  if (mark.at != nullptr) VirtualFree(const_cast<uint32_t*>(mark.at), 0, MEM_RELEASE);
}

int32_t CurrentProcess() {
  return static_cast<int32_t>(GetCurrentProcessId());
}

Copied CopyChecked(const void* from, void* to, size_t size) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  const uintptr_t start = reinterpret_cast<uintptr_t>(from);
  if (size == 0) return Copied::kWhole;
  if (start + size < start) return Copied::kUnreadable;
  // The range may span regions: each must be committed, readable and no
  // guard page (touching one would fire the host's guard).
  for (uintptr_t at = start; at < start + size;) {
    MEMORY_BASIC_INFORMATION info{};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the walk steps through addresses as numbers
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) {
      return Copied::kUnreadable;
    }
    if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 ||
        (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
      return Copied::kUnreadable;
    }
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  std::memcpy(to, from, size);
  return Copied::kWhole;
}

}  // namespace brelk::platform
