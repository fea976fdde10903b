// A gateway's link as the plant sees it: counters, and the demotion that
// keeps a dead gateway, or one dead controller behind it, from holding up
// every request.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/gate_facts.h"
#include "base/messages.h"
#include "transport/stream.h"
#include "transport/transport.h"

namespace brelk {

using platform::SocketCondition;
using platform::WaitFor;

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kUsPerSecond = 1000000;
// The cap is 8 times the demotion span. With demoteSeconds 30, failed retries give periods of 60,
// 120 and then 240 s, and every later failure stays at 240 s.
constexpr int64_t kLongestPeriods = 8;  // a failed retry doubles the period up to 8 times S

int64_t DemoteMs(const NodeRecord& record) {
  return int64_t{record.options.demoteSeconds} * kMsPerSecond;
}

// What happens to a link.
enum class LinkEvent : uint8_t { kAdmitted, kAnswered, kFailed };

// What an event did, for the caller's log and its request.
enum class Change : uint8_t {
  kNone,        // nothing: the request goes on
  kRefused,     // off scan: the request fails at once
  kRetry,       // the period is over: this request tries
  kDemoted,     // a link on scan failed
  kBackedOff,   // a retry failed: the period doubled
  kBackOnScan,  // a retry was answered
};

// The one place a link's state changes.
Change Advance(Demotion& d, LinkEvent event, int64_t now, int64_t demoteMs) {
  // State machine for one link. On scan, a failure demotes it until now + demoteMs. Demoted, a
  // request is refused until untilMs passes, and the first request after that becomes the retry.
  // Retrying, an answer puts it back on scan and a failure demotes it again with a doubled period.
  // kBackOnScan leaves sinceMs and refused in place so the caller can log them before clearing.
  switch (d.state) {
    case LinkState::kOnScan:
      if (event != LinkEvent::kFailed) return Change::kNone;
      // sinceMs is set only here, so SecondsOut measures the whole outage across retries. Unnamed
      // fields such as refused start over at their defaults.
      d = {.state = LinkState::kDemoted,
           .sinceMs = now,
           .untilMs = now + demoteMs,
           .periodMs = demoteMs};
      return Change::kDemoted;
    case LinkState::kDemoted:
      // Only requests reach a demoted link: it sent nothing to fail or answer.
      if (event != LinkEvent::kAdmitted) return Change::kNone;
      if (now < d.untilMs) return Change::kRefused;
      d.state = LinkState::kRetrying;
      return Change::kRetry;
    case LinkState::kRetrying:
      switch (event) {
        case LinkEvent::kAdmitted:
          return Change::kNone;
        case LinkEvent::kAnswered:
          d.state = LinkState::kOnScan;
          return Change::kBackOnScan;
        case LinkEvent::kFailed:
          d.state = LinkState::kDemoted;
          // Doubling can only grow the period, so a link that keeps failing its retries waits
          // longer each time, up to the cap.
          d.periodMs = std::min(d.periodMs * 2, kLongestPeriods * demoteMs);
          d.untilMs = now + d.periodMs;
          return Change::kBackedOff;
      }
      break;
  }
  return Change::kNone;
}

// The PC's local time `ms` from now, as the host's other logs show time.
struct Until {
  char text[32];
};
Until UntilText(const platform::Platform& p, int64_t ms) {
  Until until{};
  // Rounds up to whole seconds: 1500 ms becomes 2 s. When localTime fails, the text falls back to
  // a relative count.
  const int seconds = static_cast<int>((ms + kMsPerSecond - 1) / kMsPerSecond);
  std::tm local{};
  if (p.localTime(p.context, seconds, &local)) {
    std::snprintf(until.text, sizeof until.text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                  local.tm_sec);
  } else {
    std::snprintf(until.text, sizeof until.text, "%d s from now", seconds);
  }
  return until;
}

int SecondsOut(const Demotion& d, int64_t now) {
  // Whole seconds since the demotion began, truncated: 2999 ms gives 2.
  return static_cast<int>((now - d.sinceMs) / kMsPerSecond);
}

// ---- the gateway

void DropConnection(const platform::Platform& p, NodeEntry& node) {
  CloseNode(p, node, Said::kSilent);
  node.failed = 1;
}

// A change of the gateway's state, logged and acted on.
void GatewayChanged(const platform::Platform& p, NodeEntry& node, NodeRecord& record, Change change,
                    const char* what, int64_t now) {
  // Only a failed retry drops the connection here. A fresh demotion keeps it, and the demotion's
  // first message names the cause in `what`.
  Demotion& d = record.gateway.demotion;
  switch (change) {
    case Change::kDemoted:
      ++record.stats.demotions;
      p.log(kLogLevel, msg::kDemoted, node.hostName, what, UntilText(p, d.periodMs).text);
      return;
    case Change::kBackedOff:
      DropConnection(p, node);
      p.log(kLogLevel, msg::kRetryFailed, node.hostName, UntilText(p, d.periodMs).text);
      return;
    case Change::kBackOnScan:
      p.log(kLogLevel, msg::kBackOnScan, node.hostName, SecondsOut(d, now),
            static_cast<int>(d.refused));
      // The clear must follow the log, which reads sinceMs and refused from the demotion.
      d = {};
      return;
    case Change::kNone:
    case Change::kRefused:
    case Change::kRetry:
      return;
  }
}

// Any failed step of a gateway retry ends up here. From kRetrying, Advance doubles the period, and
// GatewayChanged drops the connection.
void RetryFailed(const platform::Platform& p, NodeEntry& node, NodeRecord& record, int64_t now) {
  const Change change = Advance(record.gateway.demotion, LinkEvent::kFailed, now, DemoteMs(record));
  GatewayChanged(p, node, record, change, "", now);
}

// The retry's connection is made: the network question goes out on it.
bool AskOnConnection(const platform::Platform& p, NodeEntry& node, NodeRecord& record,
                     const Timeout& timeout) {
  p.setReceiveWait(p.context, node.socket, stream::TryMs(timeout));
  // The connection is marked and counted before the query is sent, so a failed send still counts
  // as an opened connection.
  node.connected = 1;
  ++record.stats.connectionsOpened;
  if (!SendNetworkQuery(p, node.socket, timeout)) return false;
  // The step moves to kAsking only once the question is out; LookAtRetry then reads the answer.
  record.gateway.step = RetryStep::kAsking;
  return true;
}

// Starts the retry: a new connection, silently (the demotion said it once).
void StartRetry(const platform::Platform& p, NodeEntry& node, NodeRecord& record,
                const Timeout& timeout, int64_t now) {
  GatewayLink& g = record.gateway;
  // The old connection is closed first, so the retry always runs on a new socket.
  DropConnection(p, node);
  g.step = RetryStep::kConnecting;
  g.retryStartMs = now;
  if (!CreateSocket(p, node, Said::kSilent)) return RetryFailed(p, node, record, now);
  const int socket = node.socket;
  // An immediate connect goes straight to asking. Would-block or in-progress leaves the step at
  // kConnecting for LookAtRetry to finish. Any other error fails the retry at once.
  if (p.connect(p.context, socket, node.ipAddress, kGatewayPort) == 0) {
    if (!AskOnConnection(p, node, record, timeout)) RetryFailed(p, node, record, now);
    return;
  }
  const SocketCondition why = p.classify(p.context, p.lastError(p.context));
  if (why != SocketCondition::kWouldBlock && why != SocketCondition::kInProgress) {
    RetryFailed(p, node, record, now);
  }
}

// Looks at the retry without waiting, as far as it has got: kDone when the
// gateway has answered the network question and this request goes on.
Result LookAtRetry(const platform::Platform& p, NodeEntry& node, NodeRecord& record,
                   const Timeout& timeout, int64_t now) {
  // Zero timeouts keep this from blocking a request. One call can still move from connecting to
  // asking and then read the answer, if both are ready.
  GatewayLink& g = record.gateway;
  if (g.step == RetryStep::kConnecting) {
    const int ready = p.wait(p.context, node.socket, WaitFor::kWritable, 0, 0);
    // ready < 0 is a failed wait. Writable with a pending socket error is a refused connect. ready
    // == 0 means it is still connecting, so the code falls through to the time limit.
    const bool failed = ready < 0 || (ready > 0 && p.pendingError(p.context, node.socket) != 0);
    if (failed || (ready > 0 && !AskOnConnection(p, node, record, timeout))) {
      RetryFailed(p, node, record, now);
      return Result::kCommFailure;
    }
  }
  if (g.step == RetryStep::kAsking) {
    // Bytes waiting, or the connection ended: the answer is there to read.
    const int ready = p.wait(p.context, node.socket, WaitFor::kReadable, 0, 0);
    // A failed wait (ready < 0) is treated like an unreadable answer and fails the retry.
    if (ready != 0) {
      const NetworkType type = ready > 0 ? ReadNetworkAnswer(p, node.socket, timeout, node.hostName)
                                         : NetworkType::kUnknown;
      node.networkType = static_cast<int16_t>(type);
      if (type == NetworkType::kUnknown) {
        RetryFailed(p, node, record, now);
        return Result::kCommFailure;
      }
      // Clearing askNetwork and failed before Advance lets this request go out on the new
      // connection; Advance from kRetrying returns kBackOnScan.
      node.failed = 0;
      g.askNetwork = false;
      const Change change = Advance(g.demotion, LinkEvent::kAnswered, now, DemoteMs(record));
      GatewayChanged(p, node, record, change, "", now);
      return Result::kDone;
    }
  }
  // Measured from retryStartMs, so a retry stuck connecting or waiting for its answer is failed
  // once this span has passed, even though no call ever waited.
  const int64_t retryMs = int64_t{kWaitTries} * stream::TryMs(timeout);
  if (now - g.retryStartMs >= retryMs) RetryFailed(p, node, record, now);
  return Result::kCommFailure;
}

// Fails the request at once, counted for the link that refused it.
Result Refuse(NodeRecord& record, Demotion& d) {
  // The count goes both to the stats and to the demotion, whose refused count is logged when the
  // link comes back on scan.
  ++record.stats.refusedWhileDemoted;
  ++d.refused;
  return Result::kCommFailure;
}

// A gateway on scan admits at once. While it is demoted, requests are refused. The first request
// after the period starts the retry and is itself refused. Later requests pass only after
// LookAtRetry sees the network question answered.
Result AdmitGateway(const platform::Platform& p, DriverPrivate& block, int index,
                    NodeRecord& record) {
  Demotion& d = record.gateway.demotion;
  if (d.state == LinkState::kOnScan) return Result::kDone;
  NodeEntry& node = block.nodes[index];
  const int64_t now = p.monotonicMs(p.context);
  switch (Advance(d, LinkEvent::kAdmitted, now, DemoteMs(record))) {
    case Change::kRetry:
      StartRetry(p, node, record, NodeTimeout(block, index), now);
      return Refuse(record, d);
    case Change::kNone:
      if (LookAtRetry(p, node, record, NodeTimeout(block, index), now) == Result::kDone) {
        return Result::kDone;
      }
      return Refuse(record, d);
    case Change::kRefused:
    case Change::kDemoted:
    case Change::kBackedOff:
    case Change::kBackOnScan:
      break;
  }
  return Refuse(record, d);
}

// ---- the routes

RouteLink* FindRoute(RouteTable& routes, const Route& route) {
  // Only slots off scan hold a route; a slot on scan counts as free, even if it still names a
  // route.
  for (RouteLink& slot : routes.slots) {
    if (slot.demotion.state != LinkState::kOnScan && slot.network == route.network &&
        slot.node == route.node) {
      return &slot;
    }
  }
  return nullptr;
}

// A slot for a route about to be demoted; nullptr when every slot is taken
// (logged once until one frees).
RouteLink* TakeRouteSlot(const platform::Platform& p, NodeEntry& node, RouteTable& routes,
                         const Route& route) {
  // Any slot on scan is free to take. It is overwritten with the route and a fresh on-scan
  // demotion, which the caller's Advance then demotes.
  for (RouteLink& slot : routes.slots) {
    if (slot.demotion.state == LinkState::kOnScan) {
      slot = {.network = route.network, .node = route.node, .demotion = {}};
      return &slot;
    }
  }
  // fullLogged is cleared when a route comes back on scan, so a table that fills again is logged
  // again.
  if (!routes.fullLogged) {
    p.log(kLogLevel, msg::kRoutesFull, node.hostName, static_cast<int>(kRouteSlots),
          static_cast<int>(route.network), static_cast<int>(route.node));
    routes.fullLogged = true;
  }
  return nullptr;
}

void RouteChanged(const platform::Platform& p, NodeEntry& node, NodeRecord& record,
                  RouteLink& route, Change change, const char* what, int64_t now) {
  Demotion& d = route.demotion;
  const int network = route.network;
  const int nodeNumber = route.node;
  switch (change) {
    case Change::kDemoted:
      ++record.stats.demotions;
      p.log(kLogLevel, msg::kRouteDemoted, network, nodeNumber, node.hostName, what,
            UntilText(p, d.periodMs).text);
      return;
    case Change::kBackedOff:
      p.log(kLogLevel, msg::kRouteRetryFailed, network, nodeNumber, node.hostName,
            UntilText(p, d.periodMs).text);
      return;
    case Change::kBackOnScan:
      p.log(kLogLevel, msg::kRouteBackOnScan, network, nodeNumber, node.hostName,
            SecondsOut(d, now), static_cast<int>(d.refused));
      // Clearing the slot puts it back on scan, which frees it for another route.
      route = {};
      record.routes.fullLogged = false;
      return;
    case Change::kNone:
    case Change::kRefused:
    case Change::kRetry:
      return;
  }
}

void RouteEvent(const platform::Platform& p, NodeEntry& node, const Route& route, LinkEvent event,
                const char* what) {
  NodeRecord& record = RecordOf(node);
  // With demoteSeconds 0 or less, routes are never tracked.
  if (record.options.demoteSeconds <= 0) return;
  RouteLink* slot = FindRoute(record.routes, route);
  // A route with no slot is on scan. An answer for it changes nothing, and only a failure takes a
  // slot. With the table full, the failure is dropped and the route stays on scan.
  if (slot == nullptr) {
    if (event != LinkEvent::kFailed) return;
    slot = TakeRouteSlot(p, node, record.routes, route);
    if (slot == nullptr) return;
  }
  const int64_t now = p.monotonicMs(p.context);
  const Change change = Advance(slot->demotion, event, now, DemoteMs(record));
  RouteChanged(p, node, record, *slot, change, what, now);
}

}  // namespace

