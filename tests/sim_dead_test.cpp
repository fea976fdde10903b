// A dead gateway staged by the simulator without root: a black hole (cable pulled) and a frozen
// one (hung), seen from a raw non-blocking client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anynet_sim/plant.h"
#include "anynet_sim/sim.h"

namespace {

using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::Gateway;
using anynet_sim::GatewayMode;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short: each wait that must run out costs this much.
constexpr int kDeadMs = 200;
// Long: a wait that must succeed, with room for a busy machine.
constexpr int kAliveMs = 3000;
// Below the client's first SYN retransmission (1 s): a connect whose SYN was dropped misses it.
constexpr int kPromptMs = 600;

// FINS read of DM 100, one word, to 1:5, and its answer when DM 100 holds 0x1234.
const Bytes kRead = {0, 0, 1, 5, 0, 0, 25, 0, 8, 0, 0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01};
const Bytes kAnswer = {0, 0, 1, 5, 0, 0, 25, 0, 6, 0, 0x01, 0x01, 0x00, 0x00, 0x12, 0x34};

enum class Connect { kDone, kTimedOut, kRefused, kFailed };

const char* Name(Connect c) {
  switch (c) {
    case Connect::kDone:
      return "connected";
    case Connect::kTimedOut:
      return "timed out";
    case Connect::kRefused:
      return "refused";
    case Connect::kFailed:
      return "failed";
  }
  return "?";
}

// A non-blocking client socket, as the driver opens one.
class Client {
 public:
  Client() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The connect and the wait for it to be writable.
  Connect Open(const Gateway& gw, int timeoutMs) {
    if (Start(gw)) return Connect::kDone;
    if (errno == ECONNREFUSED) return Connect::kRefused;
    if (errno != EINPROGRESS) return Connect::kFailed;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) == 0) return Connect::kTimedOut;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error == 0) return Connect::kDone;
    return error == ECONNREFUSED ? Connect::kRefused : Connect::kFailed;
  }

  void Send(const Bytes& b) {
    ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()))
        << std::strerror(errno);
  }

  // True when nothing at all arrives for timeoutMs: no byte, no FIN, no RST.
  bool Quiet(int timeoutMs) {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
  }

  // Starts the connect without waiting; true when it completed at once.
  bool Start(const Gateway& gw) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gw.port());
    inet_pton(AF_INET, gw.address().c_str(), &a.sin_addr);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool Writable(int timeoutMs) {
    pollfd p{fd_, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    return ::poll(&p, 1, timeoutMs) == 1 &&
           ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }

  // The bytes of one answer; fewer when the deadline passes or the stream ends first.
  Bytes Answer(int timeoutMs) {
    Bytes out;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    while (out.size() < kAnswer.size()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buf[64];
      const ssize_t n = ::recv(fd_, buf, kAnswer.size() - out.size(), 0);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int fd_;
};

class SimDeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anynet_sim::GatewayConfig cfg;
    cfg.address = "127.0.31.1";
    cfg.port = 0;
    cfg.controllers = {{.network = 1, .node = 5}};
    gw = &sim.addGateway(cfg);
    gw->controller(1, 5).writeWord(0x82, 100, 0x1234);
  }

  // A new connection that gets its answer: the gateway is alive.
  void ExpectAlive() {
    Client c;
    ASSERT_STREQ(Name(c.Open(*gw, kAliveMs)), Name(Connect::kDone));
    c.Send(kRead);
    EXPECT_EQ(c.Answer(kAliveMs), kAnswer);
  }

  // Waits for a timer of the simulator thread to set the mode.
  bool WaitForMode(GatewayMode mode) {
    const auto deadline = Clock::now() + milliseconds(kAliveMs);
    while (gw->mode() != mode) {
      if (Clock::now() > deadline) return false;
      ::poll(nullptr, 0, 10);
    }
    return true;
  }

  anynet_sim::Simulator sim;
  Gateway* gw = nullptr;
};

