// Every text the driver logs, by name: the driver logs only these, and the
// field engineer's reference (reference/) explains each by the same name.
// The rows are base/messages.def's; here each becomes a constant, a printf
// format the host's log function checks the arguments against, and an entry
// of the catalogue.
#pragma once

#include <string_view>

namespace brelk {

// Levels of the host's log.
inline constexpr int kLogLevel = 32;        // every message but one
inline constexpr int kLogLevelVersion = 8;  // the version line of ColdStart

}  // namespace brelk

namespace brelk::msg {

#define BRELK_MESSAGE(name, text, level) inline constexpr char name[] = text;
#include "base/messages.def"
#undef BRELK_MESSAGE

// The catalogue as a table, in the rows' order, with the level each text is
// logged at: what the reference and its tests walk.
struct Entry {
  std::string_view name;
  std::string_view text;
  int level;
};

inline constexpr Entry kCatalogue[] = {
#define BRELK_MESSAGE(name, text, level) Entry{#name, name, level},
#include "base/messages.def"
#undef BRELK_MESSAGE
};

}  // namespace brelk::msg
