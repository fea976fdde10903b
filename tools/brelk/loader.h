// Finding and loading the driver library at run time. The only code of the
// tool that knows how the operating system loads a library.
#pragma once

#include <string>

#include "brelk/brelk.h"

namespace brelk::tool {

using KelMainFn = int32_t (*)(DriverRequest*);

// The driver library, loaded for as long as this object lives.
class DriverLibrary {
 public:
  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary();

  // Loads `path`; an empty path looks beside this program, then in the
  // library folder of its installation, then where the system's loader
  // looks. On failure, false and `error` says what was tried.
  bool Open(const std::string& path, std::string* error);
  KelMainFn kelMain() const { return kelMain_; }

 private:
  void* handle_ = nullptr;
  KelMainFn kelMain_ = nullptr;
};

// The driver's file name, for the help text.
const char* DriverFileName();

}  // namespace brelk::tool
