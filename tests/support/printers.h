// GoogleTest prints the driver's enums by their names, not their numbers.
#pragma once

#include <ostream>

#include "address/tables.h"
#include "base/result.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "transport/framing.h"
#include "transport/stream.h"
#include "transport/transport.h"

namespace brelk {
// Each PrintTo sits in its type's namespace, so GoogleTest finds it by argument-dependent lookup
// and prints the name to_string gives.
inline void PrintTo(Result value, std::ostream* out) {
  *out << to_string(value);
}
inline void PrintTo(Access value, std::ostream* out) {
  *out << to_string(value);
}
inline void PrintTo(FrameType value, std::ostream* out) {
  *out << to_string(value);
}
inline void PrintTo(NetworkType value, std::ostream* out) {
  *out << to_string(value);
}
inline void PrintTo(WaitResult value, std::ostream* out) {
  *out << to_string(value);
}
}  // namespace brelk

namespace brelk::gate {
// Series lives in brelk::gate, so its printer must live there too.
inline void PrintTo(Series value, std::ostream* out) {
  *out << to_string(value);
}
}  // namespace brelk::gate

namespace brelk::framing {
inline void PrintTo(Progress value, std::ostream* out) {
  *out << to_string(value);
}
// A Scan prints as its progress name, a space, then its size.
inline void PrintTo(const Scan& scan, std::ostream* out) {
  *out << to_string(scan.progress) << ' ' << scan.size;
}
}  // namespace brelk::framing

namespace brelk::stream {
inline void PrintTo(Received value, std::ostream* out) {
  *out << to_string(value);
}
}  // namespace brelk::stream

namespace brelk::platform {
// Socket conditions and wait kinds print by name in platform assertions.
inline void PrintTo(SocketCondition value, std::ostream* out) {
  *out << to_string(value);
}
inline void PrintTo(WaitFor value, std::ostream* out) {
  *out << to_string(value);
}
}  // namespace brelk::platform
