/*
 * Runs one gateway's sockets for the simulator thread in two calls per round. collectPoll adds the
 * listening socket and each connection with the events wanted, and lowers the wake time to the
 * next timer. process then applies due mode changes, reads, flushes due answers, drops dead
 * connections, accepts, and retries a timed relisten. Bytes read go through the GatewayHandler,
 * whose frames land in the request history and whose sends queue per connection. All of this runs
 * under mu_, as do the API calls from other threads; changed_ wakes waiters when requests or
 * connections change.
 */
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "controller_core.h"
#include "gateway_core.h"

namespace anynet_sim::detail {

namespace {

constexpr size_t kRequestHistory = 4096;
// Past this many open connections, a normal gateway accepts and closes new ones, while a frozen
// one stops accepting.
constexpr int kMaxConnections = 64;
constexpr int kAcceptsPerRound = 64;
constexpr int kBacklog = 128;
// A connection with this many unsent chunks gets no reads until some of them leave.
constexpr size_t kMaxQueuedChunks = 256;
constexpr auto kRelistenRetry = std::chrono::milliseconds(100);
// Longest time seal() waits for its own connection to be queued.
constexpr int kSealWaitMs = 500;

}  // namespace

// Controllers are added before listen(); a non-IPv4 address or a bind failure throws out of this
// constructor.
GatewayCore::GatewayCore(const GatewayConfig& cfg, LogFn log, std::function<void()> wake)
    : address_(cfg.address),
      log_(std::move(log)),
      wake_(std::move(wake)),
      handler_(cfg.networkText) {
  bindAddr_.sin_family = AF_INET;
  bindAddr_.sin_port = htons(cfg.port);
  if (inet_pton(AF_INET, cfg.address.c_str(), &bindAddr_.sin_addr) != 1) {
    throw std::invalid_argument("gateway address '" + cfg.address + "' is not an IPv4 address");
  }
  for (const ControllerConfig& c : cfg.controllers) addController(c);
  listen();
}

// SO_REUSEADDR lets a relisten bind the same port while earlier connections on it are still in
// TIME_WAIT.
void GatewayCore::listen() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw BindError(std::string("socket: ") + std::strerror(errno), errno);
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = bindAddr_;
  if (port_ != 0) addr.sin_port = htons(port_);  // listen again on the port first bound
  const std::string where = address_ + ":" + std::to_string(ntohs(addr.sin_port));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    throw BindError("cannot bind " + where + ": " + std::strerror(err), err);
  }
  // A black hole's socket never has room, not even before the queue is filled.
  if (::listen(fd.get(), mode_ == GatewayMode::kBlackHole ? 0 : kBacklog) != 0) {
    const int err = errno;
    throw BindError("cannot listen on " + where + ": " + std::strerror(err), err);
  }
  if (port_ == 0) {  // first bind; port() reads it without the lock from then on
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  listen_ = std::move(fd);
  // A socket opened while the gateway is already a black hole is sealed at once.
  if (mode_ == GatewayMode::kBlackHole) seal();
}

void GatewayCore::seal() {
  // Linux takes a second listen() as a new backlog. With none, one queued connection fills the
  // queue and later SYNs are dropped unanswered; what already waits there is taken in first,
  // then one connection of the gateway's own fills the queue.
  ::listen(listen_.get(), 0);
  accept();
  Plug plug;
  plug.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!plug.fd.valid()) {
    log(address_ + ":" + std::to_string(port_) +
        " black hole leaks: socket: " + std::strerror(errno));
    return;
  }
  sockaddr_in to = bindAddr_;
  to.sin_port = htons(port_);
  // A socket bound to the wildcard address also listens on loopback, so the plug connects there.
  if (to.sin_addr.s_addr == htonl(INADDR_ANY)) to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking: in progress, completed by the kernel into the backlog.
  (void)::connect(plug.fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // The plug's own address lets accept() recognise the plug's server end among the clients.
  socklen_t len = sizeof plug.local;
  ::getsockname(plug.fd.get(), reinterpret_cast<sockaddr*>(&plug.local), &len);
  plugs_.push_back(std::move(plug));
  // Loopback handshakes are done at once. Without SYN cookies none completes on a zero
  // backlog, and the wait runs out on a queue that is sealed all the same.
  pollfd queued{listen_.get(), POLLIN, 0};
  ::poll(&queued, 1, kSealWaitMs);
}

