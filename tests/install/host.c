/* A host that links the installed driver rather than loading it, built once
 * with pkg-config and once with find_package(brelk). Its own log line and the
 * driver's must reach MARVEK's err: if the package left libmarvek out, err
 * would be the C library's err(3), which prints and ends the process.
 *
 * usage: host WORKDIR (an empty folder: no INT file there) */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <brelk/brelk.h>

int err(int level, const char* format, ...); /* MARVEK's */

static int failures = 0;
#define CHECK(cond, what)                    \
  do {                                       \
    if (!(cond)) {                           \
      fprintf(stderr, "FAILED: %s\n", what); \
      ++failures;                            \
    }                                        \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: host WORKDIR\n");
    return 2;
  }
  setenv("MARVEK_LOG", "marvek.log", 1);

  DriverInfo info;
  memset(&info, 0, sizeof info);
  DriverRequest request;
  memset(&request, 0, sizeof request);
  request.code = BRELK_GET_KEL_INFO;
  request.payload = &info;
  CHECK(KelMain(&request) == BRELK_OK, "GetKelInfo");
  CHECK(info.privateSize == (int32_t)sizeof(DriverPrivate), "private block size");

  DriverPrivate* block = calloc(1, (size_t)info.privateSize);
  ColdStartParams params;
  memset(&params, 0, sizeof params);
  request.privateBlock = block;
  request.code = BRELK_COLD_START;
  request.payload = &params;
  CHECK(KelMain(&request) == BRELK_REFUSED, "ColdStart without an INT file answers 1");
  request.code = BRELK_END_KEL;
  CHECK(KelMain(&request) == BRELK_OK, "EndKel");
  free(block);

  err(32, "host line %d", 7);

  char text[4096] = {0};
  FILE* log = fopen("marvek.log", "r");
  CHECK(log != NULL, "MARVEK's log file");
  if (log != NULL) {
    CHECK(fread(text, 1, sizeof text - 1, log) > 0, "MARVEK's log is empty");
    fclose(log);
  }
  CHECK(strstr(text, "32 Int File not found!") != NULL, "the driver's line in MARVEK's log");
  CHECK(strstr(text, "32 host line 7\n") != NULL, "the host's line in MARVEK's log");
  printf("host: %s\n", failures == 0 ? "all checks passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
