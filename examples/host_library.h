/* Loading the driver as a host does: the library names and the few calls
 * that differ between Linux (dlopen) and Windows (LoadLibrary). Shared by
 * examples/host.c and the test hosts. */
#ifndef BRELK_EXAMPLES_HOST_LIBRARY_H
#define BRELK_EXAMPLES_HOST_LIBRARY_H

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#define MARVEK_FILE "marvek.dll"
#define DRIVER_FILE "brelk.dll"
typedef HMODULE Library;
static inline Library LoadShared(const char* path, int global) {
  (void)global;
  return LoadLibraryA(path);
}
static inline void* FindSymbol(Library library, const char* name) {
  return (void*)GetProcAddress(library, name);
}
static inline const char* LoadError(void) {
  static char text[32];
  snprintf(text, sizeof text, "error %lu", (unsigned long)GetLastError());
  return text;
}
static inline int ChangeDir(const char* dir) {
  return _chdir(dir);
}
static inline void SetVariable(const char* name, const char* value) {
  _putenv_s(name, value);
}
#else
#define MARVEK_FILE "libmarvek.so"
#define DRIVER_FILE "libbrelk.so"
typedef void* Library;
/* MARVEK's library goes first and global: the driver's err binds to it. */
static inline Library LoadShared(const char* path, int global) {
  return dlopen(path, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
}
static inline void* FindSymbol(Library library, const char* name) {
  return dlsym(library, name);
}
static inline const char* LoadError(void) {
  return dlerror();
}
static inline int ChangeDir(const char* dir) {
  return chdir(dir);
}
static inline void SetVariable(const char* name, const char* value) {
  setenv(name, value, 1);
}
#endif

#endif /* BRELK_EXAMPLES_HOST_LIBRARY_H */
