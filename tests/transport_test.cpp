// Node connections and the AnyNet frame exchange, against the simulator.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "config/config.h"
#include "host/host.h"
#include "tests/support/hex.h"
#include "tests/support/plant.h"
#include "tests/support/scripted_platform.h"
#include "transport/transport.h"

// A kernel that ends a receive's own wait (SO_RCVTIMEO) late, by this much;
// 0 as the kernel does.
std::atomic<int> gLateKernelMs{0};

// Takes the place of the C library's recv for the whole test binary. While gLateKernelMs is set, a
// blocking receive on a socket with a receive timeout first polls for that timeout plus the extra
// milliseconds, so a timeout reaches the driver late, as the late-kernel test needs. In every
// other case the call goes straight to the real recv.
extern "C" ssize_t recv(int socket, void* data, size_t size, int flags) {
  using Recv = ssize_t (*)(int, void*, size_t, int);
  // RTLD_NEXT finds the next recv in lookup order, the library's own. It is looked up once, on the
  // first call.
  static const auto real = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
  timeval wait{};
  socklen_t length = sizeof wait;
  // Only blocking calls on a socket with a nonzero SO_RCVTIMEO are stretched. MSG_DONTWAIT drains
  // and peeks, and sockets without a timeout, keep the kernel's behaviour.
  if (gLateKernelMs > 0 && (flags & MSG_DONTWAIT) == 0 &&
      getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, &length) == 0 &&
      (wait.tv_sec != 0 || wait.tv_usec != 0)) {
    pollfd p{socket, POLLIN, 0};
    // For example, a 200 ms timeout with gLateKernelMs at 45 polls for 245 ms.
    const auto ms = static_cast<int>(wait.tv_sec * 1000 + wait.tv_usec / 1000) + gLateKernelMs;
    const int ready = poll(&p, 1, ms);
    // A poll that runs out is reported as EAGAIN, the error a receive timeout gives. A failing
    // poll keeps poll's own errno, so an interrupting signal shows as EINTR.
    if (ready <= 0) {
      if (ready == 0) errno = EAGAIN;
      return -1;
    }
  }
  // Once poll has seen data, the real recv returns it at once, whatever its own timeout.
  return real(socket, data, size, flags);
}

namespace brelk {
namespace {

using anynet_sim::Fault;
using anynet_sim::FaultKind;
using test::Hex;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// These are compared text for text with the driver's log, so they keep its wording exactly as it
// stands.
const Lines kFirstContact = {"Socket created sucessfully", "socket connected succesfully."};
// Each try of a wait that runs out logs one of these lines, so a wait that fails all three tries
// logs all three.
const Lines kThreeRetries = {"Trying to connect to socket. Retry:1.",
                             "Trying to connect to socket. Retry:2.",
                             "Trying to connect to socket. Retry:3."};

// Appends b to a copy of a. Taking a by value leaves the shared constants unchanged.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The same for byte strings, used to build scripts and answers out of parts.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The transport against the kernel: the system's clock and waits.
class TransportTest : public test::PlantTest {
 protected:
  // PlantTest on the system clock, so every wait in these tests takes real time.
  TransportTest() : PlantTest(test::Clock::kSystem) {}
};

// The first read opens the connection and sends the network-type query before the read itself. The
// second read on the same node reuses the socket and creates, logs and connects nothing.
TEST_F(TransportTest, FirstRequestConnectsAndQueriesOnceLaterOnesReuse) {
  auto& gw = AddGateway("127.0.6.2");
  gw.controller(1, 5).writeWord(0x82, 100, 0x1234);
  Start("1 = 127.0.6.2\n", 250);
  EXPECT_EQ(ReadWord("1F001005D00100"), 0x1234);
  EXPECT_EQ(LogTexts(), Join(kFirstContact, {"BRELK>Network of host 127.0.6.2 is SYSMAC SLK"}));
  // One connect, so one port asked for.
  EXPECT_EQ(fake.portsAsked, std::vector<uint16_t>{1023});
  const auto frames = gw.requests();
  // The gateway sees exactly two frames: the query first, then the read.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Hex("FF00 00 00 0000 00 00 0A00"));
  // FINS read of one word: 18 bytes, timeout 2.5 s as 25 tenths.
  EXPECT_EQ(frames[1], Hex("0000 01 05 0000 19 00 0800 0101 82 0064 00 0001"));
  EXPECT_EQ(Node('1').networkType, 0);
  EXPECT_EQ(Node('1').connected, 1);

  // Clearing the log and noting the socket count lets the second read show that it opened and
  // logged nothing.
  fake.log.clear();
  const int created = fake.socketsCreated;
  EXPECT_EQ(ReadWord("1F001005D00100"), 0x1234);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(fake.socketsCreated, created);
  EXPECT_EQ(gw.connectionsAccepted(), 1);
}

// Each case gets its own gateway at 127.0.6.(10+i) and node letter 'A'+i, so no case shares a
// connection or a type with another. The message templates take that last address byte through %d.
TEST_F(TransportTest, NetworkTypeComesFromTheAnswerText) {
  struct Case {
    std::optional<std::string> text;
    int16_t type;  // -1: undetermined
    const char* message;
  };
  // A text with SLK in it gives 0, even together with SNT, and SNT alone gives 1. An unknown text,
  // or none at all, leaves -1.
  const Case cases[] = {
      {.text = "SYSMAC SLK",
       .type = 0,
       .message = "BRELK>Network of host 127.0.6.%d is SYSMAC SLK"},
      {.text = "SNT", .type = 1, .message = "BRELK>Network of host 127.0.6.%d is SNT"},
      {.text = "SNT and SLK",
       .type = 0,
       .message = "BRELK>Network of host 127.0.6.%d is SNT and SLK"},
      {.text = "ETHERNET", .type = -1, .message = "BRELK>Network of anynet 127.0.6.%d is unknown!"},
      {.type = -1, .message = "BRELK>Network of anynet 127.0.6.%d is unknown!"},
      // A text that would forge a line of its own in the host's log, or
      // steer its terminal, shows its control bytes as escapes.
      {.text = "SYSMAC SLK\n32 BRELK> forged\x1b[2J\\x0a\x7f",
       .type = 0,
       .message = "BRELK>Network of host 127.0.6.%d is SYSMAC SLK\\x0a32 BRELK> "
                  "forged\\x1b[2J\\x5cx0a\\x7f"},
  };
  constexpr int kCases = static_cast<int>(std::size(cases));
  std::string file;
  // All gateways and node lines are in place before Start reads the node file.
  for (int i = 0; i < kCases; ++i) {
    AddGateway("127.0.6." + std::to_string(10 + i), {{}}, cases[i].text);
    file +=
        std::string(1, static_cast<char>('A' + i)) + " = 127.0.6." + std::to_string(10 + i) + "\n";
  }
  Start(file);
  for (int i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    fake.log.clear();
    const std::string gate = std::string(1, static_cast<char>('A' + i)) + "F001005D00100";
    const auto value = ReadWord(gate);
    // The read succeeds exactly when the type was determined.
    EXPECT_EQ(value.has_value(), c.type >= 0) << i;
    // Big enough for the longest template once its address byte is filled in.
    char expected[160];
    std::snprintf(expected, sizeof expected, c.message, 10 + i);
    EXPECT_EQ(LogTexts(), Join(kFirstContact, {expected})) << i;
    const NodeEntry& node = Node(static_cast<char>('A' + i));
    EXPECT_EQ(node.networkType, c.type) << i;
    // An undetermined type marks the node failed, and a known one leaves it clear.
    EXPECT_EQ(node.failed, c.type >= 0 ? 0 : 1) << i;
  }
}

// An undetermined type fails the read, so the next read reconnects, as the two accepted
// connections show, and asks again. A gateway whose text has changed is then read correctly.
TEST_F(TransportTest, UndeterminedNetworkIsQueriedAgainOnAFreshConnection) {
  auto& gw = AddGateway("127.0.6.3", {{}}, "ETHERNET");
  Start("1 = 127.0.6.3\n");
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  EXPECT_EQ(gw.connectionsAccepted(), 2);
  gw.setNetworkText("SNT");
  fake.log.clear();
  EXPECT_TRUE(ReadWord("1F001005D00100"));
  // The third read closes the old socket first, then connects afresh and logs the new type.
  EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."},
                             Join(kFirstContact, {"BRELK>Network of host 127.0.6.3 is SNT"})));
  EXPECT_EQ(Node('1').networkType, 1);