TEST_F(SimDeadTest, BlackHoleAnswersNoConnectAndSilencesOpenConnections) {
  Client open;
  ASSERT_EQ(open.Open(*gw, kAliveMs), Connect::kDone);
  ASSERT_TRUE(gw->waitForOpenConnections(1, milliseconds(kAliveMs)));

  gw->setMode(GatewayMode::kBlackHole);
  EXPECT_EQ(gw->mode(), GatewayMode::kBlackHole);
  for (int i = 0; i < 3; ++i) {  // each one, not only the first past a queue slot
    Client late;
    EXPECT_STREQ(Name(late.Open(*gw, kDeadMs)), Name(Connect::kTimedOut)) << "connect " << i;
  }
  open.Send(kRead);
  EXPECT_TRUE(open.Quiet(kDeadMs));
  // The gateway's own connection that fills the queue is none of the clients'.
  EXPECT_EQ(gw->connectionsAccepted(), 1);

  gw->setMode(GatewayMode::kNormal);
  {
    // Connects at once, several at a time: the accept queue has its room back.
    Client burst[4];
    for (Client& c : burst) c.Start(*gw);
    for (Client& c : burst) EXPECT_TRUE(c.Writable(kPromptMs)) << "connect " << &c - burst;
  }
  ExpectAlive();
  // The request sent into the black hole is answered once the cable is back.
  EXPECT_EQ(open.Answer(kAliveMs), kAnswer);
  EXPECT_EQ(gw->connectionsAccepted(), 6);
  // The ones closed here go, and the plug never was one.
  EXPECT_TRUE(gw->waitForOpenConnections(1, milliseconds(kAliveMs)));
}

TEST_F(SimDeadTest, FrozenCompletesConnectsButNeverReadsOrAnswers) {
  Client open;
  ASSERT_EQ(open.Open(*gw, kAliveMs), Connect::kDone);
  ASSERT_TRUE(gw->waitForOpenConnections(1, milliseconds(kAliveMs)));

  gw->setMode(GatewayMode::kFrozen);
  Client late;
  ASSERT_STREQ(Name(late.Open(*gw, kAliveMs)), Name(Connect::kDone));
  EXPECT_TRUE(gw->waitForOpenConnections(2, milliseconds(kAliveMs)));
  late.Send(kRead);
  open.Send(kRead);
  EXPECT_TRUE(late.Quiet(kDeadMs));
  EXPECT_TRUE(open.Quiet(kDeadMs));
  EXPECT_TRUE(gw->requests().empty());  // not read at all, not only left unanswered

  gw->setMode(GatewayMode::kNormal);
  ExpectAlive();
  EXPECT_EQ(late.Answer(kAliveMs), kAnswer);
  EXPECT_EQ(open.Answer(kAliveMs), kAnswer);
}

// A hung gateway closes no connection, not even past its limit of 64: the rest wait in the
// kernel's backlog, which a black hole before must have given back.
TEST_F(SimDeadTest, FrozenPastTheConnectionLimitClosesNothing) {
  for (GatewayMode before : {GatewayMode::kNormal, GatewayMode::kBlackHole}) {
    SCOPED_TRACE(anynet_sim::GatewayModeName(before));
    gw->setMode(before);
    gw->setMode(GatewayMode::kFrozen);
    {
      std::vector<Client> clients(70);
      for (Client& c : clients) {
        ASSERT_STREQ(Name(c.Open(*gw, kAliveMs)), Name(Connect::kDone)) << &c - clients.data();
      }
      EXPECT_TRUE(gw->waitForOpenConnections(64, milliseconds(kAliveMs)));
      EXPECT_TRUE(clients.back().Quiet(kDeadMs));
      for (Client& c : clients) EXPECT_TRUE(c.Quiet(0)) << &c - clients.data();
    }
    gw->setMode(GatewayMode::kNormal);  // sees the closes
    EXPECT_TRUE(gw->waitForOpenConnections(0, milliseconds(kAliveMs)));
    ExpectAlive();
  }
}

