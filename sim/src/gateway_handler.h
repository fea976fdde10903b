// What a gateway does with the bytes of one connection, with no socket in sight: it frames
// them, answers the network-type query, routes FINS and C-mode requests to the controllers
// and shapes each answer by the faults that catch it. The socket loop (gateway_loop.cpp)
// only moves bytes and time around it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "anynet_sim/frame.h"
#include "anynet_sim/sim.h"
#include "fault_list.h"

namespace anynet_sim::detail {

class ControllerCore;

using TimePoint = std::chrono::steady_clock::time_point;

inline constexpr size_t kMaxRequestFrame = kHeaderSize + kMaxRequestBody;

// Bytes to send, not before `due`; closeAfter hangs up once they are out.
struct Send {
  std::vector<uint8_t> bytes;
  TimePoint due;
  bool closeAfter = false;
};

// What the handler keeps of one connection between its bytes.
struct Session {
  std::vector<uint8_t> in;  // the start of a frame not yet whole
  bool reading = true;      // false once a close fault or a malformed frame ended it

  // Read no more than this, so that never more than one whole frame waits here.
  size_t room() const { return kMaxRequestFrame - (reading ? in.size() : 0); }
};

// What some bytes of a connection came to.
struct Reply {
  std::vector<Send> sends;                   // in the order they leave
  std::vector<std::vector<uint8_t>> frames;  // every whole frame received
  std::vector<std::string> log;              // lines without the connection's name
};

// Not thread-safe: the gateway calls it under its own lock.
class GatewayHandler {
 public:
  explicit GatewayHandler(std::optional<std::string> networkText)
      : networkText_(std::move(networkText)) {}

  Reply handle(Session& s, std::span<const uint8_t> bytes, TimePoint now);

  // Frames to its network and node go to it; it must outlive the handler.
  void addController(ControllerCore& c) { controllers_.push_back(&c); }
  void setNetworkText(std::optional<std::string> text) { networkText_ = std::move(text); }
  // Frame faults and kRefuseConnection; kStopListening belongs to the socket loop.
  void addFault(const Fault& f) { faults_.add(f); }
  void clearFaults() { faults_.clear(); }
  // True when a kRefuseConnection fault takes the connection just accepted.
  bool takeRefusal() { return faults_.takeRefusal(); }

 private:
  void onFrame(Session& s, std::span<const uint8_t> frame, TimePoint now, Reply& r);
  void onQuery(Session& s, TimePoint now, Reply& r);
  void onCommand(Session& s, std::span<const uint8_t> frame, TimePoint now, Reply& r);
  void onMalformed(Session& s, const char* reason, TimePoint now, Reply& r);
  // The faults that leave a request without an answer: true when one applied.
  bool swallowOrClose(Session& s, const std::vector<Fault>& faults, const std::string& line,
                      TimePoint now, Reply& r);
  // Applies the delivery faults (truncate, garbage, trailing, duplicate, delay, pieces).
  void deliver(std::vector<uint8_t> answer, const std::vector<Fault>& faults, TimePoint now,
               Reply& r);
  // Sends bytes at `due`, in pieces when a pieces fault applies; returns when the last
  // piece leaves.
  static TimePoint queue(const std::vector<uint8_t>& bytes, const Fault* pieces, TimePoint due,
                         Reply& r);
  ControllerCore* find(uint8_t network, uint8_t node) const;

  std::optional<std::string> networkText_;
  std::vector<ControllerCore*> controllers_;
  FaultList faults_;
  uint32_t garbageSeed_ = 0x2545F491u;
};

}  // namespace anynet_sim::detail