  // Once known, a reconnect after a failure asks no more.
  gw.injectFault({.kind = FaultKind::kClose});
  // A close from the gateway fails this read. The next read reconnects but sends only the read,
  // because networkType is already 1.
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  // Cleared so that requests()[0] is the first frame on the new connection.
  gw.clearRequests();
  fake.log.clear();
  EXPECT_TRUE(ReadWord("1F001005D00100"));
  EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."}, kFirstContact));
  ASSERT_EQ(gw.requests().size(), 1u);
  EXPECT_EQ(gw.requests()[0][0], 0x00);  // the read, no query
}

// Each case has its own address, 127.0.6.(30+i). Its faults change how the query's answer is cut
// up, or what length its header announces. The driver must take the whole answer, and nothing of
// the read answers that follow, as the three reads on one connection check.
TEST_F(TransportTest, NetworkTypeAnswerIsReadWholeHoweverItComes) {
  struct Case {
    const char* title;
    std::string text;
    std::vector<Fault> faults;
  };
  // A fault that sends the query's answer in pieces of `size` bytes, 20 ms apart.
  const auto pieces = [](uint32_t size) {
    return Fault{.kind = FaultKind::kPieces,
                 .command = anynet_sim::kNetworkQuery,
                 .pieceSize = size,
                 .pauseMs = 20};
  };
  const Case cases[] = {
      {.title = "header, then text", .text = "SYSMAC SLK", .faults = {pieces(10)}},
      {.title = "three bytes at a time", .text = "SYSMAC SLK", .faults = {pieces(3)}},
      {.title = "name in the first piece",
       .text = "SLK and more text behind it",
       .faults = {pieces(14)}},
      {.title = "text longer than the receive area", .text = "SYSMAC SLK" + std::string(3000, '.')},
      // Shapes gateways send: the header's length is no guide to the text.
      {.title = "text, its NUL, bytes behind it",
       .text = "SYSMAC SLK",
       .faults = {Fault{.kind = FaultKind::kQueryNul, .tail = {0x20, 0x20, 0x41}}}},
      {.title = "length counting the NUL",
       .text = "SYSMAC SLK",
       .faults = {Fault{.kind = FaultKind::kQueryNul}}},
      {.title = "length 0",
       .text = "SYSMAC LINK SLK",
       .faults = {Fault{.kind = FaultKind::kQueryLength, .length = 0}}},
      {.title = "length 10, a longer text",
       .text = "SYSMAC LINK SLK",
       .faults = {Fault{.kind = FaultKind::kQueryLength, .length = 10}}},
      {.title = "length 10, a shorter text",
       .text = "SLK",
       .faults = {Fault{.kind = FaultKind::kQueryLength, .length = 10}}},
      {.title = "length 0, the text in a segment of its own",
       .text = "SYSMAC SLK",
       .faults = {Fault{.kind = FaultKind::kQueryLength, .length = 0}, pieces(10)}},
      {.title = "length 10, the text in a segment of its own",
       .text = "SYSMAC SLK",
       .faults = {Fault{.kind = FaultKind::kQueryLength, .length = 10}, pieces(10)}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string address = "127.0.6." + std::to_string(30 + i++);
    auto& gw = AddGateway(address, {{}}, c.text);
    for (const Fault& fault : c.faults) gw.injectFault(fault);
    ASSERT_EQ(ColdStart("1 = " + address + "\n"), 0);
    auto& plc = gw.controller(1, 5);
    // Every read gets its own answer: a piece left behind would shift them.
    for (uint16_t value : {101, 202, 303}) {
      // A new value before each read shows that each answer belongs to its own read and not to an
      // earlier one.
      plc.writeWord(0x82, 7, value);
      EXPECT_EQ(ReadWord("1F001005D00007"), value);
    }
    // Each case's text contains SLK, so each gives type 0.
    EXPECT_EQ(Node('1').networkType, 0);
    // A single connection: no case forced a reconnect.
    EXPECT_EQ(gw.connectionsAccepted(), 1);
  }
}

// Bytes past the announced answer fail that read and mark the node failed. The next read closes
// and reconnects, and the one after it runs on that new connection without further messages.
TEST_F(TransportTest, BytesNobodyAskedForNeverPassForAnAnswer) {
  struct Case {
    const char* title;
    Fault fault;
    bool faultedReadFails;
    Lines messages;  // of the faulted read
  };
  // A duplicate puts a whole second answer of 16 bytes behind the first, and a trailing fault puts
  // 5. The logged count is what lay beyond the announced frame.
  const Case cases[] = {
      {.title = "answer sent twice at once",
       .fault = {.kind = FaultKind::kDuplicate},
       .faultedReadFails = true,
       .messages = {"BRELK> recv() got 16 bytes beyond the answer: stream out of step"}},
      {.title = "bytes behind the announced frame",
       .fault = {.kind = FaultKind::kTrailing, .length = 5},
       .faultedReadFails = true,
       .messages = {"BRELK> recv() got 5 bytes beyond the answer: stream out of step"}},
  };
  auto& gw = AddGateway("127.0.6.40");
  auto& plc = gw.controller(1, 5);
  Start("1 = 127.0.6.40\n");
  // A first good read sets up the connection and the type, so the faults hit an established
  // connection.
  plc.writeWord(0x82, 8, 1);
  ASSERT_EQ(ReadWord("1F001005D00008"), 1);
  // Raised before each read, so no answer can carry a value an earlier answer had.
  uint16_t value = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    gw.injectFault(c.fault);
    fake.log.clear();
    EXPECT_FALSE(ReadWord("1F001005D00008"));
    EXPECT_EQ(LogTexts(), c.messages);
    EXPECT_EQ(Node('1').failed, 1);
    // The next request starts on a fresh connection and gets its own answer.
    plc.writeWord(0x82, 8, ++value);
    fake.log.clear();
    EXPECT_EQ(ReadWord("1F001005D00008"), value);
    EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."}, kFirstContact));
    plc.writeWord(0x82, 8, ++value);
    EXPECT_EQ(ReadWord("1F001005D00008"), value);
  }
}

