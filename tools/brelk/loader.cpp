// POSIX loader: dlopen and dlsym.
#include "tools/brelk/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

// The build names the file (libbrelk.so.1) and the installed library folder
// as seen from the installed program folder (../lib).
#ifndef BRELK_DRIVER_FILE
#error "BRELK_DRIVER_FILE is set by the build"
#endif
#ifndef BRELK_LIBDIR_FROM_BINDIR
#error "BRELK_LIBDIR_FROM_BINDIR is set by the build"
#endif

namespace brelk::tool {

namespace {

// This program's folder with a trailing slash, or empty.
std::string ProgramFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  std::string path(self);
  path.resize(path.rfind('/') + 1);
  return path;
}

}  // namespace

const char* DriverFileName() {
  return BRELK_DRIVER_FILE;
}

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool DriverLibrary::Open(const std::string& path, std::string* error) {
  std::vector<std::string> candidates;
  if (!path.empty()) {
    candidates.push_back(path);
  } else {
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
      candidates.push_back(folder + BRELK_DRIVER_FILE);
      candidates.push_back(folder + BRELK_LIBDIR_FROM_BINDIR "/" BRELK_DRIVER_FILE);
    }
    candidates.emplace_back(BRELK_DRIVER_FILE);  // the system's search
  }
  error->clear();
  for (const std::string& candidate : candidates) {
    handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) break;
    const char* why = dlerror();
    *error += "\n  " + (why != nullptr ? std::string(why) : candidate);
  }
  if (handle_ == nullptr) {
    *error = "cannot load the driver:" + *error;
    return false;
  }
  kelMain_ = reinterpret_cast<KelMainFn>(dlsym(handle_, "KelMain"));
  if (kelMain_ == nullptr) {
    *error = "the driver library exports no KelMain";
    return false;
  }
  return true;
}

}  // namespace brelk::tool
