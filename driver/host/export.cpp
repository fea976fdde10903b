#include <ctime>

#include "host/host.h"

// The clock, deadlines and TIME_SYNC must work past January 2038 (the
// 32-bit Linux build takes glibc's 64-bit time for it).
#ifndef _WIN32
static_assert(sizeof(std::time_t) >= 8, "time_t of 32 bits ends in January 2038");
#endif

// No exception may reach the host: it would end the host process.
extern "C" BRELK_API int32_t KelMain(DriverRequest* request) {
  try {
    return brelk::Dispatch(brelk::platform::System(), request);
  } catch (...) {
    return BRELK_COMM_FAILURE;
  }
}
