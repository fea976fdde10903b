// A gateway's link as the plant sees it: counters, and the demotion that
// keeps a dead gateway from holding up every request on it.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/log.h"
#include "base/messages.h"
#include "transport/stream.h"
#include "transport/transport.h"

namespace brelk {

using platform::SocketCondition;
using platform::WaitFor;

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int kSecondsPerDay = 86400;
constexpr int64_t kLongestPeriods = 8;  // a failed retry doubles the period up to 8 times S

int64_t DemoteMs(const NodeRecord& record) {
  return int64_t{record.options.demoteSeconds} * kMsPerSecond;
}

// The retry failed: the gateway stays off scan, twice as long, up to 8 S.
void BackOff(const platform::Platform& p, NodeEntry& node, NodeRecord& record, int64_t now) {
  Demotion& d = record.demotion;
  d.periodMs = std::min(d.periodMs * 2, kLongestPeriods * DemoteMs(record));
  d.untilMs = now + d.periodMs;
  d.probing = false;
  if (node.socket != 0) {
    ShutdownAndClose(p, node.socket);
    SetNodeSocket(node, 0);
  }
  node.connected = 0;
  node.failed = 1;
}

// The connect the retry started has completed: the request that sees it
// goes on, on that connection.
Result Connected(const platform::Platform& p, NodeEntry& node, NodeRecord& record,
                 const Timeout& timeout) {
  p.readySocket(node.socket, stream::ReadyMs(timeout));
  node.connected = 1;
  node.failed = 0;
  record.demotion.probing = false;
  ++record.stats.connectionsOpened;
  return Result::kDone;
}

Result Refuse(NodeRecord& record) {
  ++record.stats.refusedWhileDemoted;
  ++record.demotion.refused;
  return Result::kCommFailure;
}

}  // namespace

Result AdmitRequest(const platform::Platform& p, DriverPrivate& block, int index) {
  NodeEntry& node = block.nodes[index];
  NodeRecord& record = RecordOf(node);
  ++record.stats.requests;
  Demotion& d = record.demotion;
  if (!d.active) return Result::kDone;
  const int64_t now = p.monotonicMs();
  if (now < d.untilMs) return Refuse(record);
  const Timeout timeout = NodeTimeout(block, index);
  if (!d.probing) {
    // Silently: the demotion said it once.
    if (node.socket != 0) ShutdownAndClose(p, node.socket);
    SetNodeSocket(node, 0);
    node.connected = 0;
    const int socket = p.socketCreate();
    if (socket <= 0) {
      BackOff(p, node, record, now);
      return Refuse(record);
    }
    SetNodeSocket(node, socket);
    if (p.connect(socket, node.ipAddress, kGatewayPort) == 0) {
      return Connected(p, node, record, timeout);
    }
    const SocketCondition why = p.classify(p.lastError());
    if (why != SocketCondition::kWouldBlock && why != SocketCondition::kInProgress) {
      BackOff(p, node, record, now);
      return Refuse(record);
    }
    d.probing = true;
    d.probeStartMs = now;
    return Refuse(record);
  }
  // Looked at without waiting.
  const int ready = p.wait(node.socket, WaitFor::kWritable, 0, 0);
  if (ready > 0 && p.pendingError(node.socket) == 0) return Connected(p, node, record, timeout);
  const int64_t connectMs = int64_t{kWaitTries} * stream::ReadyMs(timeout);
  if (ready != 0 || now - d.probeStartMs >= connectMs) BackOff(p, node, record, now);
  return Refuse(record);
}

void NoteConnection(NodeEntry& node) {
  ++RecordOf(node).stats.connectionsOpened;
}

void NoteFailure(const platform::Platform& p, NodeEntry& node, const char* what) {
  NodeRecord& record = RecordOf(node);
  ++record.stats.failedExchanges;
  if (record.options.demoteSeconds <= 0) return;
  const int64_t now = p.monotonicMs();
  Demotion& d = record.demotion;
  if (d.active) {
    BackOff(p, node, record, now);
    return;
  }
  d = {.active = true,
       .sinceMs = now,
       .untilMs = now + DemoteMs(record),
       .periodMs = DemoteMs(record)};
  ++record.stats.demotions;
  // The PC's local time the period ends, as the host's other logs show time.
  char until[32];
  std::tm local{};
  if (p.localTime(&local)) {
    const int second =
        (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + record.options.demoteSeconds) %
        kSecondsPerDay;
    std::snprintf(until, sizeof until, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
  } else {
    std::snprintf(until, sizeof until, "%d s from now", record.options.demoteSeconds);
  }
  p.log(kLogLevel, msg::kDemoted, node.hostName, what, until);
}

void NoteAnswer(const platform::Platform& p, NodeEntry& node, bool good, int64_t roundTripUs,
                int64_t answeredUs) {
  NodeRecord& record = RecordOf(node);
  LinkStats& s = record.stats;
  if (good) {
    ++s.goodAnswers;
    s.lastGoodUs = answeredUs;
  } else {
    ++s.rejectedAnswers;
  }
  s.lastRoundTripUs = roundTripUs;
  s.longestRoundTripUs = std::max(s.longestRoundTripUs, roundTripUs);
  Demotion& d = record.demotion;
  if (!d.active) return;
  // The gateway answered: back on scan, whatever the controller said.
  p.log(kLogLevel, msg::kBackOnScan, node.hostName,
        static_cast<int>((p.monotonicMs() - d.sinceMs) / kMsPerSecond),
        static_cast<int>(d.refused));
  d = {};
}

size_t ReadLinkStats(const platform::Platform& p, const NodeEntry& node, int32_t* out,
                     size_t count) {
  const NodeRecord& record = RecordOf(node);
  const LinkStats& s = record.stats;
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const int64_t nowUs = p.monotonicUs();
  const int32_t values[] = {
      clamp(s.requests),
      clamp(s.goodAnswers),
      clamp(s.failedExchanges),
      clamp(s.rejectedAnswers),
      clamp(s.connectionsOpened),
      clamp(s.demotions),
      clamp(s.refusedWhileDemoted),
      record.demotion.active ? 1 : 0,
      s.lastGoodUs < 0 ? -1 : clamp((nowUs - s.lastGoodUs) / kUsPerSecond),
      clamp(s.lastRoundTripUs),
      clamp(s.longestRoundTripUs),
  };
  const size_t n = std::min(count, std::size(values));
  std::copy(values, values + n, out);
  return n;
}

}  // namespace brelk
