// Gate addressing: the parse of a gate address text into AddressInfo.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "brelk/brelk.h"
#include "platform/platform.h"

namespace brelk {

// Function codes 3 (single) and 4 (block): fills the ParseRecord's
// AddressInfo from its text; kDone accepted, kRefused not.
Result ParseGateAddress(const platform::Platform& p, DriverRequest* request);

}  // namespace brelk
