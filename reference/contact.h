// How far one request got on its way to a controller, told from the
// driver's log lines as the host received them: which stage of a first
// contact failed, and how long each stage took. `brelk probe` reads every
// request it makes through this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference/reference.h"

namespace brelk::reference {

// Stage and Says sit in the reference (reference.h): each message's row
// tells what its line says of a request.
std::string_view to_string(Stage stage);

// The stage a FINS end code's main code points at: the way to the
// controller (local and destination node errors, routing tables, a relay
// that could not pass it on) or the controller itself.
Stage StageOfFinsMain(uint8_t main);

struct TimedLine {
  double ms;  // since the request began
  std::string text;
};

struct Contact {
  Stage stage = Stage::kOk;  // the stage that failed, or kOk
  // How long each stage took in this request; -1 when it did not happen.
  double connectMs = -1;
  double networkMs = -1;
  double answerMs = -1;  // from the node being ready to the request's end
  std::string network;   // the gateway's network-type text, when it told it
  std::string failure;   // the line that tells why; empty when ok or none was logged
};

// Reads one request's lines. `ok`: the driver answered 0. `asksNetwork`:
// the node's network type is not known yet, so a new connection asks it.
// `from`: the stage the request starts in when it logs no connection line
// (kConnect for a node never opened, kRoute for one that is up).
Contact ReadContact(const std::vector<TimedLine>& lines, double endMs, bool ok, bool asksNetwork,
                    Stage from);

}  // namespace brelk::reference
