// Host interface: the export's dispatch and the handlers that need no other
// subsystem, plus start and stop.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "brelk/brelk.h"
#include "platform/platform.h"

namespace brelk {

using Handler = Result (*)(const platform::Platform&, DriverRequest*);

// KelMain with the platform made explicit; tests pass a scripted one.
int32_t Dispatch(const platform::Platform& p, DriverRequest* request);

// The one place a result becomes the host's number: 0, 1 or 2; a write
// answers 0 or 1, the host learning of communication failures from reads.
int32_t HostResult(Result result);
int32_t HostWriteResult(Result result);

Result GetKelInfo(const platform::Platform& p, DriverRequest* request);
Result WarmStart(const platform::Platform& p, DriverRequest* request);
Result ColdStart(const platform::Platform& p, DriverRequest* request);
Result EndKel(const platform::Platform& p, DriverRequest* request);

// The banner GetKelInfo reports, in code page 437.
extern const char kBanner[];
extern const char kDriverName[];

}  // namespace brelk
