// How anything the driver does for the host ends. Every layer returns it;
// only the dispatch turns it into the host's 0, 1 or 2.
#pragma once

#include <string_view>

namespace brelk {

enum class Result {
  kDone,
  kRefused,      // refused, or the controller or the answer said no
  kCommFailure,  // the connection, the exchange, the gateway or the network failed
};

constexpr std::string_view to_string(Result result) {
  switch (result) {
    case Result::kDone:
      return "done";
    case Result::kRefused:
      return "refused";
    case Result::kCommFailure:
      return "communication failure";
  }
  return "unknown";
}

}  // namespace brelk