// The words of the command line: a dead time that starts later and ends by itself.
TEST_F(SimDeadTest, TimedFaultsComeAndGoOnTheirOwn) {
  struct Case {
    const char* words;
    GatewayMode mode;
  };
  const Case cases[] = {
      {.words = "black-hole,ms=300,after=300", .mode = GatewayMode::kBlackHole},
      {.words = "frozen,ms=300,after=300", .mode = GatewayMode::kFrozen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const anynet_sim::PlantFault f = anynet_sim::ParseFault(anynet_sim::SplitWords(c.words));
    ASSERT_FALSE(f.controller);
    const auto start = Clock::now();
    gw->injectFault(f.fault);
    EXPECT_EQ(gw->mode(), GatewayMode::kNormal);
    ASSERT_TRUE(WaitForMode(c.mode));
    EXPECT_GE(Clock::now() - start, milliseconds(300));
    {
      Client dead;
      const Connect got = dead.Open(*gw, kDeadMs);
      if (c.mode == GatewayMode::kBlackHole) {
        EXPECT_STREQ(Name(got), Name(Connect::kTimedOut));
      } else {
        ASSERT_STREQ(Name(got), Name(Connect::kDone));
        dead.Send(kRead);
        EXPECT_TRUE(dead.Quiet(kDeadMs));
      }
    }
    ASSERT_TRUE(WaitForMode(GatewayMode::kNormal));
    EXPECT_GE(Clock::now() - start, milliseconds(600));
    ExpectAlive();
  }
}

TEST_F(SimDeadTest, ClearFaultsEndsADeadTime) {
  for (FaultKind kind : {FaultKind::kBlackHole, FaultKind::kFrozen}) {
    SCOPED_TRACE(anynet_sim::FaultKindName(kind));
    gw->injectFault({.kind = kind});
    EXPECT_NE(gw->mode(), GatewayMode::kNormal);
    gw->clearFaults();
    EXPECT_EQ(gw->mode(), GatewayMode::kNormal);
    ExpectAlive();
  }
}

// A listening socket opened again while the cable is out must be as dead as the one before.
TEST_F(SimDeadTest, BlackHoleHoldsWhenTheGatewayListensAgain) {
  gw->injectFault({.kind = FaultKind::kStopListening, .delayMs = 200});
  gw->setMode(GatewayMode::kBlackHole);
  {
    Client refused;
    EXPECT_STREQ(Name(refused.Open(*gw, kDeadMs)), Name(Connect::kRefused));
  }
  const auto deadline = Clock::now() + milliseconds(kAliveMs);
  Connect got = Connect::kRefused;
  while (got == Connect::kRefused && Clock::now() < deadline) {
    ::poll(nullptr, 0, 20);
    Client probe;
    got = probe.Open(*gw, kDeadMs);
  }
  EXPECT_STREQ(Name(got), Name(Connect::kTimedOut));
  gw->setMode(GatewayMode::kNormal);
  ExpectAlive();
}

TEST(SimDeadFault, GatewayOnlyAndWithoutCountOrCommand) {
  anynet_sim::Simulator sim;
  anynet_sim::GatewayConfig cfg;
  cfg.address = "127.0.31.2";
  cfg.port = 0;
  cfg.controllers = {{.network = 1, .node = 5}};
  Gateway& gw = sim.addGateway(cfg);
  for (FaultKind kind : {FaultKind::kBlackHole, FaultKind::kFrozen}) {
    SCOPED_TRACE(anynet_sim::FaultKindName(kind));
    EXPECT_THROW(gw.controller(1, 5).injectFault({.kind = kind}), std::invalid_argument);
    EXPECT_THROW(gw.injectFault({.kind = kind, .command = 0x0101}), std::invalid_argument);
  }
  const char* rejected[] = {"black-hole,count=2", "frozen,cmd=0101", "black-hole,at=1:5",
                            "frozen,len=3", "black-hole,after=-1"};
  for (const char* words : rejected) {
    EXPECT_THROW(anynet_sim::ParseFault(anynet_sim::SplitWords(words)), anynet_sim::ConfigError)
        << words;
  }
  const anynet_sim::PlantFault f =
      anynet_sim::ParseFault(anynet_sim::SplitWords("frozen,after=1500,ms=250"));
  EXPECT_EQ(f.fault.kind, FaultKind::kFrozen);
  EXPECT_EQ(f.fault.afterMs, 1500u);
  EXPECT_EQ(f.fault.delayMs, 250u);
}

}  // namespace
