// Shared by the simulator's tests: a plain socket client and a gateway with
// three controllers. Requests are written out byte by byte here rather than
// built with the simulator's code, so a fault on one side cannot hide behind
// the same fault on the other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "anynet_sim/frame.h"
#include "anynet_sim/plant.h"
#include "anynet_sim/sim.h"
#include "tests/support/hex.h"

namespace simtest {

using anynet_sim::Controller;
using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::Gateway;
using anynet_sim::Mode;
using brelk::test::Hex;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint16_t kFins = 0;
constexpr uint16_t kCMode = 1;
constexpr uint8_t kTimeoutTenths = 25;

inline Bytes Request(uint16_t type, uint8_t network, uint8_t node, const Bytes& body) {
  Bytes f = {static_cast<uint8_t>(type & 0xFF),
             static_cast<uint8_t>(type >> 8),
             network,
             node,
             0,
             0,
             kTimeoutTenths,
             0,
             static_cast<uint8_t>(body.size() & 0xFF),
             static_cast<uint8_t>(body.size() >> 8)};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

inline const Bytes kQuery = Hex("FF00 00 00 0000 00 00 0A00");

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline long Ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// A blocking-free TCP client with one deadline per read.
class Client {
 public:
  Client(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // split requests must leave as split
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // Loopback connects complete or fail at once.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) error_ = errno;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int error() const { return error_; }
  bool eof() const { return eof_; }

  void Send(const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = ::send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::strerror(errno);
      at += static_cast<size_t>(n);
    }
  }

  // Up to n bytes, returning early at end of stream or when the deadline passes.
  Bytes Read(size_t n, int timeoutMs) {
    Bytes out;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    while (out.size() < n && !eof_) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buf[4096];
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) {
        eof_ = true;
        break;
      }
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }

  // One whole answer frame, framed by its own length field.
  Bytes Frame(int timeoutMs = 3000) {
    Bytes f = Read(anynet_sim::kHeaderSize, timeoutMs);
    if (f.size() < anynet_sim::kHeaderSize) return f;
    return Cat(f, Read(static_cast<size_t>(f[8] | f[9] << 8), timeoutMs));
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool eof_ = false;
};

struct Ctl {
  uint8_t network;
  uint8_t node;
};
constexpr Ctl kProgram15 = {1, 5};  // program mode, clock at AR 18
constexpr Ctl kRun16 = {1, 6};      // run mode, clock at AR 20
constexpr Ctl kEcho21 = {2, 1};     // C-mode echo with bit 7

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anynet_sim::GatewayConfig cfg;
    cfg.port = 0;
    cfg.controllers = {{.network = 1, .node = 5},
                       {.network = 1, .node = 6, .clockArWord = 20, .mode = Mode::kRun},
                       {.network = 2, .node = 1, .cmodeEchoBit7 = true}};
    gw = &sim.addGateway(cfg);
  }

  Controller& ctl(Ctl c = kProgram15) { return gw->controller(c.network, c.node); }
  Client& client() {
    if (!client_) client_ = std::make_unique<Client>(gw->address(), gw->port());
    return *client_;
  }

  // Sends one request and returns the answer body after checking the answer header.
  Bytes Body(uint16_t type, const Bytes& body, Ctl c = kProgram15) {
    client().Send(Request(type, c.network, c.node, body));
    const Bytes f = client().Frame();
    if (f.size() < anynet_sim::kHeaderSize) {
      ADD_FAILURE() << "no answer header";
      return {};
    }
    const Bytes header(f.begin(), f.begin() + anynet_sim::kHeaderSize);
    const Bytes expectHeader = {static_cast<uint8_t>(type),
                                0,
                                c.network,
                                c.node,
                                0,
                                0,
                                kTimeoutTenths,
                                0,
                                static_cast<uint8_t>(f.size() - 10),
                                static_cast<uint8_t>((f.size() - 10) >> 8)};
    EXPECT_EQ(header, expectHeader);
    return Bytes(f.begin() + anynet_sim::kHeaderSize, f.end());
  }
  // Words of --fault, injected where their at= says.
  void Inject(const std::string& words) {
    const anynet_sim::PlantFault f = anynet_sim::ParseFault(anynet_sim::SplitWords(words));
    if (f.controller) {
      ctl({f.controller->first, f.controller->second}).injectFault(f.fault);
    } else {
      gw->injectFault(f.fault);
    }
  }

  Bytes Fins(const Bytes& body, Ctl c = kProgram15) { return Body(kFins, body, c); }
  Bytes CMode(const Bytes& body, Ctl c = kProgram15) { return Body(kCMode, body, c); }

  anynet_sim::Simulator sim;
  Gateway* gw = nullptr;
  std::unique_ptr<Client> client_;
};

// Seconds between two BCD clock readings given as (year, month, day, hour, minute, second).
inline long ClockSeconds(const uint8_t bcd[6]) {
  auto v = [&](int i) { return (bcd[i] >> 4) * 10 + (bcd[i] & 0x0F); };
  std::tm t{};
  t.tm_year = 100 + v(0);
  t.tm_mon = v(1) - 1;
  t.tm_mday = v(2);
  t.tm_hour = v(3);
  t.tm_min = v(4);
  t.tm_sec = v(5);
  return static_cast<long>(timegm(&t));
}

}  // namespace simtest
