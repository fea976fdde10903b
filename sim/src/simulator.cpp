/*
 * Runs every simulated gateway on a single background thread that polls their sockets and timers.
 * A non-blocking self-pipe interrupts the wait when a gateway is added or a gateway's wake
 * callback fires. A mutex guards the gateway list, the capture and the stopped flag, and the loop
 * thread copies the gateway list on each pass. Simulator only forwards to Loop; stopping joins the
 * thread before each gateway core is shut down, and the destructor stops too.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "fd.h"
#include "gateway_core.h"

namespace anynet_sim {
namespace detail {

// The one simulator thread: a poll() loop over every gateway's sockets and timers.
class Loop {
 public:
  explicit Loop(std::function<void(const std::string&)> log) : log_(std::move(log)) {
    int fds[2];
    // Non-blocking, so wake() never stalls on a full pipe and the drain loop in run() ends once
    // the pipe is empty.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    wakeRead_ = UniqueFd(fds[0]);
    wakeWrite_ = UniqueFd(fds[1]);
    // Started last, once both pipe ends are set, because run() polls wakeRead_ at once.
    thread_ = std::thread([this] { run(); });
  }
  ~Loop() { stop(); }

  Gateway& add(const GatewayConfig& cfg) {
    std::lock_guard lock(mu_);
    if (stopped_) throw std::logic_error("simulator already stopped");
    gateways_.push_back(std::unique_ptr<Gateway>(new Gateway(cfg, log_, [this] { wake(); })));
    // A gateway added while a capture runs joins that capture.
    if (capture_) gateways_.back()->core_->setCapture(capture_);
    wake();
    return *gateways_.back();
  }

  void startCapture(const std::string& path) {
    std::lock_guard lock(mu_);
    if (stopped_) throw std::logic_error("simulator already stopped");
    if (capture_) throw std::logic_error("a capture is already running");
    capture_ = std::make_shared<Capture>(path);
    for (auto& g : gateways_) g->core_->setCapture(capture_);
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      // A second stop, including the one from the destructor, returns here.
      if (stopped_) return;
      stopped_ = true;
    }
    stop_ = true;
    wake();
    // Joining before shutdown ensures no core is still in use by the loop thread while it shuts
    // down.
    thread_.join();
    for (auto& g : gateways_) g->core_->shutdown();
  }

 private:
  void wake() {
    const uint8_t b = 1;
    // A full pipe already means a pending wake-up.
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_.get(), &b, 1);
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestWait = std::chrono::milliseconds(1000);
    std::vector<pollfd> fds;
    std::vector<std::pair<GatewayCore*, size_t>> slices;  // gateway, first descriptor
    while (!stop_) {
      slices.clear();
      {
        std::lock_guard lock(mu_);
        for (auto& g : gateways_) slices.emplace_back(g->core_.get(), 0);
      }
      // Index 0 is always the wake pipe; gateway descriptors follow in slices order.
      fds.assign(1, {wakeRead_.get(), POLLIN, 0});
      auto now = Clock::now();
      // The wait is capped at one second; collectPoll may move wakeAt earlier for a due timer.
      auto wakeAt = now + kLongestWait;
      for (auto& [core, first] : slices) {
        first = fds.size();
        core->collectPoll(fds, now, wakeAt);
      }
      // Rounding up keeps poll from returning early; a 0.3 ms remainder becomes 1 ms.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
      const int rc =
          ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
      if (rc < 0 && errno != EINTR) {
        if (log_) log_(std::string("poll: ") + std::strerror(errno));
        // Any poll error other than an interruption ends the loop thread.
        return;
      }
      if (fds[0].revents != 0) {
        uint8_t drain[64];
        while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
        }
      }
      now = Clock::now();
      for (size_t i = 0; i < slices.size(); ++i) {
        // A gateway's descriptors run up to the next gateway's first index, or to the end for the
        // last one.
        const size_t end = i + 1 < slices.size() ? slices[i + 1].second : fds.size();
        const size_t first = slices[i].second;
        slices[i].first->process(std::span<const pollfd>(fds).subspan(first, end - first), now);
      }
    }
  }

  const std::function<void(const std::string&)> log_;
  std::mutex mu_;
  bool stopped_ = false;
  std::shared_ptr<Capture> capture_;
  std::vector<std::unique_ptr<Gateway>> gateways_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace detail

Simulator::Simulator(std::function<void(const std::string&)> log)
    : loop_(std::make_unique<detail::Loop>(std::move(log))) {}
Simulator::~Simulator() {
  stop();
}
Gateway& Simulator::addGateway(const GatewayConfig& cfg) {
  return loop_->add(cfg);
}
void Simulator::startCapture(const std::string& path) {
  loop_->startCapture(path);
}
void Simulator::stop() {
  loop_->stop();
}

}  // namespace anynet_sim
