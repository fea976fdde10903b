/*
 * Readies each node's gateway connection and closes it again. PrepareNode goes step by step: it
 * closes a node marked failed, creates a socket, connects it without blocking, then asks the
 * gateway which network it serves, and stops at the first step that fails. QueryNetworkType first
 * checks that the stream is in step, then sends the query and reads the answer under one shared
 * deadline. SendNetworkQuery and ReadNetworkAnswer each start their own deadline instead.
 * CloseNode leaves a node with socket 0 and not connected, which is the state PrepareNode rebuilds
 * from.
 */
#include <cstring>
#include <string_view>

#include "base/bytes.h"
#include "base/messages.h"
#include "config/config.h"
#include "transport/stream.h"
#include "transport/transport.h"

namespace brelk {

using platform::SocketCondition;
using platform::WaitFor;

namespace {

// Both a timed-out wait and a failed wait log this same code, so the log line cannot tell them
// apart.
constexpr int kWaitFailedCode = 1;  // what hosts' logs have always shown for a failed wait

}  // namespace

void CloseNode(const platform::Platform& p, NodeEntry& node, Said said) {
  // Socket 0 marks a node without one, so a second close only resets the fields.
  if (node.socket != 0) {
    if (said == Said::kLogged) p.log(kLogLevel, msg::kClosingSocket);
    p.shutdown(p.context, node.socket);
    p.close(p.context, node.socket);
  }
  // Clearing connected together with the socket makes PrepareNode connect again before the next
  // frame.
  node.connected = 0;
  SetNodeSocket(node, 0);
}

void CloseAllNodes(const platform::Platform& p, DriverPrivate& block) {
  for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
    // Only entries for which ReclaimNode returns true are closed, and each close logs its line
    // because Said defaults to kLogged.
    if (ReclaimNode(block.nodes[i], i)) CloseNode(p, block.nodes[i]);
  }
}

namespace {

// Gives the node a socket just created; false (and `socket` stays 0) when
// none came.
bool TakeSocket(const platform::Platform& p, NodeEntry& node, int handle, Said said) {
  // A handle of 0 or below counts as no socket, since 0 already means a node has none.
  if (handle <= 0) {
    if (said == Said::kLogged) p.log(kLogLevel, msg::kCannotCreateSocket);
    return false;
  }
  if (said == Said::kLogged) p.log(kLogLevel, msg::kSocketCreated);
  SetNodeSocket(node, handle);
  return true;
}

}  // namespace

bool CreateSocket(const platform::Platform& p, NodeEntry& node, Said said) {
  return TakeSocket(p, node, p.socketCreate(p.context), said);
}

WaitResult WaitForSocket(const platform::Platform& p, int32_t socket, WaitFor what, int tries,
                         const Timeout& timeout) {
  for (int tried = 0;;) {
    const int rc = p.wait(p.context, socket, what, timeout.sec, timeout.usec);
    if (rc > 0) return WaitResult::kReady;
    if (rc < 0) return WaitResult::kFailed;
    ++tried;
    p.log(kLogLevel, msg::kWaitRetry, tried);
    if (tried >= tries) return WaitResult::kTimedOut;
  }
}

bool ConnectSocket(const platform::Platform& p, NodeEntry& node, const Timeout& timeout) {
  const int32_t socket = node.socket;
  // A nonzero connect is classified: a pending connect waits to become writable, already connected
  // counts as success, and any other error fails.
  if (p.connect(p.context, socket, node.ipAddress, kGatewayPort) != 0) {
    const int code = p.lastError(p.context);
    switch (p.classify(p.context, code)) {
      case SocketCondition::kWouldBlock:
      case SocketCondition::kInProgress: {
        if (WaitForSocket(p, socket, WaitFor::kWritable, kWaitTries, timeout) !=
            WaitResult::kReady) {
          p.log(kLogLevel, msg::kNotConnected);
          return false;
        }
        // Writable also means a refused connect here: only an established
        // connection counts.
        const int outcome = p.pendingError(p.context, socket);
        // The nonzero pending error is logged as the connect's code.
        if (outcome != 0) {
          p.log(kLogLevel, msg::kNotConnectedCode, outcome);
          return false;
        }
        break;
      }
      // Falls through to the kConnected line and the receive wait, like a fresh connect.
      case SocketCondition::kAlreadyConnected:
        p.log(kLogLevel, msg::kAlreadyConnected);
        break;
      case SocketCondition::kTimedOut:
        p.log(kLogLevel, msg::kConnectTimedOut);
        p.log(kLogLevel, msg::kServerNotReady);
        return false;
      case SocketCondition::kOther:
        p.log(kLogLevel, msg::kNotConnectedCode, code);
        return false;
    }
  }
  p.log(kLogLevel, msg::kConnected);
  // A socket that cannot take the wait still waits as long as asked.
  p.setReceiveWait(p.context, socket, stream::TryMs(timeout));
  return true;
}