Result AdmitRequest(const platform::Platform& p, DriverPrivate& block, int index,
                    const Route& route) {
  NodeEntry& node = block.nodes[index];
  NodeRecord& record = RecordOf(node);
  ++record.stats.requests;
  // The request is counted before the demotion check, so requests are counted even when demotion
  // is off.
  if (record.options.demoteSeconds <= 0) return Result::kDone;
  if (AdmitGateway(p, block, index, record) != Result::kDone) return Result::kCommFailure;
  RouteLink* slot = FindRoute(record.routes, route);
  if (slot == nullptr) return Result::kDone;
  // A route in kRetrying yields kNone and is admitted as its retry. A demoted route past untilMs
  // yields kRetry and is also admitted. Only kRefused fails the request.
  const Change change =
      Advance(slot->demotion, LinkEvent::kAdmitted, p.monotonicMs(p.context), DemoteMs(record));
  return change == Change::kRefused ? Refuse(record, slot->demotion) : Result::kDone;
}

void NoteConnection(NodeEntry& node) {
  ++RecordOf(node).stats.connectionsOpened;
}

void NoteShortAnswer(NodeEntry& node) {
  node.failed = 1;
}

void NoteFailure(const platform::Platform& p, NodeEntry& node, const Route& route, Blame blame,
                 const char* what) {
  // failed is set and the failure counted whatever the blame and whether or not demotion is on.
  node.failed = 1;
  NodeRecord& record = RecordOf(node);
  ++record.stats.failedExchanges;
  if (record.options.demoteSeconds <= 0) return;
  switch (blame) {
    case Blame::kNothing:
      return;
    case Blame::kRoute:
      // The connection is reopened: its network question tells a gateway
      // that froze from a controller that fell silent.
      record.gateway.askNetwork = true;
      RouteEvent(p, node, route, LinkEvent::kFailed, what);
      return;
    case Blame::kGateway: {
      const int64_t now = p.monotonicMs(p.context);
      const Change change =
          Advance(record.gateway.demotion, LinkEvent::kFailed, now, DemoteMs(record));
      GatewayChanged(p, node, record, change, what, now);
      return;
    }
  }
}

