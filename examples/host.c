/* A host in C, one whole session with the driver: load MARVEK's library and
 * the driver, cold-start on the INT file of a folder, set one gate up, read
 * it once, print its value, end.
 *
 *   host LIBDIR DIR GATE    e.g. host /usr/lib/x86_64-linux-gnu /etc/brelk AF001005D00100
 *
 * LIBDIR holds the driver and MARVEK's library; DIR the INT file (BRELK.INT).
 * The driver logs through MARVEK's err: to standard error, or to the file
 * that MARVEK_LOG names. Exit status: the driver's result (0 done, 1 refused,
 * 2 communication failure), 3 when nothing could be loaded. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brelk/brelk.h"
#include "host_library.h"

typedef int32_t(BRELK_CALL* KelMainFunction)(DriverRequest*);

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: host LIBDIR DIR GATE\n");
    return 3;
  }
  const char* gate = argv[3];
  char path[4096];
  snprintf(path, sizeof path, "%s/" MARVEK_FILE, argv[1]);
  Library marvek = LoadShared(path, 1);
  if (marvek == NULL) {
    fprintf(stderr, "host: load %s: %s\n", path, LoadError());
    return 3;
  }
  snprintf(path, sizeof path, "%s/" DRIVER_FILE, argv[1]);
  Library driver = LoadShared(path, 0);
  KelMainFunction kelMain = driver ? (KelMainFunction)FindSymbol(driver, "KelMain") : NULL;
  if (kelMain == NULL) {
    fprintf(stderr, "host: load KelMain from %s: %s\n", path, LoadError());
    return 3;
  }

  /* The driver says how large its private block is; the host owns it. */
  DriverInfo info;
  memset(&info, 0, sizeof info);
  DriverRequest request;
  memset(&request, 0, sizeof request);
  request.code = BRELK_GET_KEL_INFO;
  request.payload = &info;
  kelMain(&request);
  DriverPrivate* block = calloc(1, (size_t)info.privateSize);
  if (block == NULL) return 3;
  request.privateBlock = block;

  /* Cold start: the INT file of the current folder (file number 0 looks for
   * BRELK00.INT, BRELK0.INT, then BRELK.INT); waits of 2 s. */
  int32_t rc = BRELK_COMM_FAILURE;
  ColdStartParams params;
  memset(&params, 0, sizeof params);
  params.timeout = 200;
  request.code = BRELK_COLD_START;
  request.payload = &params;
  if (ChangeDir(argv[2]) != 0) {
    fprintf(stderr, "host: no folder %s\n", argv[2]);
  } else if ((rc = kelMain(&request)) != BRELK_OK) {
    fprintf(stderr, "host: cold start failed (%d)\n", (int)rc);
  } else {
    /* The gate set up once, then read: a single 16-bit gate's value is word
     * 1 of the buffer. */
    ParseRecord parse;
    memset(&parse, 0, sizeof parse);
    parse.text = gate;
    parse.count = 1;
    request.code = BRELK_SINGLE_ADDRESS_PARSER;
    request.payload = &parse;
    if ((rc = kelMain(&request)) != BRELK_OK) {
      fprintf(stderr, "host: gate %s refused (%d)\n", gate, (int)rc);
    } else {
      uint16_t words[2] = {0, 0};
      IoRecord io;
      memset(&io, 0, sizeof io);
      io.text = gate;
      io.info = parse.info;
      io.count = 1;
      io.data = words;
      request.code = BRELK_SINGLE_READ;
      request.payload = &io;
      if ((rc = kelMain(&request)) == BRELK_OK) {
        printf("%s = %u\n", gate, (unsigned)words[1]);
      } else {
        fprintf(stderr, "host: read of %s failed (%d)\n", gate, (int)rc);
      }
    }
  }

  request.code = BRELK_END_KEL;
  request.payload = NULL;
  kelMain(&request);
  free(block);
  return (int)rc;
}
