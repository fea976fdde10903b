// One gateway: its listening socket, its connections and the controllers behind it. The
// socket loop is in gateway_loop.cpp; what the gateway answers is its GatewayHandler's.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anynet_sim/sim.h"
#include "capture.h"
#include "fd.h"
#include "gateway_handler.h"

namespace anynet_sim::detail {

class GatewayCore {
 public:
  using LogFn = std::function<void(const std::string&)>;

  GatewayCore(const GatewayConfig& cfg, LogFn log, std::function<void()> wake);

  // Gateway API, same names.
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  std::vector<std::vector<uint8_t>> requests() const;
  void clearRequests();
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  bool waitForOpenConnections(int count, std::chrono::milliseconds timeout) const;
  int connectionsAccepted() const;
  int openConnections() const;
  Controller& controller(uint8_t network, uint8_t node);
  Controller& addController(const ControllerConfig& cfg);
  void injectFault(const Fault& f);
  void clearFaults();
  void setNetworkText(std::optional<std::string> text);
  void setMode(GatewayMode mode);
  GatewayMode mode() const;
  // Connections accepted from now on go to this capture too.
  void setCapture(std::shared_ptr<Capture> capture);

  // Simulator thread: append this gateway's descriptors, lower wakeAt to its next timer,
  // then handle what poll() reported for those descriptors.
  void collectPoll(std::vector<pollfd>& fds, TimePoint now, TimePoint& wakeAt);
  void process(std::span<const pollfd> fds, TimePoint now);
  // Closes every socket; called once the simulator thread has stopped.
  void shutdown();

 private:
  struct Chunk {
    Send send;
    size_t sent = 0;
  };
  struct Connection {
    UniqueFd fd;
    int id = 0;
    Session session;
    std::deque<Chunk> out;
    bool dead = false;
    std::optional<TcpStream> wire;  // set when the connection is captured
  };

  // A mode that a black-hole or frozen fault sets once its time comes.
  struct ModeChange {
    TimePoint at;
    GatewayMode mode;
    std::string why;
  };
  // One of this gateway's own connections that fill the accept queue of a black hole.
  struct Plug {
    UniqueFd fd;
    sockaddr_in local{};
  };

  void listen();  // throws BindError
  void stopListening(const Fault& f, TimePoint now);
  void scheduleMode(const Fault& f, TimePoint now);
  void applyMode(GatewayMode mode, const std::string& why);
  void seal();    // the listening socket answers no more SYNs
  void unseal();  // ... and again completes handshakes
  bool isPlug(const sockaddr_in& peer) const;
  void accept();
  void receive(Connection& c, TimePoint now);
  void flush(Connection& c, TimePoint now);
  void captureClosed(Connection& c);  // the gateway's half, unless already closed
  Controller* find(uint8_t network, uint8_t node);
  std::string prefix(const Connection& c) const;
  void log(std::string line);  // queued while mu_ is held, written after

  const std::string address_;
  sockaddr_in bindAddr_{};
  uint16_t port_ = 0;
  const LogFn log_;
  const std::function<void()> wake_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  UniqueFd listen_;
  bool suspended_ = false;             // stop-listening fault in force
  bool shutDown_ = false;              // the simulator has stopped: never listen again
  std::optional<TimePoint> resumeAt_;  // when a timed stop-listening ends
  GatewayMode mode_ = GatewayMode::kNormal;
  std::deque<ModeChange> modeChanges_;  // in time order
  std::vector<Plug> plugs_;             // while the listening socket is sealed
  std::vector<std::unique_ptr<Controller>> controllers_;
  GatewayHandler handler_;
  std::shared_ptr<Capture> capture_;
  std::vector<std::unique_ptr<Connection>> conns_;
  std::deque<std::vector<uint8_t>> requests_;
  std::vector<std::string> pendingLog_;
  int accepted_ = 0;
  int nextId_ = 1;
};

}  // namespace anynet_sim::detail
