// The host's log behind the table's vlog, for POSIX and Windows alike.
#if defined(_WIN32) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1  // C99 vsnprintf: the full length also when cut
#endif
#include "platform/host_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// MARVEK's logging function, imported by name (see marvek/): from
// marvek.dll on Windows.
#ifdef _WIN32
extern "C" int __cdecl err(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
#else
extern "C" int err(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif

namespace brelk::platform {

int Platform::log(int level, const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  const int rc = vlog(context, level, format, args);
  va_end(args);
  return rc;
}

// err takes no va_list: the message goes to it formatted, every byte of
// it, as err would have formatted it from the arguments.
int HostLog(void* /*context*/, int level, const char* format, std::va_list args) {
  char text[1024];
  std::va_list again;
  va_copy(again, args);
  const int formatted = std::vsnprintf(text, sizeof text, format, args);
  const size_t length = formatted < 0 ? 0 : static_cast<size_t>(formatted);
  if (formatted < 0) text[0] = '\0';
  char* message = text;
  char* whole = nullptr;
  if (length >= sizeof text) {
    whole = static_cast<char*>(std::malloc(length + 1));
    if (whole != nullptr) {
      std::vsnprintf(whole, length + 1, format, again);
      message = whole;
    }
  }
  va_end(again);
  const size_t kept = message == text ? std::min(length, sizeof text - 1) : length;
  // A %c of 0 ends the text's first string early: the NUL goes to err as a
  // character of its own, then the rest (a message has one %c at most).
  const size_t head = std::strlen(message);
  const int rc = head < kept ? err(level, "%s%c%s", message, '\0', message + head + 1)
                             : err(level, "%s", message);
  std::free(whole);
  return rc;
}

}  // namespace brelk::platform