void GatewayCore::unseal() {
  ::listen(listen_.get(), kBacklog);
  accept();  // drops the plugs; a client that got into the queue before them is served
  // Cleared only after accept(), which needs the plug addresses to tell their server ends from
  // real clients.
  plugs_.clear();
}

bool GatewayCore::isPlug(const sockaddr_in& peer) const {
  return std::ranges::any_of(plugs_, [&](const Plug& p) {
    return p.local.sin_addr.s_addr == peer.sin_addr.s_addr && p.local.sin_port == peer.sin_port;
  });
}

std::vector<std::vector<uint8_t>> GatewayCore::requests() const {
  std::lock_guard lock(mu_);
  return {requests_.begin(), requests_.end()};
}

void GatewayCore::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

// Counts every request kept since the last clearRequests, not only new ones; e.g. count 2 with 2
// already kept returns true at once.
bool GatewayCore::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Waits for exactly count open connections, so it also serves to wait for connections to close,
// e.g. with count 0.
bool GatewayCore::waitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(conns_.size()) == count; });
}

int GatewayCore::connectionsAccepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

int GatewayCore::openConnections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(conns_.size());
}

Controller* GatewayCore::find(uint8_t network, uint8_t node) {
  for (auto& c : controllers_) {
    if (c->network() == network && c->node() == node) return c.get();
  }
  return nullptr;
}

Controller& GatewayCore::controller(uint8_t network, uint8_t node) {
  std::lock_guard lock(mu_);
  Controller* c = find(network, node);
  if (c == nullptr) {
    throw std::out_of_range("gateway " + address_ + " has no controller " +
                            std::to_string(network) + ":" + std::to_string(node));
  }
  return *c;
}

// A repeated network and node throws. The handler keeps a pointer into the heap-held controller,
// which stays put when controllers_ grows.
Controller& GatewayCore::addController(const ControllerConfig& cfg) {
  std::lock_guard lock(mu_);
  if (find(cfg.network, cfg.node) != nullptr) {
    throw std::invalid_argument("controller " + std::to_string(cfg.network) + ":" +
                                std::to_string(cfg.node) + " is defined twice");
  }
  controllers_.push_back(std::unique_ptr<Controller>(new Controller(cfg)));
  handler_.addController(*controllers_.back()->core_);
  return *controllers_.back();
}

// Stop-listening and mode faults act on the sockets here, and every other kind goes to the
// handler; wake_ runs once the lock is released.
void GatewayCore::injectFault(const Fault& f) {
  CheckFault(f);
  {
    std::lock_guard lock(mu_);
    if (f.kind == FaultKind::kStopListening) {
      stopListening(f, std::chrono::steady_clock::now());
    } else if (f.kind == FaultKind::kBlackHole || f.kind == FaultKind::kFrozen) {
      scheduleMode(f, std::chrono::steady_clock::now());
    } else {
      handler_.addFault(f);
    }
  }
  wake_();
}

void GatewayCore::stopListening(const Fault& f, TimePoint now) {
  // shutdown() drops the listen state at once, even while poll() still holds the socket.
  if (listen_.valid()) ::shutdown(listen_.get(), SHUT_RDWR);
  listen_.reset();
  plugs_.clear();
  suspended_ = true;
  resumeAt_.reset();
  // With no delay, the socket stays closed until clearFaults; with 300 ms, the first round at or
  // after now+300 listens again.
  if (f.delayMs > 0) resumeAt_ = now + std::chrono::milliseconds(f.delayMs);
  log(address_ + ":" + std::to_string(port_) + " stopped listening [fault " + DescribeFault(f) +
      "]");
}

