// The Windows Sockets platform on its own: the numbers and behaviour of
// Windows itself (under Wine: Windows Sockets mapped onto Linux sockets).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/fake_platform.h"

namespace brelk {
namespace {

using platform::SocketCondition;
using platform::WaitFor;
using Clock = std::chrono::steady_clock;

const platform::Platform& P() {
  return platform::System();
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint32_t Loopback(uint8_t last) {
  return htonl(0x7F000000u | last);
}

// A listening socket of the test's own on 127.0.0.1, any port.
class Listener {
 public:
  Listener() {
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = Loopback(1);
    int length = sizeof at;
    if (::bind(s_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(s_, 4) != 0 ||
        getsockname(s_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      ADD_FAILURE() << "listener: " << WSAGetLastError();
    }
    port_ = ntohs(at.sin_port);
  }
  ~Listener() { closesocket(s_); }
  uint16_t port() const { return port_; }
  SOCKET accept() { return ::accept(s_, nullptr, nullptr); }

 private:
  SOCKET s_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t version = 0;
    ASSERT_EQ(P().startup(P().context, 0x0101, &version), 0);
  }
  void TearDown() override {
    if (socket_ > 0) P().close(P().context, socket_);
  }
  // A driver socket, non-blocking, its connect to 127.0.0.1:`port` begun.
  void BeginConnect(uint16_t port) {
    socket_ = P().socketCreate(P().context);
    ASSERT_GT(socket_, 0);  // non-blocking from its creation
    ASSERT_EQ(P().connect(P().context, socket_, Loopback(1), port), -1);
    EXPECT_EQ(P().lastError(P().context), WSAEWOULDBLOCK);  // 10035, the "not yet" of Windows
  }
  int socket_ = 0;
};

TEST_F(WinsockTest, StartupReportsTheVersionWindowsGave) {
  for (const uint16_t asked : {uint16_t{0x0101}, uint16_t{0x0202}}) {
    uint16_t version = 0;
    EXPECT_EQ(P().startup(P().context, asked, &version), 0);
    EXPECT_EQ(version, asked);
  }
}

TEST(WinsockClassifyTest, WindowsNumbersAreTold) {
  const std::pair<int, SocketCondition> cases[] = {
      {10035, SocketCondition::kWouldBlock},
      {10036, SocketCondition::kInProgress},
      {10056, SocketCondition::kAlreadyConnected},
      {10060, SocketCondition::kTimedOut},
      {10061, SocketCondition::kOther},
      {0, SocketCondition::kOther},
      {11, SocketCondition::kOther},  // EAGAIN of Linux means nothing here
  };
  for (const auto& [code, condition] : cases)
    EXPECT_EQ(P().classify(P().context, code), condition) << code;
}

TEST_F(WinsockTest, NamesAndDottedText) {
  uint32_t address = 0;
  ASSERT_TRUE(P().lookupHost(P().context, "127.0.0.2", &address));
  EXPECT_EQ(address, Loopback(2));
  ASSERT_TRUE(P().lookupHost(P().context, "localhost", &address));
  EXPECT_EQ(address, Loopback(1));
  EXPECT_FALSE(P().lookupHost(P().context, "no-such-host.invalid", &address));

  char text[16];
  ASSERT_TRUE(P().addressToText(P().context, htonl(0xC0A80A0B), text, sizeof text));
  EXPECT_STREQ(text, "192.168.10.11");
  EXPECT_FALSE(
      P().addressToText(P().context, Loopback(1), text, 9));  // "127.0.0.1" and its NUL need 10
  EXPECT_TRUE(P().addressToText(P().context, Loopback(1), text, 10));
}

TEST(WinsockFileTest, IntFileIsReadAsTextAndOnlyARegularFileIsOne) {
  const test::FakePlatform fake;
  const std::filesystem::path dir = fake.dir;
  fake.WriteFile("BRELK.INT", "A = 127.0.0.2\r\n1F001005!PLC_TIME=100\r\n");
  std::filesystem::create_directory(dir / "BRELK7.INT");

  std::FILE* file = P().openText(P().context, (dir / "BRELK.INT").string().c_str());
  ASSERT_NE(file, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(text, "A = 127.0.0.2\n1F001005!PLC_TIME=100\n");

  EXPECT_EQ(P().openText(P().context, (dir / "BRELK7.INT").string().c_str()), nullptr);
  EXPECT_EQ(P().openText(P().context, (dir / "BRELK8.INT").string().c_str()), nullptr);
}

TEST_F(WinsockTest, RefusedConnectWakesTheWaitAndTellsWhy) {
  uint16_t port = 0;
  {
    Listener gone;
    port = gone.port();
  }
  BeginConnect(port);
  // A refused connect shows in the exception set; the wait must not sit
  // out its time.
  const auto start = Clock::now();
  EXPECT_GT(P().wait(P().context, socket_, WaitFor::kWritable, 5, 0), 0);
  EXPECT_LT(Since(start), 4.0);
  EXPECT_EQ(P().pendingError(P().context, socket_), WSAECONNREFUSED);  // 10061
}

TEST_F(WinsockTest, ConnectedSocketSendsReceivesAndProbesForWaitingBytes) {
  Listener listener;
  BeginConnect(listener.port());
  ASSERT_GT(P().wait(P().context, socket_, WaitFor::kWritable, 5, 0), 0);
  EXPECT_EQ(P().pendingError(P().context, socket_), 0);
  const SOCKET peer = listener.accept();
  ASSERT_NE(peer, INVALID_SOCKET);

  // Nothing to read yet: the probe says so, and the wait runs out.
  EXPECT_EQ(P().peek(P().context, socket_), -1);
  EXPECT_EQ(P().classify(P().context, P().lastError(P().context)), SocketCondition::kWouldBlock);
  EXPECT_EQ(P().wait(P().context, socket_, WaitFor::kReadable, 0, 100000), 0);
  char buffer[16] = {};

  ASSERT_EQ(P().send(P().context, socket_, "query", 5), 5);
  char got[8] = {};
  ASSERT_EQ(::recv(peer, got, sizeof got, 0), 5);
  EXPECT_EQ(std::string(got, 5), "query");

  // The receive waits until its deadline at most, through select; what
  // waits shows to the probe without being taken.
  ASSERT_EQ(::send(peer, "answer", 6, 0), 6);
  ASSERT_GT(P().wait(P().context, socket_, WaitFor::kReadable, 5, 0), 0);
  EXPECT_EQ(P().peek(P().context, socket_), 1);
  ASSERT_EQ(P().receive(P().context, socket_, buffer, 4, P().monotonicMs(P().context) + 1000, 0),
            4);
  ASSERT_EQ(P().receive(P().context, socket_, buffer + 4, sizeof buffer - 4,
                        P().monotonicMs(P().context) + 1000, 0),
            2);
  EXPECT_EQ(std::string(buffer, 6), "answer");
  const auto waited = Clock::now();
  EXPECT_EQ(P().receive(P().context, socket_, buffer, sizeof buffer,
                        P().monotonicMs(P().context) + 200, 0),
            -1);
  EXPECT_GE(Since(waited), 0.15);
  EXPECT_EQ(P().classify(P().context, P().lastError(P().context)), SocketCondition::kTimedOut);
  // A deadline that has passed takes what waits, without waiting.
  ASSERT_EQ(::send(peer, "late", 4, 0), 4);
  ASSERT_GT(P().wait(P().context, socket_, WaitFor::kReadable, 5, 0), 0);
  EXPECT_EQ(
      P().receive(P().context, socket_, buffer, sizeof buffer, P().monotonicMs(P().context) - 1, 0),
      4);
  EXPECT_EQ(std::string(buffer, 4), "late");

  // The peer's end of the stream: the probe and the receive say closed.
  ::shutdown(peer, SD_SEND);
  ASSERT_GT(P().wait(P().context, socket_, WaitFor::kReadable, 5, 0), 0);
  EXPECT_EQ(P().peek(P().context, socket_), 0);
  EXPECT_EQ(P().receive(P().context, socket_, buffer, sizeof buffer,
                        P().monotonicMs(P().context) + 1000, 0),
            0);

  // Both directions shut: the peer reads the end of the stream.
  EXPECT_EQ(P().shutdown(P().context, socket_), 0);
  EXPECT_EQ(::recv(peer, got, sizeof got, 0), 0);
  EXPECT_EQ(P().close(P().context, socket_), 0);
  socket_ = 0;
  closesocket(peer);
}

TEST_F(WinsockTest, SocketsAreNotInheritedByProgramsTheHostStarts) {
  socket_ = P().socketCreate(P().context);
  ASSERT_GT(socket_, 0);
  DWORD flags = 0;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a SOCKET is a kernel handle by number
  const auto handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(socket_));
  ASSERT_TRUE(GetHandleInformation(handle, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST_F(WinsockTest, BadWaitsFailAtOnce) {
  Listener listener;
  BeginConnect(listener.port());
  const auto start = Clock::now();
  EXPECT_LT(P().wait(P().context, socket_, WaitFor::kReadable, -1, 0), 0);
  EXPECT_LT(P().wait(P().context, socket_, WaitFor::kReadable, 0, -500000), 0);
  EXPECT_EQ(P().lastError(P().context), WSAEINVAL);
  EXPECT_LT(P().wait(P().context, socket_ + 4000, WaitFor::kReadable, 1, 0), 0);  // no such socket
  EXPECT_EQ(P().lastError(P().context), WSAENOTSOCK);
  EXPECT_LT(Since(start), 0.5);
}

TEST(WinsockClockTest, LocalTimeIsWindowsLocalTimeAndTheClockAdvances) {
  std::tm tm{};
  SYSTEMTIME windows{};
  for (int tries = 0; tries < 3; ++tries) {  // a second may turn between the two
    GetLocalTime(&windows);
    ASSERT_TRUE(P().localTime(P().context, 0, &tm));
    if (tm.tm_sec == windows.wSecond) break;
  }
  EXPECT_EQ(tm.tm_year + 1900, windows.wYear);
  EXPECT_EQ(tm.tm_mon + 1, windows.wMonth);
  EXPECT_EQ(tm.tm_mday, windows.wDay);
  EXPECT_EQ(tm.tm_wday, windows.wDayOfWeek);
  EXPECT_EQ(tm.tm_hour, windows.wHour);
  EXPECT_EQ(tm.tm_min, windows.wMinute);

  // The tick count moves in steps of up to 16 ms (under Wine too).
  const int64_t before = P().monotonicMs(P().context);
  Sleep(100);
  EXPECT_GE(P().monotonicMs(P().context) - before, 70);
}

}  // namespace
}  // namespace brelk
