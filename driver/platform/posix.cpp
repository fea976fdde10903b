// The platform over POSIX sockets and the C library.
#include "platform/platform.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "platform/host_log.h"

namespace brelk::platform {
namespace {

constexpr uint16_t kProvidedVersion = 0x0101;

int Startup(void* /*context*/, uint16_t /*requested*/, uint16_t* provided) {
  *provided = kProvidedVersion;
  return 0;
}

bool LookupHost(void* /*context*/, const char* name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  return true;
}

bool AddressToText(void* /*context*/, uint32_t address, char* out, size_t outSize) {
  in_addr in{};
  in.s_addr = address;
  return outSize <= INT_MAX &&
         inet_ntop(AF_INET, &in, out, static_cast<socklen_t>(outSize)) != nullptr;
}

// Only a regular file is an INT file: a folder would read as an empty file,
// a device or a pipe might never end.
std::FILE* OpenText(void* /*context*/, const char* name) {
  std::FILE* file = std::fopen(name, "r");
  struct stat info {};
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool LocalTime(void* /*context*/, int32_t secondsAhead, std::tm* out) {
  const std::time_t then = std::time(nullptr) + secondsAhead;
  return localtime_r(&then, out) != nullptr;
}

int SocketCreate(void* /*context*/) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd == 0) {
    // 0 means "no socket" to the driver: move it off descriptor 0.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

int Connect(void* /*context*/, int socket, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? 0 : -1;
}

int64_t MonotonicMs(void* /*context*/) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int64_t MonotonicUs(void* /*context*/) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// poll, not select: select corrupts memory for descriptors of 1024 and more.
int Wait(void* /*context*/, int socket, WaitFor what, int32_t sec, int32_t usec) {
  if (sec < 0 || usec < 0) return -1;
  const int64_t total = int64_t{sec} * 1000 + (int64_t{usec} + 999) / 1000;
  const int64_t deadline = MonotonicMs(nullptr) + total;
  pollfd p{};
  p.fd = socket;
  p.events = what == WaitFor::kReadable ? POLLIN : POLLOUT;
  for (;;) {
    const int64_t left = deadline - MonotonicMs(nullptr);
    const int rc = ::poll(&p, 1, static_cast<int>(left < 0 ? 0 : left > INT_MAX ? INT_MAX : left));
    if (rc >= 0) {
      if (rc > 0 && (p.revents & POLLNVAL)) {
        errno = EBADF;
        return -1;
      }
      return rc;
    }
    if (errno != EINTR) return -1;
  }
}

long Send(void* /*context*/, int socket, const void* data, size_t size) {
  // MSG_NOSIGNAL: a gateway that closed the connection must not kill the host.
  ssize_t n;
  do n = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// The socket blocks from here on, but only a receive waits, and only as
// long as SO_RCVTIMEO says: the kernel's wait inside recv costs no call of
// its own. Every other call passes MSG_DONTWAIT. The kernel ends that wait
// late (seen: up to 20 ms a second), so it stops short of the try's end
// and a poll, which ends on time, waits the rest.
int SetReceiveWait(void* /*context*/, int socket, int32_t waitMs) {
  if (waitMs <= 0) return -1;  // 0 would mean "for ever"
  constexpr int32_t kLongestLateMs = 50;
  const int32_t kernelMs = waitMs - std::min(waitMs / 2, kLongestLateMs);
  timeval timeout{};
  timeout.tv_sec = kernelMs / 1000;
  timeout.tv_usec = static_cast<suseconds_t>(kernelMs % 1000) * 1000;
  if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return -1;
  // Only O_NONBLOCK among the status flags is ever set on our sockets.
  return fcntl(socket, F_SETFL, 0) < 0 ? -1 : 0;
}

// A wait of the socket's whole timeout happens inside recv, one call; a
// shorter one (the rest of a frame, the time left after a signal) is a
// poll for what is left, then a receive that does not wait.
long Receive(void* /*context*/, int socket, void* data, size_t size, int64_t untilMs,
             int32_t receiveWaitMs) {
  bool inKernel = receiveWaitMs > 0;
  pollfd p{};
  p.fd = socket;
  p.events = POLLIN;
  for (;;) {
    const int64_t left = untilMs - MonotonicMs(nullptr);
    if (inKernel && left + 1 >= receiveWaitMs) {
      const ssize_t n = ::recv(socket, data, size, 0);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      // Timed out with its deadline, or returned early: the rest is polled.
      if (errno != EINTR && untilMs - MonotonicMs(nullptr) <= 1) {
        errno = ETIMEDOUT;
        return -1;
      }
      inKernel = false;
      continue;
    }
    const int rc = ::poll(&p, 1, static_cast<int>(left < 0 ? 0 : left > INT_MAX ? INT_MAX : left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    ssize_t n;
    do n = ::recv(socket, data, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // Readable with nothing to take (a checksum dropped late): wait on.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) continue;
    return static_cast<long>(n);
  }
}

int Peek(void* /*context*/, int socket) {
  char byte = 0;
  ssize_t n;
  do n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n > 0 ? 1 : static_cast<int>(n);
}

int Shutdown(void* /*context*/, int socket) {
  return ::shutdown(socket, SHUT_RDWR);
}
int Close(void* /*context*/, int socket) {
  return ::close(socket);
}
int LastError(void* /*context*/) {
  return errno;
}

int PendingError(void* /*context*/, int socket) {
  int code = 0;
  socklen_t len = sizeof code;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &code, &len) != 0) return errno;
  // poll reports a connecting socket writable only once it connected or
  // failed, so no error here means connected.
  return code;
}

SocketCondition Classify(void* /*context*/, int code) {
  if (code == EINPROGRESS) return SocketCondition::kInProgress;
  if (code == EWOULDBLOCK || code == EAGAIN) return SocketCondition::kWouldBlock;
  if (code == EISCONN) return SocketCondition::kAlreadyConnected;
  if (code == ETIMEDOUT) return SocketCondition::kTimedOut;
  return SocketCondition::kOther;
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

Copied CopyChecked(const void* from, void* to, size_t size) {
  // The kernel copies and reports a fault instead of raising one.
  iovec local{to, size};
  iovec remote{const_cast<void*>(from), size};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (copied >= 0)
    return static_cast<size_t>(copied) == size ? Copied::kWhole : Copied::kUnreadable;
  if (errno != ENOSYS && errno != EPERM) return Copied::kUnreadable;
  // Refused (qemu-user, seccomp): a pipe faults the same way. The record
  // checked this way is far below a pipe's capacity.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Copied::kNotChecked;
  const bool whole = ::write(ends[1], from, size) == static_cast<ssize_t>(size) &&
                     ::read(ends[0], to, size) == static_cast<ssize_t>(size);
  ::close(ends[0]);
  ::close(ends[1]);
  return whole ? Copied::kWhole : Copied::kUnreadable;
}

bool CopyIfReadable(const void* from, void* to, size_t size) {
  return CopyChecked(from, to, size) == Copied::kWhole;
}

ProcessMark MakeProcessMark() {
  const long page = sysconf(_SC_PAGESIZE);
  void* at = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return {};
  ProcessMark mark{static_cast<volatile uint32_t*>(at), false};
#ifdef MADV_WIPEONFORK
  mark.wiped = madvise(at, static_cast<size_t>(page), MADV_WIPEONFORK) == 0;
#endif
  *mark.at = kProcessMark;
  return mark;
}

void DropProcessMark(const ProcessMark& mark) {
  if (mark.at == nullptr) return;
  munmap(const_cast<uint32_t*>(mark.at), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

int32_t CurrentProcess() {
  return static_cast<int32_t>(getpid());
}

}  // namespace brelk::platform