// A new black-hole or frozen fault replaces any pending mode changes. E.g. after 100 ms with a
// delay of 500 ms, the mode starts at +100 and normal returns at +600; with no delay, the mode
// lasts until changed.
void GatewayCore::scheduleMode(const Fault& f, TimePoint now) {
  const GatewayMode mode =
      f.kind == FaultKind::kBlackHole ? GatewayMode::kBlackHole : GatewayMode::kFrozen;
  const std::string name = DescribeFault(f);
  const TimePoint start = now + std::chrono::milliseconds(f.afterMs);
  modeChanges_.clear();
  if (f.afterMs == 0) {
    applyMode(mode, " [fault " + name + "]");
  } else {
    modeChanges_.push_back({start, mode, " [fault " + name + "]"});
  }
  if (f.delayMs > 0) {
    modeChanges_.push_back({start + std::chrono::milliseconds(f.delayMs), GatewayMode::kNormal,
                            " [end of " + name + "]"});
  }
}

void GatewayCore::applyMode(GatewayMode mode, const std::string& why) {
  if (mode == mode_) return;
  const GatewayMode was = mode_;
  mode_ = mode;
  // Leaving a black hole unseals before entering one seals. With no listening socket, listen()
  // seals when the socket reopens.
  if (listen_.valid() && was == GatewayMode::kBlackHole) unseal();
  if (listen_.valid() && mode == GatewayMode::kBlackHole) seal();
  const std::string at = address_ + ":" + std::to_string(port_);
  switch (mode) {
    case GatewayMode::kNormal:
      log(at + " normal again" + why);
      break;
    case GatewayMode::kBlackHole:
      log(at + " black hole: connects go unanswered, connections silent" + why);
      break;
    case GatewayMode::kFrozen:
      log(at + " frozen: connects complete, nothing read or sent" + why);
      break;
  }
}

void GatewayCore::setMode(GatewayMode mode) {
  {
    std::lock_guard lock(mu_);
    // A mode set by hand cancels any scheduled changes.
    modeChanges_.clear();
    applyMode(mode, "");
  }
  wake_();
}

GatewayMode GatewayCore::mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

// Returns to normal and, after a stop-listening fault, listens again unless shut down. If listen()
// throws, the exception leaves here with suspended_ still set.
void GatewayCore::clearFaults() {
  {
    std::lock_guard lock(mu_);
    handler_.clearFaults();
    modeChanges_.clear();
    applyMode(GatewayMode::kNormal, "");
    if (suspended_ && !shutDown_) {
      listen();
      suspended_ = false;
      resumeAt_.reset();
      log(address_ + ":" + std::to_string(port_) + " listening again");
    }
  }
  wake_();
}

void GatewayCore::setNetworkText(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  handler_.setNetworkText(std::move(text));
}

void GatewayCore::setCapture(std::shared_ptr<Capture> capture) {
  std::lock_guard lock(mu_);
  capture_ = std::move(capture);
}

void GatewayCore::captureClosed(Connection& c) {
  if (capture_ && c.wire) capture_->close(*c.wire, Side::kServer);
}

// Lines are dropped when there is no log callback; otherwise they wait for the next process()
// round, even when an API call queued them.
void GatewayCore::log(std::string line) {
  if (log_) pendingLog_.push_back(std::move(line));
}

std::string GatewayCore::prefix(const Connection& c) const {
  return address_ + ":" + std::to_string(port_) + " #" + std::to_string(c.id) + " ";
}

