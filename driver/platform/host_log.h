// The host's log for the real platforms' tables.
#pragma once

#include <cstdarg>

namespace brelk::platform {

// MARVEK's err with a message formatted from `format` and `args`.
int HostLog(void* context, int level, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace brelk::platform