// An answer that blames the route counts as a route failure. Any other answer, even a refusal,
// counts as the route answering, which brings a retrying route back on scan.
void NoteAnswer(const platform::Platform& p, NodeEntry& node, const Route& route, Result result,
                Blame blame, int64_t roundTripUs, int64_t answeredUs) {
  NodeRecord& record = RecordOf(node);
  LinkStats& s = record.stats;
  if (result == Result::kDone) {
    ++s.goodAnswers;
    s.lastGoodUs = answeredUs;
  } else {
    ++s.rejectedAnswers;
  }
  s.lastRoundTripUs = roundTripUs;
  s.longestRoundTripUs = std::max(s.longestRoundTripUs, roundTripUs);
  RouteEvent(p, node, route, blame == Blame::kRoute ? LinkEvent::kFailed : LinkEvent::kAnswered,
             "answer");
}

LinkState GatewayState(const NodeEntry& node) {
  return RecordOf(node).gateway.demotion.state;
}

LinkState RouteState(const NodeEntry& node, uint8_t network, uint8_t routeNode) {
  for (const RouteLink& slot : RecordOf(node).routes.slots) {
    if (slot.demotion.state != LinkState::kOnScan && slot.network == network &&
        slot.node == routeNode) {
      return slot.demotion.state;
    }
  }
  return LinkState::kOnScan;
}

