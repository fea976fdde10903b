/*
 * Builds the AnyNet header for a request, sends the frame and reads one answer from a gateway's
 * stream socket, then judges that answer. Exchange turns stream outcomes into a Blame: a timeout
 * points at the route behind the gateway, and any other stream failure points at the gateway
 * itself. CheckResponse tests the header first: its length, then the gateway error byte, then the
 * echoed destination node. Only then does it hand the body to the FINS or C-mode check chosen by
 * the sent frame type. Each check logs what it rejects and returns a Verdict of result and blame.
 */
#include <algorithm>
#include <iterator>

#include "base/bytes.h"
#include "base/messages.h"
#include "transport/stream.h"
#include "transport/transport.h"

namespace brelk {

void AnyNetFrame::setBodyLength(uint16_t length) {
  Put16le(bytes + header::kBodyLength, length);
}
uint16_t AnyNetFrame::bodyLength() const {
  return Get16le(bytes + header::kBodyLength);
}

namespace {

// The header's timeout field is one byte counting tenths of a second, so 255 (25.5 s) is the most
// it can say.
constexpr int64_t kMaxTenths = 255;
constexpr size_t kFinsCheckedBody = 4;  // command code, end code
constexpr size_t kRelayInfoBody = 6;    // and two relay error bytes
constexpr size_t kCCheckedBody = 2;     // command byte, end code
constexpr uint8_t kCEndRunMode = 0x01;
constexpr uint8_t kCEchoMask = 0x7F;  // C-mode answers may set bit 7 of the echo

// Logs and reports true when fewer than `needed` bytes came in; every caller turns that into
// kCommFailure.
bool TooShort(const platform::Platform& p, size_t received, size_t needed, const char* gateText) {
  if (received >= needed) return false;
  p.log(kLogLevel, msg::kResponseTooShort, gateText, static_cast<int>(received));
  return true;
}

// Gateway error bytes saying the controller cannot be reached; any other
// one is the gateway's answer about the request itself.
constexpr uint8_t kNsbNoNetwork = 0x01;
constexpr uint8_t kNsbNoNode = 0x02;

// FINS body layout: bytes 0 and 1 echo the command big-endian, byte 2 is the main end code, byte 3
// the sub code, and bytes 4 and 5 the relay error bytes.
Verdict CheckFins(const platform::Platform& p, const AnyNetFrame& frame, size_t received,
                  uint16_t sentCommand, const char* gateText) {
  if (TooShort(p, received, header::kSize + kFinsCheckedBody, gateText)) {
    return {Result::kCommFailure};
  }
  const uint8_t* body = frame.body();
  const uint8_t main = body[2];
  if (main != 0) {
    p.log(kLogLevel, msg::kFinsError, gateText, main, body[3]);
    // The relay bytes are logged only when the relay bit is set and the frame reaches them; a
    // short frame still gets its verdict from the main code.
    if ((main & gate::kFinsRelayError) &&
        !TooShort(p, received, header::kSize + kRelayInfoBody, gateText)) {
      p.log(kLogLevel, msg::kRelayError, body[4], body[5]);
    }
    const gate::FinsMainCode code = gate::JudgeFinsMain(main);
    return {code.failure ? Result::kCommFailure : Result::kRefused,
            code.route ? Blame::kRoute : Blame::kNothing};
  }
  // The echo is checked only after a zero main code, so an error answer is never also reported as
  // a wrong echo.
  const uint16_t echoed = Get16be(body);
  if (echoed != sentCommand) {
    p.log(kLogLevel, msg::kWrongEcho, sentCommand, echoed);
    return {Result::kRefused};
  }
  return {Result::kDone};
}

Verdict CheckCMode(const platform::Platform& p, const AnyNetFrame& frame, size_t received,
                   uint16_t sentCommand, const char* gateText) {
  if (TooShort(p, received, header::kSize + kCCheckedBody, gateText)) {
    return {Result::kCommFailure};
  }
  const uint8_t* body = frame.body();
  const uint8_t end = body[1];
  if (end == kCEndRunMode) {
    p.log(kLogLevel, msg::kCRunMode);
    return {Result::kRefused};
  }
  if (end != 0) {
    p.log(kLogLevel, msg::kCError, gateText, end);
    return {Result::kRefused};
  }
  // The mask drops bit 7 before comparing: an echo of 0x85 matches a sent command 0x05.
  if ((body[0] & kCEchoMask) != sentCommand) {
    p.log(kLogLevel, msg::kWrongEcho, sentCommand, body[0]);
    return {Result::kRefused};
  }
  return {Result::kDone};
}

}  // namespace

void BuildHeader(const Route& route, const Timeout& timeout, AnyNetFrame& frame) {
  uint8_t* h = frame.bytes;
  Put16le(h + header::kFrameType, static_cast<uint16_t>(route.type));
  h[header::kNetwork] = route.network;
  h[header::kDestNode] = route.node;
  h[header::kReserved] = 0;
  h[header::kReserved + 1] = 0;
  // Clamped, not wrapped: 30 s must not tell the gateway 4.4 s.
  const int64_t tenths = int64_t{timeout.sec} * 10 + timeout.usec / 100000;
  // Worked numbers: 30 s gives 300 tenths, which is clamped to 255. 1 s and 250000 us give 10 + 2
  // = 12, since the division truncates. A negative result becomes 0.
  h[header::kTimeoutTenths] = static_cast<uint8_t>(std::clamp<int64_t>(tenths, 0, kMaxTenths));
  h[header::kGatewayError] = 0;
  frame.setBodyLength(kDefaultBodyLength);
}

void BuildQueryHeader(uint8_t (&query)[header::kSize]) {
  std::fill(std::begin(query), std::end(query), uint8_t{0});
  Put16le(query + header::kFrameType, static_cast<uint16_t>(FrameType::kNetworkQuery));
  Put16le(query + header::kBodyLength, header::kSize);
}

Blame Exchange(const platform::Platform& p, int32_t socket, AnyNetFrame& frame,
               const Timeout& timeout, size_t* received) {
  *received = 0;
  // Header plus the announced body, capped at kFrameSize, so a body length taken from a bad frame
  // cannot send more than that.
  const size_t size = std::min<size_t>(header::kSize + frame.bodyLength(), kFrameSize);
  stream::Reception got{stream::Received::kWhole};
  // When CheckInStep gives a reception, that outcome stands for this exchange and nothing new is
  // sent.
  if (const std::optional<stream::Reception> out = stream::CheckInStep(p, socket)) {
    got = *out;
  } else {
    // One deadline covers both the send and the receive, so a slow send leaves less time for the
    // answer.
    const stream::Deadline deadline = stream::StartDeadline(p, timeout);
    int error = 0;
    if (!stream::SendAll(p, socket, frame.bytes, size, deadline, &error)) {
      p.log(kLogLevel, msg::kSendFailed, error);
      return Blame::kGateway;
    }
    // Room beyond the largest answer: bytes behind one show up with it.
    got = stream::ReceiveFrame(p, socket, frame.bytes, kFrameSize, deadline);
  }
  if (got.status == stream::Received::kRecvFailed) {
    p.log(kLogLevel, msg::kRecvFailed, got.error);
  }
  // `*received` stays 0 unless the frame came whole. Only a timeout blames the route; every other
  // failure blames the gateway.
  switch (got.status) {
    case stream::Received::kWhole:
      *received = got.kept;
      return Blame::kNothing;
    // The gateway took the request and kept its connection: nothing came
    // back from that controller.
    case stream::Received::kTimedOut:
      return Blame::kRoute;
    case stream::Received::kWaitFailed:
    case stream::Received::kRecvFailed:
    case stream::Received::kClosed:
    case stream::Received::kShort:
    case stream::Received::kBeyond:
    case stream::Received::kStale:
      break;
  }
  return Blame::kGateway;
}

Verdict CheckResponse(const platform::Platform& p, const AnyNetFrame& frame, size_t received,
                      const Sent& sent, const char* gateText) {
  if (TooShort(p, received, header::kSize, gateText)) return {Result::kCommFailure};
  const uint8_t* h = frame.bytes;
  // The gateway error byte is checked before anything in the body. Only the no-network and no-node
  // values blame the route; any other nonzero value fails the request with no blame.
  if (const uint8_t nsb = h[header::kGatewayError]; nsb != 0) {
    p.log(kLogLevel, msg::kNsbError, gateText, nsb);
    const bool unreachable = nsb == kNsbNoNetwork || nsb == kNsbNoNode;
    return {Result::kCommFailure, unreachable ? Blame::kRoute : Blame::kNothing};
  }
  // An answer addressed to another node is refused, and the route is blamed.
  if (h[header::kDestNode] != sent.node) {
    p.log(kLogLevel, msg::kWrongNode, sent.node, h[header::kDestNode]);
    return {Result::kRefused, Blame::kRoute};
  }
  return sent.type == FrameType::kFins ? CheckFins(p, frame, received, sent.command, gateText)
                                       : CheckCMode(p, frame, received, sent.command, gateText);
}

}  // namespace brelk