// Bytes waiting on the socket, without taking them.
int Waiting(int socket) {
  // FIONREAD reports the queued bytes without taking them. The result is -1 when the ioctl fails.
  int bytes = 0;
  return ioctl(socket, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Waits until `bytes` are waiting on `socket`, at most 3 s.
void AwaitWaiting(int socket, int bytes) {
  // Polls every millisecond for at most 3 s. The final check asks for equality, so more bytes than
  // expected also fail.
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Waiting(socket) < bytes && Clock::now() < until) usleep(1000);
  ASSERT_EQ(Waiting(socket), bytes);
}

// A copy that arrives after its read ended is there when the next request
// goes out: that request fails before it is sent, and the one after is in
// step on a new connection.
TEST_F(TransportTest, BytesWaitingBeforeARequestFailItAndNoMore) {
  auto& gw = AddGateway("127.0.6.41");
  auto& plc = gw.controller(1, 5);
  Start("1 = 127.0.6.41\n");
  uint16_t value = 10;
  // Runs once for a read and once for a write. Each pass leaves a late copy waiting, then checks
  // that the next request is refused before it is sent.
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    plc.writeWord(0x82, 8, ++value);
    ASSERT_EQ(ReadWord("1F001005D00008"), value);
    // The copy follows the answer (16 bytes) 30 ms later: the read is over
    // before it arrives.
    gw.injectFault({.kind = FaultKind::kDuplicate});
    gw.injectFault({.kind = FaultKind::kPieces, .pieceSize = 16, .pauseMs = 30});
    // This read gets the answer and returns before the copy arrives.
    EXPECT_EQ(ReadWord("1F001005D00008"), value);
    // Waits until the 16-byte copy sits on the driver's socket.
    AwaitWaiting(Node('1').socket, 16);

    const AddressInfo info = Parse("1F001005D00008");
    // Bytes 2 and 3 carry the word, low byte first, as FakeClockTest also reads it back, so the
    // write would store 0x1234.
    uint8_t data[4] = {0, 0, 0x34, 0x12};
    IoRecord io = Io("1F001005D00008", info, data);
    plc.writeWord(0x82, 8, ++value);
    gw.clearRequests();
    fake.log.clear();
    // The same waiting bytes fail both kinds of call, with 1 as the write's result and 2 as the
    // read's.
    EXPECT_EQ(Call(write ? BRELK_SINGLE_WRITE : BRELK_SINGLE_READ, io), write ? 1 : 2);
    EXPECT_EQ(LogTexts(),
              Lines{"BRELK> Bytes from before the request were waiting: stream out of step"});
    EXPECT_EQ(Node('1').failed, 1);
    // Never sent: a write that fails the check has not happened.
    EXPECT_TRUE(gw.requests().empty());
    // The controller still holds value, not 0x1234, so the write never reached it.
    EXPECT_EQ(plc.readWord(0x82, 8), value);
    fake.log.clear();
    EXPECT_EQ(ReadWord("1F001005D00008"), value);
    EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."}, kFirstContact));
  }
  // Three connections: the first one, plus one new one after each of the two refused requests.
  EXPECT_EQ(gw.connectionsAccepted(), 3);
}

// A connect to an address where nothing listens is refused at once. The socket stays open with
// connected 0 and failed 1, and the next request closes it before trying again.
TEST_F(TransportTest, RefusedConnectionFailsAndIsReopenedNextTime) {
  AddGateway("127.0.6.4");
  Start("1 = 127.0.6.98\n");  // nothing listens there; how soon: FakeClockTest
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  EXPECT_EQ(LogTexts(), (Lines{"Socket created sucessfully",
                               "Socket was not connected, iRC=" + std::to_string(ECONNREFUSED)}));
  EXPECT_EQ(Node('1').failed, 1);
  EXPECT_EQ(Node('1').connected, 0);
  EXPECT_NE(Node('1').socket, 0);  // stays open until the next request
  fake.log.clear();
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  EXPECT_EQ(fake.log.at(0).text, "Closing TCP/IP socket.");
  // Exactly one close: that of the socket left from the refused connect.
  EXPECT_EQ(fake.closes.size(), 1u);
}

// A listener whose backlog is full: connects neither succeed nor fail.
class StuckListener {
 public:
  // Binds a listener with a zero backlog and fills its queue with four nonblocking connects, so
  // that a later connect from the driver is neither accepted nor refused.
  StuckListener(const char* address, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = inet_addr(address);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // A zero backlog keeps the queue as short as the kernel allows, so the four clients below fill
    // it.
    EXPECT_EQ(listen(listener_, 0), 0);
    for (int i = 0; i < 4; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at);  // completes in the backlog
      clients_.push_back(c);
    }
    usleep(50000);  // lets the handshakes that can complete do so
  }
  // Closes the client ends first, then the listener.
  ~StuckListener() {
    for (int c : clients_) close(c);
    close(listener_);
  }

 private:
  int listener_;
  std::vector<int> clients_;
};

TEST_F(TransportTest, GatewayThatNeverAcceptsFailsAfterThreeTimeouts) {
  AddGateway("127.0.6.5");
  // The same port as the simulator's gateways on another address, so the driver's connect lands on
  // the stuck listener.
  StuckListener stuck("127.0.6.51", port);
  Start("1 = 127.0.6.51\n", 20);
  // The system's own connect wait, in real time: the only check of it where
  // the signal test is skipped (qemu). The driver's timing: FakeClockTest.
  const auto start = Clock::now();
  EXPECT_FALSE(ReadWord("1F001005D00100"));
  const double took = Since(start);
  // Three tries of 0.2 s each put the end near 0.6 s. The bounds leave room for the scheduler
  // without allowing the full-length connect wait of a system's own.
  EXPECT_GE(took, 0.55);
  EXPECT_LT(took, 2.0);
  EXPECT_EQ(LogTexts(), Join(Join({"Socket created sucessfully"}, kThreeRetries),
                             {"Socket was not connected!"}));
  EXPECT_EQ(Node('1').failed, 1);
  EXPECT_NE(Node('1').socket, 0);
}