namespace {

bool SendQuery(const platform::Platform& p, int32_t socket, const stream::Deadline& deadline) {
  uint8_t query[header::kSize];
  BuildQueryHeader(query);
  int error = 0;
  if (!stream::SendAll(p, socket, query, sizeof query, deadline, &error)) {
    p.log(kLogLevel, msg::kNetworkQuerySendFailed, error);
    return false;
  }
  return true;
}

NetworkType ReceiveNetworkAnswer(const platform::Platform& p, int32_t socket,
                                 const stream::Deadline& deadline, const char* hostName) {
  // The extra byte lets the NUL written below fit even when kept fills all kMaxResponseSize bytes,
  // since that index is at most kept.
  uint8_t answer[kMaxResponseSize + 1];
  const stream::Reception got = stream::ReceiveText(p, socket, answer, kMaxResponseSize, deadline);
  switch (got.status) {
    case stream::Received::kWhole:
      break;
    case stream::Received::kTimedOut:
    case stream::Received::kWaitFailed:
      p.log(kLogLevel, msg::kNetworkQueryNoAnswer, kWaitFailedCode);
      return NetworkType::kUnknown;
    case stream::Received::kRecvFailed:
      p.log(kLogLevel, msg::kNetworkQueryRecvFailed, got.error);
      return NetworkType::kUnknown;
    case stream::Received::kClosed:
    case stream::Received::kShort:
    case stream::Received::kBeyond:
    case stream::Received::kStale:
      return NetworkType::kUnknown;
  }
  // The text runs from behind the header to the frame's end or its first NUL.
  const auto* text = reinterpret_cast<const char*>(answer + header::kSize);
  // With kept 25 and text "SNT" followed by a NUL, textLength is 3. With kept at most 10 there is
  // no text, and the NUL goes right after the header.
  const size_t textLength = got.kept > header::kSize ? strnlen(text, got.kept - header::kSize) : 0;
  answer[header::kSize + textLength] = '\0';

  const std::string_view name(text, textLength);
  // SLK is checked first, so a text naming both networks yields Sysmac Link.
  const bool link = name.find("SLK") != std::string_view::npos;
  if (link || name.find("SNT") != std::string_view::npos) {
    // Leaves room for four output characters per text byte plus the terminator.
    char shown[4 * kMaxResponseSize + 1];
    ShowWireText(text, textLength, shown, sizeof shown);
    p.log(kLogLevel, msg::kNetworkOfHost, hostName, shown);
    return link ? NetworkType::kSysmacLink : NetworkType::kSysmacNet;
  }
  p.log(kLogLevel, msg::kNetworkOfAnynetUnknown, hostName);
  return NetworkType::kUnknown;
}

}  // namespace

bool SendNetworkQuery(const platform::Platform& p, int32_t socket, const Timeout& timeout) {
  return SendQuery(p, socket, stream::StartDeadline(p, timeout));
}

NetworkType ReadNetworkAnswer(const platform::Platform& p, int32_t socket, const Timeout& timeout,
                              const char* hostName) {
  return ReceiveNetworkAnswer(p, socket, stream::StartDeadline(p, timeout), hostName);
}

NetworkType QueryNetworkType(const platform::Platform& p, int32_t socket, const Timeout& timeout,
                             const char* hostName) {
  // CheckInStep returns a value only when the stream is out of step, and then nothing is sent.
  // Stale and closed were already logged there, so only a receive failure is logged here.
  if (const std::optional<stream::Reception> out = stream::CheckInStep(p, socket)) {
    if (out->status == stream::Received::kRecvFailed) {
      p.log(kLogLevel, msg::kNetworkQueryRecvFailed, out->error);
    }
    return NetworkType::kUnknown;
  }
  // One deadline for the question and its answer.
  const stream::Deadline deadline = stream::StartDeadline(p, timeout);
  if (!SendQuery(p, socket, deadline)) return NetworkType::kUnknown;
  return ReceiveNetworkAnswer(p, socket, deadline, hostName);
}

namespace {

// Unknown (-1) and any other stored value count as not known, so they trigger a query.
bool Known(int16_t type) {
  return type == static_cast<int16_t>(NetworkType::kSysmacLink) ||
         type == static_cast<int16_t>(NetworkType::kSysmacNet);
}

}  // namespace

Result PrepareNode(const platform::Platform& p, DriverPrivate& block, int index) {
  NodeEntry& node = block.nodes[index];
  const Timeout timeout = NodeTimeout(block, index);
  // A node that failed before gets a fresh socket and connect, not a reuse of the old one.
  if (node.failed == 1) CloseNode(p, node);
  if (node.socket == 0 && !CreateSocket(p, node)) return Result::kCommFailure;
  if (node.connected == 0) {
    if (!ConnectSocket(p, node, timeout)) return Result::kCommFailure;
    node.connected = 1;
    NoteConnection(node);
  }
  // askNetwork forces a new query even when the type is already known. It is cleared only once a
  // known type came.
  bool& askAgain = RecordOf(node).gateway.askNetwork;
  if (!Known(node.networkType) || askAgain) {
    const NetworkType type = QueryNetworkType(p, node.socket, timeout, node.hostName);
    node.networkType = static_cast<int16_t>(type);
    // The unknown type is stored, so the next call asks again.
    if (type == NetworkType::kUnknown) return Result::kCommFailure;
    askAgain = false;
  }
  return Result::kDone;
}

}  // namespace brelk
