// The host's log behind the table's vlog, for POSIX and Windows alike.
#include "platform/host_log.h"

#include <string_view>

#include "base/messages.h"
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

namespace {

// The driver's formats convert with %s, %d, %c and %x only: each argument is
// a text or an int. err takes no va_list, so the arguments are taken by
// their conversions and handed to err again, as they came, with the same
// format: a host that serves err itself gets exactly what the driver gave.
constexpr int kMaxArguments = 5;

struct Argument {
  const char* text;
  int number;
  bool isText;
};

template <typename... Taken>
int Forward(int level, const char* format, const Argument* next, int left, Taken... taken) {
  if constexpr (sizeof...(Taken) < kMaxArguments) {
    if (left > 0) {
      return next->isText ? Forward(level, format, next + 1, left - 1, taken..., next->text)
                          : Forward(level, format, next + 1, left - 1, taken..., next->number);
    }
  }
  // The format was checked against its arguments where the driver logged
  // it: through a plain pointer, err's own check does not look again.
  int (*const log)(int, const char*, ...) = &err;
  return log(level, format, taken...);
}

// Every conversion of `format` one the driver uses, at most kMaxArguments.
constexpr bool Forwardable(std::string_view format) {
  int count = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i == format.size()) return false;
    if (format[i] == '%') continue;
    if (std::string_view("sdcx").find(format[i]) == std::string_view::npos) return false;
    if (++count > kMaxArguments) return false;
  }
  return true;
}

constexpr bool CatalogueForwardable() {
  for (const msg::Entry& entry : msg::kCatalogue) {
    if (!Forwardable(entry.text)) return false;
  }
  return true;
}
static_assert(CatalogueForwardable(), "a log format err could not be given again");

}  // namespace

int HostLog(void* /*context*/, int level, const char* format, std::va_list args) {
  Argument arguments[kMaxArguments] = {};
  int count = 0;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') continue;
    ++at;
    if (*at == '%') continue;
    // Forwardable() holds for every format the driver logs.
    if (*at == '\0' || count == kMaxArguments) break;
    arguments[count++] = *at == 's' ? Argument{va_arg(args, const char*), 0, true}
                                    : Argument{nullptr, va_arg(args, int), false};
  }
  return Forward(level, format, arguments, count);
}

}  // namespace brelk::platform