TEST_F(TransportTest, SilentGatewayFailsAfterThreeTimeoutsAndIsReopened) {
  auto& gw = AddGateway("127.0.6.6");
  gw.controller(1, 5).writeWord(0x82, 7, 77);
  Start("1 = 127.0.6.6\n", 20);
  ASSERT_TRUE(ReadWord("1F001005D00007"));
  // The gateway stays silent on the next request only.
  gw.injectFault({.kind = FaultKind::kNoAnswer});
  fake.log.clear();
  EXPECT_FALSE(ReadWord("1F001005D00007"));  // how long it waits: FakeClockTest
  EXPECT_EQ(LogTexts(), kThreeRetries);
  EXPECT_EQ(Node('1').failed, 1);
  fake.log.clear();
  // The next read reconnects, logs the close and the first contact, and clears failed.
  EXPECT_EQ(ReadWord("1F001005D00007"), 77);
  EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."}, kFirstContact));
  EXPECT_EQ(Node('1').failed, 0);
  EXPECT_EQ(gw.connectionsAccepted(), 2);
}

// The kernel ends the receive's wait late (seen: 6 to 20 ms a second):
// each try still ends where the timeouts put it, and the request three
// timeouts after its send, not a late kernel wait or two after that.
TEST_F(TransportTest, LateKernelWaitsDoNotLengthenTheTries) {
  auto& gw = AddGateway("127.0.6.7");
  Start("1 = 127.0.6.7\n", 20);
  ASSERT_TRUE(ReadWord("1F001005D00007"));
  gw.injectFault({.kind = FaultKind::kNoAnswer});
  // From here on, each blocking receive with a timeout ends 45 ms after that timeout.
  gLateKernelMs = 45;
  const auto start = Clock::now();
  EXPECT_FALSE(ReadWord("1F001005D00007"));
  const double took = Since(start);
  // Reset right after the read, so later tests see the kernel's own timing even if an expectation
  // fails.
  gLateKernelMs = 0;
  EXPECT_GE(took, 0.595);  // the deadline counts in whole milliseconds
  // Three late waits would add 135 ms; the rest is the scheduler's margin.
  EXPECT_LT(took, 0.6 + 0.12);
}

