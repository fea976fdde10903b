// Windows loader: LoadLibrary and GetProcAddress.
#include <windows.h>

#include <string>
#include <vector>

#include "tools/brelk/loader.h"

#ifndef BRELK_DRIVER_FILE
#error "BRELK_DRIVER_FILE is set by the build"
#endif

namespace brelk::tool {

namespace {

// This program's folder with a trailing backslash, or empty.
std::string ProgramFolder() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return {};
  std::string path(self, n);
  path.resize(path.find_last_of("\\/") + 1);
  return path;
}

std::string LastErrorText(const std::string& file) {
  return file + ": Windows error " + std::to_string(GetLastError());
}

}  // namespace

const char* DriverFileName() {
  return BRELK_DRIVER_FILE;
}

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DriverLibrary::Open(const std::string& path, std::string* error) {
  // A host drops brelk.dll and marvek.dll beside itself: that folder first,
  // then the system's search.
  std::vector<std::string> candidates;
  if (!path.empty()) {
    candidates.push_back(path);
  } else {
    const std::string folder = ProgramFolder();
    if (!folder.empty()) candidates.push_back(folder + BRELK_DRIVER_FILE);
    candidates.emplace_back(BRELK_DRIVER_FILE);
  }
  error->clear();
  HMODULE module = nullptr;
  for (const std::string& candidate : candidates) {
    // Its own folder first for the DLLs it needs: marvek.dll stands beside it.
    module = LoadLibraryExA(candidate.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module != nullptr) break;
    *error += "\n  " + LastErrorText(candidate);
  }
  if (module == nullptr) {
    *error = "cannot load the driver:" + *error;
    return false;
  }
  handle_ = module;
  kelMain_ =
      reinterpret_cast<KelMainFn>(reinterpret_cast<void*>(GetProcAddress(module, "KelMain")));
  if (kelMain_ == nullptr) {
    *error = "the driver library exports no KelMain";
    return false;
  }
  return true;
}

}  // namespace brelk::tool
