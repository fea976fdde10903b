/*
 * Turns the bytes of one connection into answers without touching a socket. handle appends the
 * bytes to the session buffer and cuts off each whole frame, which goes either to the network-type
 * query path or to the FINS and C-mode command path. Each path takes the faults that match the
 * frame, builds an answer frame and passes it to deliver, which reshapes it and, through queue,
 * turns it into timed sends. Frames, sends and log lines collect in the Reply for the caller to
 * act on.
 */
#include "gateway_handler.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bytes.h"
#include "controller_core.h"

namespace anynet_sim::detail {

namespace {

// Gateway error bytes (NSB) of this simulator.
// clang-format off
constexpr uint8_t kNsbUnknownNetwork = 0x01;  // no controller on that network
constexpr uint8_t kNsbUnknownNode    = 0x02;  // network known, node not
constexpr uint8_t kNsbBadFrame       = 0x10;  // the request could not be framed
// clang-format on

const Fault* FindFault(const std::vector<Fault>& faults, FaultKind kind) {
  for (const Fault& f : faults) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

// Header layout as CheckFrame reads it: type little-endian at 0, network at 2, node at 3, timeout
// at 6, NSB at 7 and body length little-endian at 8; every other header byte is zero.
std::vector<uint8_t> AnswerFrame(uint16_t type, uint8_t network, uint8_t node, uint8_t timeout,
                                 uint8_t nsb, std::span<const uint8_t> body) {
  std::vector<uint8_t> frame(kHeaderSize + body.size(), 0);
  Put16le(&frame[0], type);
  frame[2] = network;
  frame[3] = node;
  frame[6] = timeout;
  frame[7] = nsb;
  Put16le(&frame[8], static_cast<uint16_t>(body.size()));
  std::copy(body.begin(), body.end(), frame.begin() + kHeaderSize);
  return frame;
}

std::string FaultText(const std::vector<Fault>& faults) {
  if (faults.empty()) return "";
  std::string text = " [fault ";
  for (size_t i = 0; i < faults.size(); ++i) {
    if (i > 0) text += ", ";
    text += DescribeFault(faults[i]);
  }
  return text + "]";
}

std::string Hex(uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

}  // namespace

// One read may hold several frames, or the end of one and the start of the next, hence the loop;
// an incomplete frame stays in s.in for the next call. A close fault or a malformed header clears
// reading, which ends the loop.
Reply GatewayHandler::handle(Session& s, std::span<const uint8_t> bytes, TimePoint now) {
  Reply r;
  if (!s.reading) return r;  // after a close fault the rest is dropped
  s.in.insert(s.in.end(), bytes.begin(), bytes.end());
  while (s.reading) {
    const FrameCheck check = CheckFrame(s.in);
    if (check.status == FrameStatus::kNeedMore) break;
    if (check.status == FrameStatus::kMalformed) {
      onMalformed(s, check.reason, now, r);
      break;
    }
    const std::vector<uint8_t> frame(s.in.begin(), s.in.begin() + check.bytes);
    s.in.erase(s.in.begin(), s.in.begin() + check.bytes);
    onFrame(s, frame, now, r);
  }
  return r;
}

ControllerCore* GatewayHandler::find(uint8_t network, uint8_t node) const {
  for (ControllerCore* c : controllers_) {
    if (c->network() == network && c->node() == node) return c;
  }
  return nullptr;
}

// Every whole frame is recorded before faults decide its answer, so swallowed and closed requests
// still show up in the request history.
void GatewayHandler::onFrame(Session& s, std::span<const uint8_t> frame, TimePoint now, Reply& r) {
  r.frames.emplace_back(frame.begin(), frame.end());
  if (Get16le(frame.data()) == static_cast<uint16_t>(FrameType::kNetworkQuery)) {
    onQuery(s, now, r);
  } else {
    onCommand(s, frame, now, r);
  }
}

// A no-answer fault wins over a close fault on the same frame. A close queues an empty send with
// closeAfter behind the sends already queued, so earlier answers leave before the hangup.
bool GatewayHandler::swallowOrClose(Session& s, const std::vector<Fault>& faults,
                                    const std::string& line, TimePoint now, Reply& r) {
  if (FindFault(faults, FaultKind::kNoAnswer)) {
    r.log.push_back(line + "no answer" + FaultText(faults));
    return true;
  }
  if (FindFault(faults, FaultKind::kClose)) {
    s.reading = false;
    r.sends.push_back({{}, now, true});
    r.log.push_back(line + "connection closed" + FaultText(faults));
    return true;
  }
  return false;
}

void GatewayHandler::onQuery(Session& s, TimePoint now, Reply& r) {
  const std::vector<Fault> faults = faults_.take(FrameKind::kQuery, kNetworkQuery);
  std::string line = "network-type query -> ";
  if (swallowOrClose(s, faults, line, now, r)) return;
  const std::string text = networkText_.value_or("");
  std::vector<uint8_t> body(text.begin(), text.end());
  if (const Fault* f = FindFault(faults, FaultKind::kQueryNul)) {
    body.push_back(0);
    body.insert(body.end(), f->tail.begin(), f->tail.end());
  }
  const Fault* nsb = FindFault(faults, FaultKind::kGatewayError);
  const Fault* node = FindFault(faults, FaultKind::kWrongNode);
  std::vector<uint8_t> answer = AnswerFrame(static_cast<uint16_t>(FrameType::kNetworkQuery), 0,
                                            node ? node->node : 0, 0, nsb ? nsb->nsb : 0, body);
  // Only the length field is overwritten after the body is built, so it can disagree with the
  // bytes sent, e.g. 50 on a 6-byte body.
  if (const Fault* f = FindFault(faults, FaultKind::kQueryLength)) {
    Put16le(&answer[8], static_cast<uint16_t>(f->length));
  }
  r.log.push_back(line + (networkText_ ? "\"" + text + "\"" : "header only") + FaultText(faults));
  deliver(std::move(answer), faults, now, r);
}

void GatewayHandler::onCommand(Session& s, std::span<const uint8_t> frame, TimePoint now,
                               Reply& r) {
  const uint16_t type = Get16le(frame.data());
  const bool fins = type == static_cast<uint16_t>(FrameType::kFins);
  const uint8_t network = frame[2];
  const uint8_t node = frame[3];
  const std::span<const uint8_t> body = frame.subspan(kHeaderSize);
  // Faults are keyed by command: FINS uses the first two body bytes big-endian and C-mode the
  // first body byte, with 0 for a body too short; e.g. a FINS body 01 02 keys as 0x0102.
  uint16_t command = 0;
  if (fins) {
    command = body.size() >= 2 ? Get16be(body.data()) : 0;
  } else {
    command = body.empty() ? 0 : body[0];
  }
  const FrameKind kind = fins ? FrameKind::kFins : FrameKind::kCMode;
  ControllerCore* ctrl = find(network, node);
  // Gateway faults come before the controller's own, so FindFault prefers the gateway's when both
  // hold a fault of one kind.
  std::vector<Fault> faults = faults_.take(kind, command);
  if (ctrl != nullptr) {
    std::vector<Fault> own = ctrl->takeFaults(kind, command);
    faults.insert(faults.end(), own.begin(), own.end());
  }
  std::string line = std::string(fins ? "FINS " : "C-mode ") + std::to_string(network) + ":" +
                     std::to_string(node) + " " +
                     (fins ? DescribeFins(body) : DescribeCMode(body)) + " -> ";
  if (swallowOrClose(s, faults, line, now, r)) return;
  std::vector<uint8_t> answer;
  uint8_t nsb = 0;
  const Fault* f = nullptr;
  // Only the first match shapes the answer: a gateway-error fault, then an unknown address, then
  // an end-code fault, then the controller itself. With an NSB the body stays empty.
  if ((f = FindFault(faults, FaultKind::kGatewayError)) != nullptr) {
    nsb = f->nsb;
  } else if (ctrl == nullptr) {
    // With controllers only at 1:5, a request to 1:7 gets kNsbUnknownNode and a request to 2:5
    // gets kNsbUnknownNetwork.
    const bool networkKnown = std::any_of(controllers_.begin(), controllers_.end(),
                                          [&](const auto* x) { return x->network() == network; });
    nsb = networkKnown ? kNsbUnknownNode : kNsbUnknownNetwork;
  } else if ((f = FindFault(faults, FaultKind::kFinsEndCode)) != nullptr) {
    // A FINS end-code answer repeats the first two body bytes, then the main and sub codes; a main
    // code with bit 7 set adds the two relay bytes.
    answer = {body.size() > 0 ? body[0] : uint8_t{0}, body.size() > 1 ? body[1] : uint8_t{0},
              f->finsMain, f->finsSub};
    if (f->finsMain & 0x80) answer.insert(answer.end(), {f->relay1, f->relay2});
  } else if ((f = FindFault(faults, FaultKind::kCModeEndCode)) != nullptr) {
    answer = {static_cast<uint8_t>(command | (ctrl->cmodeEchoBit7() ? 0x80 : 0)), f->cEndCode};
  } else {
    answer = fins ? ctrl->handleFins(body) : ctrl->handleCMode(body);
  }
  if ((f = FindFault(faults, FaultKind::kWrongEcho)) != nullptr) {
    if (fins && answer.size() >= 2) {
      Put16be(answer.data(), f->echo);
    } else if (!fins && !answer.empty()) {
      answer[0] = static_cast<uint8_t>(f->echo);
    }
  }
  const char* meaning = nullptr;
  if (nsb != 0) {
    line += "NSB " + Hex(nsb);
    if (nsb == kNsbUnknownNetwork) meaning = "no such network";
    if (nsb == kNsbUnknownNode) meaning = "no such node";
  } else if (fins) {
    line += "end " + Hex(answer[2]) + " " + Hex(answer[3]);
    meaning = FinsEndText(answer[2], answer[3]);
  } else {
    line += "end " + Hex(answer[1]);
    meaning = CModeEndText(answer[1]);
  }
  if (meaning != nullptr && (nsb != 0 || meaning != std::string_view("normal"))) {
    line += std::string(" (") + meaning + ")";
  }
  const Fault* wrongNode = FindFault(faults, FaultKind::kWrongNode);
  r.log.push_back(line + FaultText(faults));
  deliver(AnswerFrame(type, network, wrongNode ? wrongNode->node : node, frame[6], nsb, answer),
          faults, now, r);
}

// CheckFrame reports malformed only once a whole header is buffered, so the header bytes read here
// exist. The answer echoes the unrecognised type as received.
void GatewayHandler::onMalformed(Session& s, const char* reason, TimePoint now, Reply& r) {
  // The stream has lost its framing: answer with a gateway error and hang up.
  const uint16_t type = Get16le(s.in.data());
  r.sends.push_back({AnswerFrame(type, s.in[2], s.in[3], s.in[6], kNsbBadFrame, {}), now, true});
  s.reading = false;
  s.in.clear();
  r.log.push_back(std::string("malformed frame (") + reason + ") -> NSB " + Hex(kNsbBadFrame) +
                  ", connection closed");
}

// The steps run in this order: truncate; garbage, which replaces the whole answer with its own
// length of random bytes; trailing random bytes; an undelayed duplicate in the same send; then
// delay. E.g. 14 bytes truncated to 6 with 3 trailing bytes leaves 9.
void GatewayHandler::deliver(std::vector<uint8_t> answer, const std::vector<Fault>& faults,
                             TimePoint now, Reply& r) {
  if (const Fault* f = FindFault(faults, FaultKind::kTruncate)) {
    answer.resize(std::min<size_t>(answer.size(), f->length));
  }
  // Xorshift with shifts 13, 17 and 5, keeping bits 24 to 31 of each state. The state lives on in
  // the handler, so each fault gets fresh bytes.
  const auto randomBytes = [this](uint8_t* at, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      garbageSeed_ ^= garbageSeed_ << 13;
      garbageSeed_ ^= garbageSeed_ >> 17;
      garbageSeed_ ^= garbageSeed_ << 5;
      at[i] = static_cast<uint8_t>(garbageSeed_ >> 24);
    }
  };
  if (const Fault* f = FindFault(faults, FaultKind::kGarbage)) {
    answer.resize(f->length);
    randomBytes(answer.data(), answer.size());
  }
  if (const Fault* f = FindFault(faults, FaultKind::kTrailing)) {
    const size_t whole = answer.size();
    answer.resize(whole + f->length);
    randomBytes(answer.data() + whole, f->length);
  }
  const Fault* duplicate = FindFault(faults, FaultKind::kDuplicate);
  if (duplicate != nullptr && duplicate->delayMs == 0) {
    const std::vector<uint8_t> once = answer;
    answer.insert(answer.end(), once.begin(), once.end());
  }
  TimePoint due = now;
  if (const Fault* f = FindFault(faults, FaultKind::kDelay)) {
    due += std::chrono::milliseconds(f->delayMs);
  }
  const Fault* pieces = FindFault(faults, FaultKind::kPieces);
  due = queue(answer, pieces, due, r);
  if (duplicate != nullptr && duplicate->delayMs > 0) {
    // Answers to later requests wait behind the copy, as they would behind a slow gateway.
    queue(answer, pieces, due + std::chrono::milliseconds(duplicate->delayMs), r);
  }
}

// E.g. 10 bytes with piece size 4 and a 20 ms pause give sends of 4, 4 and 2 bytes at due, due+20
// and due+40, and the call returns due+40.
TimePoint GatewayHandler::queue(const std::vector<uint8_t>& bytes, const Fault* pieces,
                                TimePoint due, Reply& r) {
  if (pieces == nullptr || bytes.size() <= pieces->pieceSize) {
    r.sends.push_back({bytes, due, false});
    return due;
  }
  for (size_t at = 0; at < bytes.size(); at += pieces->pieceSize) {
    if (at > 0) due += std::chrono::milliseconds(pieces->pauseMs);
    const size_t end = std::min(bytes.size(), at + pieces->pieceSize);
    r.sends.push_back({{bytes.begin() + at, bytes.begin() + end}, due, false});
  }
  return due;
}

}  // namespace anynet_sim::detail