void GatewayCore::collectPoll(std::vector<pollfd>& fds, TimePoint now, TimePoint& wakeAt) {
  std::lock_guard lock(mu_);
  // A frozen gateway at its limit leaves further connects in the kernel's backlog.
  const bool accepting =
      mode_ == GatewayMode::kNormal ||
      (mode_ == GatewayMode::kFrozen && static_cast<int>(conns_.size()) < kMaxConnections);
  // A black hole leaves its listening socket out, so nothing drains its queue.
  if (listen_.valid() && accepting) fds.push_back({listen_.get(), POLLIN, 0});
  if (resumeAt_) wakeAt = std::min(wakeAt, *resumeAt_);
  if (!modeChanges_.empty()) wakeAt = std::min(wakeAt, modeChanges_.front().at);
  if (mode_ != GatewayMode::kNormal) return;  // nothing read or sent, hangups unseen
  for (const auto& c : conns_) {
    // A client that sends without reading its answers gets no more reads until it catches up.
    short events = c->session.reading && c->out.size() < kMaxQueuedChunks ? POLLIN : 0;
    if (!c->out.empty()) {
      // POLLOUT is asked only for a due chunk; an early chunk lowers wakeAt instead, so a later
      // round sends it.
      if (c->out.front().send.due <= now) {
        events |= POLLOUT;
      } else {
        wakeAt = std::min(wakeAt, c->out.front().send.due);
      }
    }
    // Even with no events, poll() reports hangups and errors, which process() passes to receive().
    fds.push_back({c->fd.get(), events, 0});
  }
}

void GatewayCore::process(std::span<const pollfd> fds, TimePoint now) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    while (!modeChanges_.empty() && modeChanges_.front().at <= now) {
      const ModeChange change = std::move(modeChanges_.front());
      modeChanges_.pop_front();
      applyMode(change.mode, change.why);
    }
    // What poll() saw may be from before a mode change.
    const bool serving = mode_ == GatewayMode::kNormal;
    bool acceptable = false;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      // Accepting waits until dead connections are erased, so they free room under the limit
      // first.
      if (listen_.valid() && p.fd == listen_.get()) {
        acceptable = mode_ != GatewayMode::kBlackHole;
        continue;
      }
      if (!serving) continue;
      for (auto& c : conns_) {
        if (c->fd.get() != p.fd || c->dead) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) receive(*c, now);
        break;
      }
    }
    for (auto& c : conns_) {
      // Every due chunk is tried, not only those on sockets poll() marked writable; a full socket
      // just returns EAGAIN.
      if (serving && !c->dead) flush(*c, now);
    }
    for (auto& c : conns_) {
      if (c->dead) captureClosed(*c);
    }
    const size_t before = conns_.size();
    std::erase_if(conns_, [](const auto& c) { return c->dead; });
    if (conns_.size() != before) changed_.notify_all();
    if (acceptable) accept();
    // A failed relisten is logged and tried again kRelistenRetry later.
    if (suspended_ && resumeAt_ && *resumeAt_ <= now) {
      try {
        listen();
        suspended_ = false;
        resumeAt_.reset();
        log(address_ + ":" + std::to_string(port_) + " listening again");
      } catch (const std::exception& e) {
        resumeAt_ = now + kRelistenRetry;
        log(e.what());
      }
    }
    lines.swap(pendingLog_);
  }
  // log_ runs after mu_ is released, so it may call back into this gateway without deadlocking.
  for (const std::string& line : lines) log_(line);
}

