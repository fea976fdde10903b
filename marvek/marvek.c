/* MARVEK: the host's logging service. err(level, format, ...) writes each
 * message as one line: "<level> <message>\n", appended to the file named by
 * MARVEK_LOG, or on standard error when it is not set. The same bytes on
 * Linux and Windows.
 *
 * With MARVEK_LOG_TIMES=1 each line starts with the time err was called:
 * "<microseconds> <level> <message>\n", on the clock std::chrono::steady_clock
 * reads in the same process (CLOCK_MONOTONIC on Linux; on Windows
 * QueryPerformanceCounter, as MinGW-w64's steady_clock reads it). A reader
 * of the file can so time each line without watching it. */
#ifdef _WIN32
#define __USE_MINGW_ANSI_STDIO 1 /* C99 vsnprintf: the full length also when cut */
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#define MARVEK_API __declspec(dllexport)
#define MARVEK_CALL __cdecl
#else
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#define MARVEK_API __attribute__((visibility("default")))
#define MARVEK_CALL
#endif

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

MARVEK_API int MARVEK_CALL err(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#ifdef _WIN32

/* The process environment, not this C runtime's copy of it: a host built
 * against another runtime sets the variable there too. */
static const char* log_path(char* buffer, size_t size) {
  const DWORD n = GetEnvironmentVariableA("MARVEK_LOG", buffer, (DWORD)size);
  return n > 0 && n < size ? buffer : NULL;
}

static int times_wanted(void) {
  char value[8];
  const DWORD n = GetEnvironmentVariableA("MARVEK_LOG_TIMES", value, sizeof value);
  return n > 0 && n < sizeof value && strcmp(value, "1") == 0;
}

/* Whole seconds first: the counter times a million overflows 64 bits
 * after ten days at 10 MHz. */
static long long monotonic_us(void) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&counter)) return 0;
  const long long f = frequency.QuadPart;
  const long long c = counter.QuadPart;
  return c / f * 1000000 + c % f * 1000000 / f;
}

/* Append-only access makes each write land whole at the end, also when
 * several processes log to one file. */
static void append_to_file(const char* path, const char* text, size_t size) {
  HANDLE file =
      CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, (DWORD)size, &written, NULL);
  CloseHandle(file);
}

/* Descriptor 2 of the C runtime, in the mode the host gave it. */
static void write_to_stderr(const char* text, size_t size) {
  while (size > 0) {
    int n = _write(2, text, (unsigned)size);
    if (n <= 0) return;
    text += n;
    size -= (size_t)n;
  }
}

#else

static const char* log_path(char* buffer, size_t size) {
  (void)buffer;
  (void)size;
  return getenv("MARVEK_LOG");
}

static int times_wanted(void) {
  const char* value = getenv("MARVEK_LOG_TIMES");
  return value != NULL && strcmp(value, "1") == 0;
}

static long long monotonic_us(void) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static void write_all(int fd, const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= (size_t)n;
  }
}

/* One write with O_APPEND keeps lines whole when several processes log. */
static void append_to_file(const char* path, const char* text, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, text, size);
  close(fd);
}

static void write_to_stderr(const char* text, size_t size) {
  write_all(2, text, size);
}

#endif

int MARVEK_CALL err(int level, const char* format, ...) {
  char stack[1024];
  char* line = stack;
  int prefix = times_wanted() ? snprintf(stack, sizeof stack, "%lld %d ", monotonic_us(), level)
                              : snprintf(stack, sizeof stack, "%d ", level);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int body = vsnprintf(stack + prefix, sizeof stack - (size_t)prefix, format, args);
  va_end(args);
  if (body < 0) body = 0;
  size_t size = (size_t)prefix + (size_t)body;
  if (size + 2 > sizeof stack) {
    /* A long message keeps every byte. */
    line = malloc(size + 2);
    if (line == NULL) {
      line = stack;
      size = sizeof stack - 2;
    } else {
      memcpy(line, stack, (size_t)prefix);
      vsnprintf(line + prefix, (size_t)body + 1, format, again);
    }
  }
  va_end(again);
  if (size == 0 || line[size - 1] != '\n') line[size++] = '\n';

  char pathBuffer[1024];
  const char* path = log_path(pathBuffer, sizeof pathBuffer);
  if (path != NULL && *path != '\0') {
    append_to_file(path, line, size);
  } else {
    write_to_stderr(line, size);
  }
  if (line != stack) free(line);
  return 0;
}