// Signals at 50 Hz on the calling thread, as a host's interval timer sends
// them, with a handler that does not restart calls.
class SignalStorm {
 public:
  // Installs an empty SIGUSR1 handler without SA_RESTART. A thread then sends that signal to the
  // constructing thread every 20 ms, so the blocking calls made there are interrupted over and
  // over.
  SignalStorm() {
    struct sigaction action {};
    // A lambda without captures converts to the plain function pointer that sa_handler takes.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // saved_ keeps the previous action for the destructor to put back.
    sigaction(SIGUSR1, &action, &saved_);
    target_ = pthread_self();
    thread_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(target_, SIGUSR1);
        ++sent_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      finished_ = true;
    });
  }
  // The join and the restored action come only after the sender has left its loop. Otherwise a
  // SIGUSR1 could arrive under its default action, which ends the process.
  ~SignalStorm() {
    stop_ = true;
    while (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }
  int sent() const { return sent_; }

 private:
  struct sigaction saved_ {};
  pthread_t target_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// Every wait keeps its deadline however often a signal interrupts it: three
// timeouts of 0.2 s, and a request that ends.
TEST_F(TransportTest, SignalsDoNotLengthenAnyWait) {
  // Skipped under qemu-user, for the reason the message gives. The native builds run it.
  const char* emulator = std::getenv("BRELK_TEST_EMULATOR");
  if (emulator != nullptr && std::strstr(emulator, "qemu") != nullptr) {
    GTEST_SKIP() << "qemu-user fails thread joins after a signal; the native builds run this";
  }
  struct Case {
    const char* title;
    const char* address;
    std::optional<Fault> fault;
    bool stuck;  // a listener that never accepts
    Lines messages;
  };
  // One case each for a wait on a read's answer, on the query's answer, and on a connect.
  const Case cases[] = {
      {.title = "no answer to a read",
       .address = "127.0.6.60",
       .fault = Fault{.kind = FaultKind::kNoAnswer},
       .messages = kThreeRetries},
      {.title = "no answer to the network-type query",
       .address = "127.0.6.61",
       .fault = Fault{.kind = FaultKind::kNoAnswer, .command = anynet_sim::kNetworkQuery},
       .messages = Join(Join(kFirstContact, kThreeRetries),
                        {"BRELK>ChkSock failed in GetnetworkVer, rc=1"})},
      {.title = "a connect that never completes",
       .address = "127.0.6.62",
       .stuck = true,
       .messages = Join(Join({"Socket created sucessfully"}, kThreeRetries),
                        {"Socket was not connected!"})},
  };
  std::string file;
  std::vector<anynet_sim::Gateway*> gateways;
  for (const Case& c : cases) {
    // The stuck case gets no gateway. The nullptr keeps gateways indexed like cases.
    gateways.push_back(c.stuck ? nullptr : &AddGateway(c.address));
    if (!c.stuck) gateways.back()->controller(1, 5).writeWord(0x82, 7, 7);
    // &c - cases is the case's index, so the nodes are A, B and C.
    file += std::string(1, static_cast<char>('A' + (&c - cases))) + " = " + c.address + "\n";
  }
  AddGateway("127.0.6.69");  // the port the stuck listener shares
  StuckListener stuck("127.0.6.62", port);
  Start(file, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string gate =
        std::string(1, static_cast<char>('A' + (&c - cases))) + "F001005D00007";
    if (c.fault) {
      // A fault on a read needs a first contact before it, so one good read comes first. The query
      // fault goes in before any contact, so it hits the query.
      if (!c.fault->command) {
        ASSERT_EQ(ReadWord(gate), 7);
      }
      gateways[static_cast<size_t>(&c - cases)]->injectFault(*c.fault);
    }
    fake.log.clear();
    const auto start = Clock::now();
    // Built after start is taken and destroyed at the end of the iteration, so signals fall only
    // while this read runs.
    SignalStorm storm;
    EXPECT_FALSE(ReadWord(gate));
    const double took = Since(start);
    // The same three 0.2 s timeouts, interrupts or not. With about 30 signals in 0.6 s, more than
    // 10 sent shows the wait was really interrupted.
    EXPECT_GE(took, 0.55);
    EXPECT_LT(took, 0.6 + 0.3);
    EXPECT_GT(storm.sent(), 10);
    EXPECT_EQ(LogTexts(), c.messages);
  }
}

// One deadline covers the whole answer: bytes that come late do not buy
// the rest of the frame three timeouts more.
TEST_F(TransportTest, AnAnswerThatStartsLateAndStallsEndsThreeTimeoutsAfterTheSend) {
  auto& gw = AddGateway("127.0.6.63");
  gw.controller(1, 5).writeWord(0x82, 7, 7);
  Start("1 = 127.0.6.63\n", 20);
  ASSERT_EQ(ReadWord("1F001005D00007"), 7);
  // The answer starts 450 ms after the send, in the third try of 0.2 s each. It then comes in
  // 12-byte pieces 1 s apart, so two retries are logged and the 0.6 s deadline ends the read 12
  // bytes in.
  gw.injectFault({.kind = FaultKind::kDelay, .delayMs = 450});
  gw.injectFault({.kind = FaultKind::kPieces, .pieceSize = 12, .pauseMs = 1000});
  fake.log.clear();
  const auto start = Clock::now();
  EXPECT_FALSE(ReadWord("1F001005D00007"));
  const double took = Since(start);
  EXPECT_GE(took, 0.55);
  EXPECT_LT(took, 0.6 + 0.2);
  EXPECT_EQ(LogTexts(),
            (Lines{"Trying to connect to socket. Retry:1.", "Trying to connect to socket. Retry:2.",
                   "BRELK> recv() stopped short: 12 of 16 bytes"}));
  EXPECT_EQ(Node('1').failed, 1);
}

// A copy of a larger read's answer, in flight when the next read goes out,
// is taken for that read's answer; its size gives it away.
TEST_F(TransportTest, AnAnswerLongerThanTheReadAskedForFailsIt) {
  auto& gw = AddGateway("127.0.6.64");
  auto& plc = gw.controller(1, 5);
  plc.writeWord(0x82, 10, 0x1010);
  plc.writeWord(0x82, 11, 0x1111);
  Start("1 = 127.0.6.64\n", 50);
  // An ordinary read first, so the connection and the type are set up.
  ASSERT_EQ(ReadWord("1F001005D00011"), 0x1111);
  const AddressInfo pair = Parse("1F001005D00010", 0, 2, true);
  uint8_t words[4] = {};
  // A block read of two words from word 10. Its answer carries 4 data bytes.
  IoRecord io = Io("1F001005D00010", pair, words, 0, 2);
  // A copy of the block read's answer follows it 150 ms later.
  gw.injectFault({.kind = FaultKind::kDuplicate, .delayMs = 150});
  // The block read gets its answer and ends before its copy arrives.
  ASSERT_EQ(Call(BRELK_BLOCK_READ, io), 0);
  // Delaying the next real answer by 400 ms lets the copy arrive first. The driver then takes the
  // copy, with 4 data bytes for a request of 2, and the size check fails the read.
  gw.injectFault({.kind = FaultKind::kDelay, .delayMs = 400});
  fake.log.clear();
  EXPECT_FALSE(ReadWord("1F001005D00011"));
  EXPECT_EQ(LogTexts(), Lines{"BRELK> Error (1F001005D00011): answer carries 4 data bytes, the "
                              "request asked for 2"});
  EXPECT_EQ(Node('1').failed, 1);
  fake.log.clear();
  // The next read closes the connection, with the copy and the late answer still on it, and
  // reconnects.
  EXPECT_EQ(ReadWord("1F001005D00011"), 0x1111);
  EXPECT_EQ(LogTexts(), Join({"Closing TCP/IP socket."}, kFirstContact));
}

// Answers cut into pieces of 1, 3 and 11 bytes, 5 ms apart, are each joined into one answer on the
// same connection.
TEST_F(TransportTest, AnswersInPiecesAreJoined) {
  auto& gw = AddGateway("127.0.6.7");
  gw.controller(1, 5).writeWord(0x82, 9, 0xBEEF);
  Start("1 = 127.0.6.7\n", 50);
  for (uint32_t piece : {1u, 3u, 11u}) {
    gw.injectFault({.kind = FaultKind::kPieces, .pieceSize = piece, .pauseMs = 5});
    EXPECT_EQ(ReadWord("1F001005D00009"), 0xBEEF) << piece;
  }
  EXPECT_EQ(gw.connectionsAccepted(), 1);
}

// A connection closed by the gateway, and an answer cut to 13 of 16 bytes, each fail one read and
// mark the node failed. The read after that succeeds again.
TEST_F(TransportTest, ClosedOrShortAnswerIsAFailedExchange) {
  struct Case {
    Fault fault;
    std::string message;
  };
  const Case cases[] = {
      {.fault = {.kind = FaultKind::kClose},
       .message = "BRELK> recv() failed!, connection closed by the gateway"},
      {.fault = {.kind = FaultKind::kTruncate, .length = 13},
       .message = "BRELK> recv() stopped short: 13 of 16 bytes"},
  };
  auto& gw = AddGateway("127.0.6.8");
  Start("1 = 127.0.6.8\n", 10);
  ASSERT_TRUE(ReadWord("1F001005D00001"));
  for (const Case& c : cases) {
    gw.injectFault(c.fault);
    fake.log.clear();
    EXPECT_FALSE(ReadWord("1F001005D00001"));
    EXPECT_EQ(LogTexts(), Lines{c.message});
    EXPECT_EQ(Node('1').failed, 1);
    EXPECT_TRUE(ReadWord("1F001005D00001"));
  }
}

// An error answer from the gateway, an answer from the wrong node, and FINS or C-mode end codes
// each fail the request. They leave failed at 0, the connection open and the caller's data
// untouched, and one connection serves the whole test.
TEST_F(TransportTest, RejectedAnswerKeepsTheConnection) {
  struct Case {
    const char* gate;
    Fault fault;
    int32_t result;
    Lines messages;
  };
  const Case cases[] = {
      {.gate = "1F001005D00002",
       .fault = {.kind = FaultKind::kGatewayError, .nsb = 0x05},
       .result = 2,
       .messages = {"BRELK> Error (1F001005D00002) from Omron NSB: Error code = 0x5"}},
      {.gate = "1F001005D00002",
       .fault = {.kind = FaultKind::kWrongNode, .node = 3},
       .result = 1,
       .messages = {"BRELK> Error: Command was sent to node 5, reponse came from 3"}},
      {.gate = "1F001005D00002",
       .fault = {.kind = FaultKind::kFinsEndCode,
                 .finsMain = 0x81,
                 .finsSub = 0x02,
                 .relay1 = 0x12,
                 .relay2 = 0x34},
       .result = 1,
       .messages = {"BRELK>Error (FINS commands) (1F001005D00002): main code = 0x81, subcode = 0x2",
                    "BRELK>Relay Error additional information: Byte1=0x12, Byte2=0x34"}},
      {.gate = "1C001005D00002",
       .fault = {.kind = FaultKind::kCModeEndCode, .cEndCode = 0x13},
       .result = 1,
       .messages = {"BRELK>Error (C commands) (1C001005D00002): code = 0x13"}},
  };
  auto& gw = AddGateway("127.0.6.9");
  Start("1 = 127.0.6.9\n");
  ASSERT_TRUE(ReadWord("1F001005D00002"));
  for (const Case& c : cases) {
    gw.injectFault(c.fault);
    fake.log.clear();
    const AddressInfo info = Parse(c.gate);
    uint8_t data[4] = {9, 9, 9, 9};
    IoRecord io = Io(c.gate, info, data);
    // An NSB error gives 2, and the other three give 1.
    EXPECT_EQ(Call(BRELK_SINGLE_READ, io), c.result) << c.gate;
    EXPECT_EQ(LogTexts(), c.messages);
    EXPECT_EQ(Node('1').failed, 0);
    // Four bytes of 9 add up to 36, so none of them was overwritten.
    EXPECT_EQ(data[0] + data[1] + data[2] + data[3], 36);  // untouched
  }
  EXPECT_TRUE(ReadWord("1F001005D00002"));
  EXPECT_EQ(gw.connectionsAccepted(), 1);
}

// With more than 1100 descriptors held, the driver's socket gets a number of at least 1024. An
// fd_set, which holds only FD_SETSIZE descriptors, could not wait on such a number.
TEST_F(TransportTest, ManyOpenDescriptorsDoNotDisturbTheWaits) {
  auto& gw = AddGateway("127.0.6.12");
  gw.controller(1, 5).writeWord(0x82, 3, 303);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Skipped where the hard limit leaves no room for 1100 extra descriptors.
  if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
  const rlimit saved = limit;
  // The soft limit is raised to the hard one, at most 4096.
  limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> held;
  held.reserve(1100);
  for (int i = 0; i < 1100; ++i) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // A last number of at least 1100 shows that every low number is taken.
  ASSERT_GE(held.back(), 1100);
  Start("1 = 127.0.6.12\n", 50);
  EXPECT_EQ(ReadWord("1F001005D00003"), 303);
  EXPECT_GE(Node('1').socket, 1024);
  for (int fd : held) close(fd);
  // Both the descriptors and the old limit are given back.
  setrlimit(RLIMIT_NOFILE, &saved);
}

// Whether descriptor 0 was this process's standard input when it started;
// later it may be anybody's (the simulator's, when it started closed).
const bool kStdinOpenAtStart = fcntl(0, F_GETFD) != -1;

// Closes descriptor 0 before the first read, so the socket the driver creates could be given 0.
// The read must still succeed, on a socket above 0.
TEST_F(TransportTest, HostWithStandardInputClosedGetsANonZeroSocket) {
  const bool stdinOpen = kStdinOpenAtStart;
  auto& gw = AddGateway("127.0.6.13");
  gw.controller(1, 5).writeWord(0x82, 4, 404);
  Start("1 = 127.0.6.13\n", 50);
  // If stdin was closed at start but 0 is open now, 0 belongs to the simulator and the test cannot
  // free it.
  if (!stdinOpen && fcntl(0, F_GETFD) != -1) GTEST_SKIP() << "descriptor 0 is the simulator's";
  // A dup keeps stdin, so it can be put back once the read is done.
  const int savedStdin = stdinOpen ? dup(0) : -1;
  if (stdinOpen) close(0);
  const auto value = ReadWord("1F001005D00004");
  const int32_t socket = Node('1').socket;
  // The simulator may have taken descriptor 0 for its side: stop it first.
  sim.stop();
  if (savedStdin >= 0) {
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  EXPECT_EQ(value, 404);
  EXPECT_GT(socket, 0);
}

TEST_F(TransportTest, RealGatewayPort) {
  // Needs root and a simulator gateway bound to port 1023. A BindError skips the test instead of
  // failing it.
  if (geteuid() != 0) GTEST_SKIP() << "port 1023 needs root";
  anynet_sim::GatewayConfig config;
  config.address = "127.0.6.200";
  config.controllers = {{}};
  try {
    sim.addGateway(config).controller(1, 5).writeWord(0x82, 1, 11);
  } catch (const anynet_sim::BindError& e) {
    GTEST_SKIP() << e.what();
  }
  fake.connectPort = 0;
  Start("1 = 127.0.6.200\n", 50);
  EXPECT_EQ(ReadWord("1F001005D00001"), 11);
}

// ---- the driver's own timing on a fake clock: a wait that runs out moves
// the clock on by what the driver asked for, so every deadline shows exactly.
// The real clock's waits are those of the signal and stall tests above.

namespace step = test::step;

// Connected at once, the query answered "SYSMAC SLK" in one piece.
const Bytes kScriptedContact = {step::kCreated,        step::kConnected, step::kWaitSet,
                                step::kNothingWaiting, step::kSentWhole, step::kInTime,
                                step::kAnswer,         step::kSlk,       step::kWhole};
// The read's request goes out whole on a quiet connection.
const Bytes kRequestSent = {step::kNothingWaiting, step::kSentWhole};
// The answer to a one-word read: two data bytes, 00 01.
const Bytes kWordAnswer = {step::kInTime, step::kAnswer, 0, 2, step::kWhole};
// The first-contact lines, followed by the type line with the scripted gateway's name.
const Lines kScriptedFirstContact =
    Join(kFirstContact, {"BRELK>Network of host scripted-gw is SYSMAC SLK"});

// Drives the driver through Dispatch against a scripted platform whose clock moves only when a
// wait runs out. Each read's end time is therefore exact.
class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0.2 s per try, so three tries that run out end at 600 ms.
    block_.block.timeoutUsec = 200000;
    // Node '1', named scripted-gw. The script plays the gateway's side, and no socket reaches that
    // address.
    ASSERT_TRUE(DefineNode(block_.block, '1', "scripted-gw", inet_addr("127.0.6.70")));
    ParseRecord record{};
    record.text = kGate;
    // The gate is parsed once, and info_ serves every read.
    DriverRequest parse{block_.get(), BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &record};
    ASSERT_EQ(Dispatch(p_, &parse), BRELK_OK);
    info_ = record.info;
  }
  // A single read of one word with `script` as the gateway's side: the
  // driver's result, the word in `word_`.
  int32_t Read(const Bytes& script) {
    scripted_.Start(script);
    uint8_t data[4] = {};
    IoRecord io{};
    io.text = kGate;
    io.info = info_;
    io.count = 1;
    io.data = data;
    DriverRequest read{block_.get(), BRELK_SINGLE_READ, 0, {}, &io};
    const int32_t result = Dispatch(p_, &read);
    // Low byte in data[2] and high byte in data[3], so the two data bytes 00 01 of kWordAnswer
    // give 0x0001.
    word_ = static_cast<uint16_t>(data[2] | data[3] << 8);
    return result;
  }
  static constexpr const char* kGate = "1F001005D00100";
  test::ScriptedPlatform scripted_;
  const platform::Platform& p_ = scripted_.platform();
  test::Block block_;
  AddressInfo info_{};
  uint16_t word_ = 0;
};