size_t ReadLinkStats(const platform::Platform& p, const NodeEntry& node, int32_t* out,
                     size_t count) {
  const NodeRecord& record = RecordOf(node);
  const LinkStats& s = record.stats;
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const auto routesDemoted = static_cast<int32_t>(
      std::count_if(std::begin(record.routes.slots), std::end(record.routes.slots),
                    [](const RouteLink& r) { return r.demotion.state != LinkState::kOnScan; }));
  // 1 when the gateway is off scan, otherwise 2 when any route is, otherwise 0; a demoted gateway
  // hides demoted routes in this field.
  const int32_t state = record.gateway.demotion.state != LinkState::kOnScan ? 1
                        : routesDemoted > 0                                 ? 2
                                                                            : 0;
  const int64_t nowUs = p.monotonicUs(p.context);
  int32_t values[gate::kLinkStatsElements] = {};
  values[gate::kStatRequests] = clamp(s.requests);
  values[gate::kStatGoodAnswers] = clamp(s.goodAnswers);
  values[gate::kStatFailedExchanges] = clamp(s.failedExchanges);
  values[gate::kStatRejectedAnswers] = clamp(s.rejectedAnswers);
  values[gate::kStatConnectionsOpened] = clamp(s.connectionsOpened);
  values[gate::kStatDemotions] = clamp(s.demotions);
  values[gate::kStatRefusedWhileDemoted] = clamp(s.refusedWhileDemoted);
  values[gate::kStatState] = state;
  // -1 when no good answer has been seen. Otherwise whole seconds, truncated: 2500000 us gives 2.
  values[gate::kStatSinceGoodAnswer] =
      s.lastGoodUs < 0 ? -1 : clamp((nowUs - s.lastGoodUs) / kUsPerSecond);
  values[gate::kStatLastRoundTrip] = clamp(s.lastRoundTripUs);
  values[gate::kStatLongestRoundTrip] = clamp(s.longestRoundTripUs);
  values[gate::kStatRoutesDemoted] = routesDemoted;
  // At most `count` values are copied, and the number copied is returned, so a smaller caller
  // array gets a prefix of the list.
  const size_t n = std::min(count, std::size(values));
  std::copy(values, values + n, out);
  return n;
}

}  // namespace brelk
