// AnyNet transport: the connection to each node's gateway and the exchange of
// one frame on it. The transport knows frames, sockets and the node table's
// connection fields; it never looks inside a gate's address text, which it
// only quotes in messages.
//
// Who logs what: each failure once, where it is found; callers pass the
// Result on without logging it again.
//   PrepareNode    socket creation, the connect and its waits, the network query
//   Exchange       the look before the send, the send, the answer's waits and framing
//   CheckResponse  the gateway's error byte, another node, end codes, a wrong echo
//   commands       refusals before anything is sent, answers of the wrong size
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "brelk/brelk.h"
#include "config/config.h"
#include "platform/platform.h"

namespace brelk {

inline constexpr uint16_t kGatewayPort = 1023;
inline constexpr int kWaitTries = 3;  // full timeouts per wait

// AnyNetHeader: offsets of its fields.
namespace header {
inline constexpr size_t kFrameType = 0;  // 16 bits, little-endian
inline constexpr size_t kNetwork = 2;
inline constexpr size_t kDestNode = 3;
inline constexpr size_t kReserved = 4;  // two bytes
inline constexpr size_t kTimeoutTenths = 6;
inline constexpr size_t kGatewayError = 7;
inline constexpr size_t kBodyLength = 8;  // 16 bits, little-endian
inline constexpr size_t kSize = 10;
}  // namespace header

enum class FrameType : uint16_t { kFins = 0, kCMode = 1, kNetworkQuery = 255 };
constexpr std::string_view to_string(FrameType type) {
  switch (type) {
    case FrameType::kFins:
      return "FINS";
    case FrameType::kCMode:
      return "C-mode";
    case FrameType::kNetworkQuery:
      return "network query";
  }
  return "unknown";
}

// A node's networkType field: what the gateway's answer text named.
enum class NetworkType : int16_t { kUnknown = -1, kSysmacLink = 0, kSysmacNet = 1 };
constexpr std::string_view to_string(NetworkType type) {
  switch (type) {
    case NetworkType::kSysmacLink:
      return "Sysmac Link";
    case NetworkType::kSysmacNet:
      return "Sysmac Net";
    case NetworkType::kUnknown:
      break;
  }
  return "unknown";
}

inline constexpr uint16_t kDefaultBodyLength = 8;
inline constexpr size_t kFrameSize = 2060;  // header and 2050 body bytes
inline constexpr size_t kMaxBodySize = kFrameSize - header::kSize;
inline constexpr size_t kMaxResponseSize = 2048;

// One request frame, later overwritten by its response.
struct AnyNetFrame {
  uint8_t bytes[kFrameSize];
  uint8_t* body() { return bytes + header::kSize; }
  const uint8_t* body() const { return bytes + header::kSize; }
  void setBodyLength(uint16_t length);
  uint16_t bodyLength() const;
};

// What a failure says is broken: with `demote=S`, a failure puts off scan
// the smallest thing that failed.
enum class Blame : uint8_t {
  kNothing,  // the controller answered (a refusal too): it is alive
  kRoute,    // the gateway works; the way to that one controller does not
  kGateway,  // the connection, the network question, or the gateway itself
};
constexpr std::string_view to_string(Blame blame) {
  switch (blame) {
    case Blame::kNothing:
      return "nothing";
    case Blame::kRoute:
      return "route";
    case Blame::kGateway:
      return "gateway";
  }
  return "unknown";
}

// What the header carries besides the body length. Its network and node
// are the route: one controller behind the gateway.
struct Route {
  FrameType type;
  uint8_t network;
  uint8_t node;
};

// ---- node connections

// Readies node `index` of the block's table for a frame: closes it first
// when it failed before, then creates, connects and queries as far as
// needed. kCommFailure (logged) when no connection came or the network
// stayed unknown; the caller marks the node failed then.
Result PrepareNode(const platform::Platform& p, DriverPrivate& block, int index);

// ---- the link: counters and demotion (`demote=S` on the node line)

// Every request on a node the driver proved its own comes here first:
// counted, and refused at once (kCommFailure, nothing sent, no wait) while
// its gateway or its route is demoted. After a gateway's period a connect
// with the network question is started and looked at, without waiting, by
// the next requests; the one that finds the gateway's answer goes on. After
// a route's period one request goes out.
Result AdmitRequest(const platform::Platform& p, DriverPrivate& block, int index,
                    const Route& route);
void NoteConnection(NodeEntry& node);
// An answer too short for what it answers: the connection is reopened by
// the next request, nothing counted.
void NoteShortAnswer(NodeEntry& node);
// A request failed before a whole answer came, or its answer was out of
// step: the connection is reopened by the next request, the failure
// counted; with `demote=S` what `blame` names goes off scan, or its retry
// failed and its period doubles.
void NoteFailure(const platform::Platform& p, NodeEntry& node, const Route& route, Blame blame,
                 const char* what);
// A whole answer came and was judged: counted; with `demote=S` a route the
// answer blames goes off scan, a route it shows alive is back on scan.
void NoteAnswer(const platform::Platform& p, NodeEntry& node, const Route& route, Result result,
                Blame blame, int64_t roundTripUs, int64_t answeredUs);
// Where the gateway and one of its routes stand, for logs and tests.
LinkState GatewayState(const NodeEntry& node);
LinkState RouteState(const NodeEntry& node, uint8_t network, uint8_t routeNode);
// The LINK_STATS elements in their order, the first `count` of them; the
// answer is how many were written.
size_t ReadLinkStats(const platform::Platform& p, const NodeEntry& node, int32_t* out,
                     size_t count);

// Whether a step logs its lines: a gateway's retry works silently, as its
// demotion said what follows.
enum class Said : uint8_t { kLogged, kSilent };
// Creates the node's socket: false (and `socket` stays 0) when none came.
bool CreateSocket(const platform::Platform& p, NodeEntry& node, Said said = Said::kLogged);
// Connects the node's socket without blocking, within three timeouts.
bool ConnectSocket(const platform::Platform& p, NodeEntry& node, const Timeout& timeout);

enum class WaitResult { kReady, kTimedOut, kFailed };
constexpr std::string_view to_string(WaitResult result) {
  switch (result) {
    case WaitResult::kReady:
      return "ready";
    case WaitResult::kTimedOut:
      return "timed out";
    case WaitResult::kFailed:
      return "wait failed";
  }
  return "unknown";
}
// Waits until `socket` is ready, up to `tries` full timeouts, logging a
// retry line after each; kFailed when the wait itself failed.
WaitResult WaitForSocket(const platform::Platform& p, int32_t socket, platform::WaitFor what,
                         int tries, const Timeout& timeout);

// Asks the gateway which network it serves.
NetworkType QueryNetworkType(const platform::Platform& p, int32_t socket, const Timeout& timeout,
                             const char* hostName);
// The question's two halves, for a retry that looks without waiting: the
// send (false, logged, when it failed) and the answer once bytes wait.
bool SendNetworkQuery(const platform::Platform& p, int32_t socket, const Timeout& timeout);
NetworkType ReadNetworkAnswer(const platform::Platform& p, int32_t socket, const Timeout& timeout,
                              const char* hostName);

// Shuts the node's socket down in both directions and closes it, results
// ignored; the node is closed afterwards. A demotion closes without a line.
void CloseNode(const platform::Platform& p, NodeEntry& node, Said said = Said::kLogged);
// Shuts down and closes every open socket of a loaded node, logging each.
void CloseAllNodes(const platform::Platform& p, DriverPrivate& block);

// ---- frame exchange

// Writes the 10 header bytes: the route, the gateway's timeout in tenths of a
// second, and the default body length.
void BuildHeader(const Route& route, const Timeout& timeout, AnyNetFrame& frame);

// The network-type query: frame type 255, bytes 2-7 zero, and a length
// field of 10 with no body behind it, as gateways have always been asked.
void BuildQueryHeader(uint8_t (&query)[header::kSize]);

// Sends the frame whole and receives one whole answer into it: kNothing
// then. A failure is logged: no whole answer within three timeouts of the
// send blames the route; bytes waiting before the send, a closed or reset
// connection, a failed send, an answer stopped short or bytes behind it
// blame the gateway. `received` is the answer's size, at most kFrameSize.
Blame Exchange(const platform::Platform& p, int32_t socket, AnyNetFrame& frame,
               const Timeout& timeout, size_t* received);

// What the request sent, for comparing with the answer that overwrote it.
struct Sent {
  FrameType type;
  uint16_t command;  // FINS: two command bytes; C-mode: the command byte
  uint8_t node;
};

// The response check's verdict: the host's result, and what a failure
// blames.
struct Verdict {
  Result result;
  Blame blame = Blame::kNothing;
};

// Checks the answer's header and its first body bytes, logging what is
// wrong: kRefused when the controller or the answer says no, kCommFailure
// when the gateway or the network failed. The route is blamed where the
// answer says the controller cannot be reached: the gateway's error byte
// 01 or 02, FINS main codes 01 and 02, a relay error, another node.
// `gateText` is only quoted.
Verdict CheckResponse(const platform::Platform& p, const AnyNetFrame& frame, size_t received,
                      const Sent& sent, const char* gateText);

}  // namespace brelk