// Each case resets node 1 to no socket, not connected, not failed and an undetermined type, so
// every read starts with a connect. The clock shows 200 ms per wait that ran out, and 0 when none
// did or the connect was refused.
TEST_F(FakeClockTest, EveryWaitEndsWhereTheTimeoutsPutIt) {
  struct Case {
    const char* title;
    Bytes script;
    int32_t result;
    Lines messages;
    int64_t clockMs;  // when the read ended
  };
  // 12 bytes of an answer that announces 16.
  const Bytes stalled = {step::kInTime, step::kRawBytes, 12, 0, 0, 1, 5, 0, 0, 2, 0, 6, 0, 1, 1};
  const Case cases[] = {
      {.title = "an answer in time",
       .script = Cat(Cat(kScriptedContact, kRequestSent), kWordAnswer),
       .result = 0,
       .messages = kScriptedFirstContact,
       .clockMs = 0},
      {.title = "an answer in the second try",
       .script = Cat(Cat(kScriptedContact, kRequestSent), Cat({step::kSilent}, kWordAnswer)),
       .result = 0,
       .messages = Join(kScriptedFirstContact, {"Trying to connect to socket. Retry:1."}),
       .clockMs = 200},
      {.title = "a refused connect fails at once",
       .script = {step::kCreated, step::kRefused},
       .result = 2,
       .messages = {"Socket created sucessfully",
                    "Socket was not connected, iRC=" + std::to_string(ECONNREFUSED)},
       .clockMs = 0},
      {.title = "a connect that never completes: three tries",
       .script = {step::kCreated, step::kConnecting, step::kWaitRunsOut, step::kWaitRunsOut,
                  step::kWaitRunsOut},
       .result = 2,
       .messages =
           Join(Join({"Socket created sucessfully"}, kThreeRetries), {"Socket was not connected!"}),
       .clockMs = 600},
      {.title = "a silent gateway: three tries after the send",
       .script =
           Cat(Cat(kScriptedContact, kRequestSent), {step::kSilent, step::kSilent, step::kSilent}),
       .result = 2,
       .messages = Join(kScriptedFirstContact, kThreeRetries),
       .clockMs = 600},
      {.title = "a late answer that stalls: late bytes buy no more time",
       .script = Cat(Cat(Cat(kScriptedContact, kRequestSent), {step::kSilent, step::kSilent}),
                     Cat(stalled, {step::kWhole, step::kSilent})),
       .result = 2,
       .messages = Join(kScriptedFirstContact, {"Trying to connect to socket. Retry:1.",
                                                "Trying to connect to socket. Retry:2.",
                                                "BRELK> recv() stopped short: 12 of 16 bytes"}),
       .clockMs = 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    NodeEntry& node = block_.block.nodes[1];
    SetNodeSocket(node, 0);
    node.connected = 0;
    node.failed = 0;
    node.networkType = -1;
    EXPECT_EQ(Read(c.script), c.result);
    // The driver used every step of the script.
    EXPECT_TRUE(scripted_.Ended());
    EXPECT_EQ(scripted_.Log(), c.messages);
    EXPECT_EQ(scripted_.clock().Ms(), c.clockMs);
    if (c.result == 0) {
      EXPECT_EQ(word_, 0x0001);
    }
  }
}

// ---- the pieces on their own

TEST(WaitTest, NegativeTimeoutIsAFailedWaitAtOnce) {
  // Negative timeouts fail the wait at once, with no log. With 10 ms, a fresh end of a socket pair
  // is writable at once, and it never becomes readable with nothing written, so both tries run out
  // and each logs a retry line.
  const test::FakePlatform fake;
  const platform::Platform& p = fake.platform();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  test::Block block;
  block.block.timeoutSec = -1;
  block.block.timeoutUsec = -500000;
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSocket(p, pair[0], platform::WaitFor::kReadable, 3, block.block),
            WaitResult::kFailed);
  // A wait of the timeout's size would take 1.5 s.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
  EXPECT_TRUE(fake.log.empty());
  block.block.timeoutSec = 0;
  block.block.timeoutUsec = 10000;
  EXPECT_EQ(WaitForSocket(p, pair[0], platform::WaitFor::kWritable, 3, block.block),
            WaitResult::kReady);
  EXPECT_EQ(WaitForSocket(p, pair[0], platform::WaitFor::kReadable, 2, block.block),
            WaitResult::kTimedOut);
  EXPECT_EQ(fake.LogTexts(), (Lines{"Trying to connect to socket. Retry:1.",
                                    "Trying to connect to socket. Retry:2."}));
  close(pair[0]);
  close(pair[1]);
}