void GatewayCore::accept() {
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    // A frozen gateway at its limit leaves further connections in the backlog rather than closing
    // them.
    if (mode_ == GatewayMode::kFrozen && static_cast<int>(conns_.size()) >= kMaxConnections) {
      return;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    UniqueFd fd(::accept4(listen_.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;  // EAGAIN, or an error on a connection that died in the backlog
    // A plug's server end is closed as fd leaves scope, and it is not counted as accepted.
    if (isPlug(peer)) continue;
    ++accepted_;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    const int id = nextId_++;
    const std::string who = address_ + ":" + std::to_string(port_) + " #" + std::to_string(id) +
                            " connection from " + host + ":" + std::to_string(ntohs(peer.sin_port));
    std::optional<TcpStream> wire;
    // The capture opens before the checks below, so a refused or rejected connection still appears
    // in it, closed by the server.
    if (capture_) {
      wire = capture_->open({ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)},
                            {ntohl(bindAddr_.sin_addr.s_addr), port_});
    }
    // Refusal faults are not taken while frozen.
    if (mode_ != GatewayMode::kFrozen && handler_.takeRefusal()) {
      log(who + " closed at once [fault refuse]");
      if (wire) capture_->close(*wire, Side::kServer);
    } else if (static_cast<int>(conns_.size()) >= kMaxConnections) {
      log(who + " closed at once: " + std::to_string(kMaxConnections) + " connections open");
      if (wire) capture_->close(*wire, Side::kServer);
    } else {
      // Answers, and each piece of a pieces fault, leave at once.
      const int on = 1;
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto c = std::make_unique<Connection>();
      c->fd = std::move(fd);
      c->id = id;
      c->wire = wire;
      conns_.push_back(std::move(c));
      log(who + (mode_ == GatewayMode::kFrozen ? " [frozen]" : ""));
    }
    changed_.notify_all();
  }
}

void GatewayCore::receive(Connection& c, TimePoint now) {
  uint8_t buf[kMaxRequestFrame];
  // room() bounds the read, e.g. to kMaxRequestFrame minus 3 with 3 bytes buffered. After reading
  // ends, the full size is read and the handler drops it, which keeps draining the socket.
  const ssize_t n = ::recv(c.fd.get(), buf, c.session.room(), 0);
  // Zero bytes is an orderly close, captured as the client's close; other errors are captured as a
  // reset.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    log(prefix(c) + (n == 0 ? "closed by client" : "closed: " + std::string(strerror(errno))));
    if (capture_ && c.wire) {
      if (n == 0) {
        capture_->close(*c.wire, Side::kClient);
      } else {
        capture_->reset(*c.wire, Side::kClient);
      }
    }
    c.dead = true;
    return;
  }
  if (n < 0) return;
  if (capture_ && c.wire) {
    capture_->data(*c.wire, Side::kClient, std::span(buf, static_cast<size_t>(n)));
  }
  Reply reply = handler_.handle(c.session, std::span(buf, static_cast<size_t>(n)), now);
  for (std::vector<uint8_t>& frame : reply.frames) {
    requests_.push_back(std::move(frame));
    if (requests_.size() > kRequestHistory) requests_.pop_front();
  }
  if (!reply.frames.empty()) changed_.notify_all();
  for (const std::string& line : reply.log) log(prefix(c) + line);
  for (Send& s : reply.sends) c.out.push_back({std::move(s)});
}

void GatewayCore::flush(Connection& c, TimePoint now) {
  while (!c.out.empty() && c.out.front().send.due <= now) {
    Chunk& chunk = c.out.front();
    const std::vector<uint8_t>& bytes = chunk.send.bytes;
    // chunk.sent survives a partial send, so the next round resumes mid-chunk, and only bytes
    // actually sent reach the capture.
    while (chunk.sent < bytes.size()) {
      const ssize_t n =
          ::send(c.fd.get(), bytes.data() + chunk.sent, bytes.size() - chunk.sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        log(prefix(c) + "closed: " + std::strerror(errno));
        if (capture_ && c.wire) capture_->reset(*c.wire, Side::kClient);
        c.dead = true;
        return;
      }
      if (capture_ && c.wire) {
        capture_->data(*c.wire, Side::kServer,
                       std::span(bytes.data() + chunk.sent, static_cast<size_t>(n)));
      }
      chunk.sent += static_cast<size_t>(n);
    }
    // A closing chunk stays queued and the connection is marked dead; process() then records the
    // gateway's close and drops the socket.
    if (chunk.send.closeAfter) {
      log(prefix(c) + "closed by the gateway");
      c.dead = true;
      return;
    }
    c.out.pop_front();
  }
}

// shutDown_ keeps clearFaults from listening again; waiters are notified so they see no
// connections left.
void GatewayCore::shutdown() {
  std::lock_guard lock(mu_);
  shutDown_ = true;
  listen_.reset();
  plugs_.clear();
  modeChanges_.clear();
  suspended_ = false;
  resumeAt_.reset();
  for (auto& c : conns_) captureClosed(*c);
  conns_.clear();
  changed_.notify_all();
}

}  // namespace anynet_sim::detail
