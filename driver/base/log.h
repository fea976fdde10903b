// Levels of the host's log: every layer logs, so they sit below all of them.
#pragma once

namespace brelk {

inline constexpr int kLogLevel = 32;        // every message but one
inline constexpr int kLogLevelVersion = 8;  // the version line of ColdStart

}  // namespace brelk