// A socket pair standing in for a gateway whose answers the test writes.
class ExchangeTest : public ::testing::Test {
 protected:
  // Every exchange in these tests runs with a 0.2 s timeout.
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    block_.block.timeoutSec = 0;
    block_.block.timeoutUsec = 200000;
  }
  void TearDown() override {
    close(pair_[0]);
    close(pair_[1]);
  }
  // What the gateway sends once it has the request.
  void Answer(const Bytes& bytes) { answer_ = bytes; }
  // One exchange of a FINS read; the answer as kept, or nullopt.
  std::optional<Bytes> Run() {
    // The gateway thread reads the whole 18-byte request before it writes the answer, so no answer
    // is on the socket before the request is sent. It gives up if the pair closes.
    std::thread gateway([this] {
      uint8_t request[18];
      size_t got = 0;
      while (got < sizeof request) {
        const ssize_t n = read(pair_[1], request + got, sizeof request - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      EXPECT_EQ(write(pair_[1], answer_.data(), answer_.size()),
                static_cast<ssize_t>(answer_.size()));
    });
    AnyNetFrame frame{};
    // A body of 8 bytes makes the 18-byte request the thread waits for.
    frame.setBodyLength(8);
    size_t received = 0;
    const bool exchanged =
        Exchange(p_, pair_[0], frame, block_.block, &received) == Blame::kNothing;
    // Joined before returning, so the thread's write and expectation finish inside the test.
    gateway.join();
    if (!exchanged) return std::nullopt;
    // Only the bytes the exchange kept, not the whole frame buffer.
    return Bytes(frame.bytes, frame.bytes + received);
  }
  test::FakePlatform fake_;
  const platform::Platform& p_ = fake_.platform();
  test::Block block_;
  int pair_[2] = {-1, -1};
  Bytes answer_;
};

const Bytes kGoodAnswer = Hex("0000 01 05 0000 0A 00 0600 0101 0000 1234");

TEST_F(ExchangeTest, OversizedAnswerIsCutAndTheRestDropped) {
  // An answer announcing 3000 body bytes; the next answer starts clean.
  Bytes oversized = Hex("0000 01 05 0000 0A 00 B80B");
  for (int i = 0; i < 3000; ++i) oversized.push_back(static_cast<uint8_t>(i));
  Answer(oversized);
  const auto first = Run();
  ASSERT_TRUE(first);
  // The kept answer is cut to kFrameSize bytes.
  EXPECT_EQ(first->size(), kFrameSize);
  // The body bytes count up from 0 after the 10-byte header, so the last kept byte is body byte
  // kFrameSize - 11, cut to a uint8_t.
  EXPECT_EQ(first->back(), static_cast<uint8_t>(kFrameSize - 11));
  Answer(kGoodAnswer);
  // The next exchange gets the good answer whole, so none of the 3000 bytes stayed behind.
  EXPECT_EQ(Run(), kGoodAnswer);
  EXPECT_TRUE(fake_.log.empty());
}

TEST_F(ExchangeTest, BytesBehindTheAnswerPutTheStreamOutOfStep) {
  struct Case {
    const char* title;
    Bytes bytes;
    int beyond;
  };
  const Bytes twice = Cat(kGoodAnswer, kGoodAnswer);
  Bytes oversizedAndMore = Hex("0000 01 05 0000 0A 00 1008");  // 2064 body bytes
  // A 10-byte header, 2064 body bytes, then 3 more, all filled with 0x55.
  oversizedAndMore.resize(10 + 2064 + 3, 0x55);
  const Case cases[] = {
      {.title = "answer sent twice", .bytes = twice, .beyond = 16},
      {.title = "three bytes more than announced",
       .bytes = Cat(kGoodAnswer, {1, 2, 3}),
       .beyond = 3},
      {.title = "beyond an oversized answer", .bytes = oversizedAndMore, .beyond = 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fake_.log.clear();
    Answer(c.bytes);
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake_.LogTexts(), Lines{"BRELK> recv() got " + std::to_string(c.beyond) +
                                      " bytes beyond the answer: stream out of step"});
    // What the failed exchange left is not read as a later answer here:
    // the caller closes the connection.
    char rest[4096];
    // Leftovers are drained so they cannot reach the next case. MSG_DONTWAIT sends these calls
    // straight through to the real recv.
    while (recv(pair_[0], rest, sizeof rest, MSG_DONTWAIT) > 0) {
    }
  }
}

// On a TCP connection: whatever waits before the request goes out fails it
// unsent, whether it would fill the whole receive area and merge with the
// real answer, or is a connection the gateway closed.
TEST(InStepTest, RequestGoesOutOnlyOnAQuietConnection) {
  struct Case {
    const char* title;
    Bytes waiting;  // written by the gateway before the request
    bool closeFirst;
    Lines messages;
  };
  // Filled up to kMaxResponseSize with 0x5A.
  Bytes fullSize = Hex("0000 01 05 0000 0A 00 F607");  // 2038 body bytes: 2048 in all
  fullSize.resize(kMaxResponseSize, 0x5A);
  const Case cases[] = {
      {.title = "a late copy",
       .waiting = kGoodAnswer,
       .messages = {"BRELK> Bytes from before the request were waiting: stream out of step"}},
      {.title = "a full-size answer",
       .waiting = fullSize,
       .messages = {"BRELK> Bytes from before the request were waiting: stream out of step"}},
      {.title = "the gateway closed",
       .closeFirst = true,
       .messages = {"BRELK> recv() failed!, connection closed by the gateway"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const test::FakePlatform fake;
    const platform::Platform& p = fake.platform();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr("127.0.6.90");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    ASSERT_EQ(listen(listener, 1), 0);
    // Created and connected through the fake platform. The writable wait then confirms the connect
    // before the gateway side is accepted.
    const int client = p.socketCreate(p.context);
    ASSERT_GT(client, 0);
    p.connect(p.context, client, at.sin_addr.s_addr, ntohs(at.sin_port));
    ASSERT_EQ(p.wait(p.context, client, platform::WaitFor::kWritable, 1, 0), 1);
    const int gateway = accept(listener, nullptr, nullptr);
    test::Block block;
    block.block.timeoutSec = 0;
    block.block.timeoutUsec = 200000;
    if (!c.waiting.empty()) {
      ASSERT_EQ(write(gateway, c.waiting.data(), c.waiting.size()),
                static_cast<ssize_t>(c.waiting.size()));
      // The bytes must be queued on the client before Exchange checks whether the connection is
      // quiet.
      AwaitWaiting(client, static_cast<int>(c.waiting.size()));
    }
    if (c.closeFirst) {
      // SHUT_WR ends the gateway's stream, and the peek loop runs until recv returns 0, so the end
      // is visible before Exchange runs.
      shutdown(gateway, SHUT_WR);
      char byte = 0;
      while (recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0) usleep(1000);
    }
    AnyNetFrame frame{};
    frame.setBodyLength(8);
    size_t received = 0;
    // In every case the gateway is blamed and the request is never sent.
    EXPECT_EQ(Exchange(p, client, frame, block.block, &received), Blame::kGateway);
    EXPECT_EQ(fake.LogTexts(), c.messages);
    // Nothing waiting on the gateway's side shows that no request went out.
    EXPECT_EQ(Waiting(gateway), 0);  // nothing was sent
    for (const int s : {client, gateway, listener}) close(s);
  }
}

// With descriptor 0 closed, the system platform's socket still gets a number above 0 and leaves 0
// free.
TEST(SocketTest, SystemSocketIsNeverDescriptorZero) {
  if (!kStdinOpenAtStart && fcntl(0, F_GETFD) != -1) GTEST_SKIP() << "descriptor 0 is taken";
  const int savedStdin = kStdinOpenAtStart ? dup(0) : -1;
  if (kStdinOpenAtStart) close(0);
  const int s = platform::System().socketCreate(nullptr);
  // Checked before stdin is put back on 0.
  const bool zeroFree = fcntl(0, F_GETFD) == -1;
  if (savedStdin >= 0) {
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  EXPECT_GT(s, 0);
  EXPECT_TRUE(zeroFree);
  close(s);
}

}  // namespace
}  // namespace brelk
