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

// The stages of a first contact, in the order a request passes them.
// kLookup happens at the cold start (the node line's host name).
enum class Stage : uint8_t { kLookup, kConnect, kNetwork, kRoute, kController, kOk };

std::string_view to_string(Stage stage);

// What a line of the driver tells of a request's progress.
enum class Says : uint8_t {
  kNothing,       // a note beside the request: a demotion, a socket closed for a new one
  kConnecting,    // a new socket: the connect stage begins
  kConnected,     // the connect stage is done
  kNetworkKnown,  // the gateway told its network: the network stage is done
  kWaited,        // a timeout passed; the next line, or the request's end, tells which wait
  kFails,         // the request failed at the row's stage
  kFailsWhere,    // the request failed in the stage it had reached
  kFailsByCode,   // the FINS end code the line carries tells the stage
};

struct LineRole {
  msg::Entry entry;
  Says says;
  Stage stage = Stage::kOk;  // kFails only
};

// Every message a request can log once its gate is set up. A line of the
// driver not in this table fails the request where it stands.
inline constexpr LineRole kLineRoles[] = {
    {.entry = Logged(msg::kClosingSocket), .says = Says::kNothing},
    {.entry = Logged(msg::kDemoted), .says = Says::kNothing},
    {.entry = Logged(msg::kBackOnScan), .says = Says::kNothing},
    {.entry = Logged(msg::kRetryFailed), .says = Says::kNothing},
    {.entry = Logged(msg::kRouteDemoted), .says = Says::kNothing},
    {.entry = Logged(msg::kRouteBackOnScan), .says = Says::kNothing},
    {.entry = Logged(msg::kRouteRetryFailed), .says = Says::kNothing},
    {.entry = Logged(msg::kRoutesFull), .says = Says::kNothing},
    {.entry = Logged(msg::kServerNotReady), .says = Says::kNothing},  // after kConnectTimedOut
    {.entry = Logged(msg::kSocketCreated), .says = Says::kConnecting},
    {.entry = Logged(msg::kCannotCreateSocket), .says = Says::kFails, .stage = Stage::kConnect},
    {.entry = Logged(msg::kNotConnected), .says = Says::kFails, .stage = Stage::kConnect},
    {.entry = Logged(msg::kNotConnectedCode), .says = Says::kFails, .stage = Stage::kConnect},
    {.entry = Logged(msg::kConnectTimedOut), .says = Says::kFails, .stage = Stage::kConnect},
    {.entry = Logged(msg::kAlreadyConnected), .says = Says::kConnected},
    {.entry = Logged(msg::kConnected), .says = Says::kConnected},
    {.entry = Logged(msg::kNetworkQuerySendFailed), .says = Says::kFails, .stage = Stage::kNetwork},
    {.entry = Logged(msg::kNetworkQueryNoAnswer), .says = Says::kFails, .stage = Stage::kNetwork},
    {.entry = Logged(msg::kNetworkQueryRecvFailed), .says = Says::kFails, .stage = Stage::kNetwork},
    {.entry = Logged(msg::kNetworkOfHost), .says = Says::kNetworkKnown},
    {.entry = Logged(msg::kNetworkOfAnynetUnknown), .says = Says::kFails, .stage = Stage::kNetwork},
    {.entry = Logged(msg::kStaleBytes), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kWaitRetry), .says = Says::kWaited},
    // Once the gateway has the request, a broken or garbled answer means
    // it never came back from the controller's side.
    {.entry = Logged(msg::kSendFailed), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kRecvFailed), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kClosedByGateway), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kStoppedShort), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kBytesBeyond), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kAnswerTooLong), .says = Says::kFailsWhere},
    {.entry = Logged(msg::kNsbError), .says = Says::kFails, .stage = Stage::kRoute},
    {.entry = Logged(msg::kWrongNode), .says = Says::kFails, .stage = Stage::kRoute},
    {.entry = Logged(msg::kFinsError), .says = Says::kFailsByCode},
    {.entry = Logged(msg::kRelayError), .says = Says::kFails, .stage = Stage::kRoute},
    {.entry = Logged(msg::kWrongEcho), .says = Says::kFails, .stage = Stage::kController},
    {.entry = Logged(msg::kCRunMode), .says = Says::kFails, .stage = Stage::kController},
    {.entry = Logged(msg::kCError), .says = Says::kFails, .stage = Stage::kController},
    {.entry = Logged(msg::kResponseTooShort), .says = Says::kFails, .stage = Stage::kController},
};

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
