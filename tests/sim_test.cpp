// anynet-sim against its own API and a plain socket client. Requests are written out byte by
// byte here rather than built with the simulator's code, so a fault on one side cannot hide
// behind the same fault on the other.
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

namespace {

using anynet_sim::Controller;
using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::Gateway;
using anynet_sim::Mode;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Frame type values; Request writes them low byte first into bytes 0 and 1.
constexpr uint16_t kFins = 0;
constexpr uint16_t kCmode = 1;
// Copied into byte 6 of every request, and expected back unchanged in byte 6 of each answer.
constexpr uint8_t kTimeoutTenths = 25;

// Builds the 10-byte header: type (low, high), network, node, two zero bytes, timeout, a zero byte
// (the NSB in answers), then the body length low byte first, followed by the body.
Bytes Request(uint16_t type, uint8_t network, uint8_t node, const Bytes& body) {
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

// Frame type FF 00 with length field 10 and no body.
const Bytes kQuery = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0x00};

// a is taken by value, so the result is a new vector and the arguments stay as they were.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whole milliseconds from since until now on the steady clock.
long Ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// A blocking-free TCP client with one deadline per read.
class Client {
 public:
  Client(const std::string& address, uint16_t port) {
    // SOCK_CLOEXEC keeps the socket out of any child process.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // split requests must leave as split
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Expects a dotted IPv4 address; the gateway addresses used here are all of that form.
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // Loopback connects complete or fail at once.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) error_ = errno;
  }
  // Closing the socket ends the connection, so the gateway sees the client hang up when it goes
  // out of scope.
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int error() const { return error_; }
  bool eof() const { return eof_; }

  // send may take only part of the buffer, so it loops until every byte is out. MSG_NOSIGNAL makes
  // a peer that has closed show up as an error instead of a SIGPIPE.
  void Send(const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = ::send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      // A failing ASSERT here returns from Send only; the test goes on with the bytes that did
      // leave.
      ASSERT_GT(n, 0) << std::strerror(errno);
      at += static_cast<size_t>(n);
    }
  }

  // Up to n bytes, returning early at end of stream or when the deadline passes.
  Bytes Read(size_t n, int timeoutMs) {
    Bytes out;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    // Stops at n bytes or end of stream. After a timeout eof_ stays false, so a later Read can
    // still get the bytes.
    while (out.size() < n && !eof_) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      // A timeout or a poll error ends the read without marking end of stream.
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buf[4096];
      // Asks for no more than is still wanted, so bytes of a later answer stay in the socket for
      // the next Read.
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      // Any recv result of zero or less, an error as well as an orderly close, counts as end of
      // stream.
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
    // A short header, from a timeout or a close, is returned as it is; callers check its size.
    if (f.size() < anynet_sim::kHeaderSize) return f;
    // Bytes 8 and 9 hold the body length, low byte first. Each Read has its own timeout, so a
    // whole frame may take up to twice timeoutMs.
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
// Defaults to kProgram15 wherever a Ctl parameter is left out.
constexpr Ctl kProgram15 = {1, 5};  // program mode, clock at AR 18
constexpr Ctl kRun16 = {1, 6};      // run mode, clock at AR 20
constexpr Ctl kEcho21 = {2, 1};     // C-mode echo with bit 7

class SimTest : public ::testing::Test {
 protected:
  // One gateway on a free port with the three controllers named by kProgram15, kRun16 and kEcho21.
  void SetUp() override {
    anynet_sim::GatewayConfig cfg;
    cfg.port = 0;
    cfg.controllers = {{.network = 1, .node = 5},
                       {.network = 1, .node = 6, .clockArWord = 20, .mode = Mode::kRun},
                       {.network = 2, .node = 1, .cmodeEchoBit7 = true}};
    gw = &sim.addGateway(cfg);
  }

  // Throws std::out_of_range from the gateway if c is not one of its controllers.
  Controller& ctl(Ctl c = kProgram15) { return gw->controller(c.network, c.node); }
  // Connects on first use; tests call client_.reset() to drop the connection so that the next call
  // opens a new one.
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
    // Only the type's low byte is taken, which is enough for kFins and kCmode.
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
    // With at= the fault goes to that controller; otherwise it goes to the gateway.
    if (f.controller) {
      ctl({f.controller->first, f.controller->second}).injectFault(f.fault);
    } else {
      gw->injectFault(f.fault);
    }
  }

  Bytes Fins(const Bytes& body, Ctl c = kProgram15) { return Body(kFins, body, c); }
  Bytes Cmode(const Bytes& body, Ctl c = kProgram15) { return Body(kCmode, body, c); }

  // Members are destroyed in reverse order, so client_ closes its connection before sim stops.
  anynet_sim::Simulator sim;
  Gateway* gw = nullptr;
  std::unique_ptr<Client> client_;
};

// ---- framing

TEST(Framing, SaysNeedMoreUntilTheWholeFrameIsThere) {
  // Frames of each type, an empty FINS body, and queries whose length field is not 10.
  const Bytes frames[] = {
      Request(kFins, 1, 5, {0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x02}),
      Request(kCmode, 1, 5, {0x0B, 0x00, 0x64, 0x12, 0x34}),
      Request(kFins, 1, 5, {}),
      kQuery,
      {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00},  // a query is 10 bytes whatever its length says
      {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0xFF, 0x07},
  };
  for (const Bytes& f : frames) {
    // Every strict prefix, the empty one included, must be incomplete.
    for (size_t have = 0; have < f.size(); ++have) {
      const auto check = anynet_sim::CheckFrame(std::span(f.data(), have));
      ASSERT_EQ(check.status, anynet_sim::FrameStatus::kNeedMore) << have;
      // Under 10 bytes the missing count is what the header still lacks; after that it is what the
      // whole frame lacks. For the 18-byte FINS read, 4 bytes give 6 and 12 bytes also give 6.
      const size_t missing = have < 10 ? 10 - have : f.size() - have;
      EXPECT_EQ(check.bytes, missing) << have;
    }
    // Three bytes of a following frame must not be counted: kComplete reports only this frame's
    // size.
    const Bytes withNext = Cat(f, {0x00, 0x00, 0x01});
    const auto check = anynet_sim::CheckFrame(withNext);
    EXPECT_EQ(check.status, anynet_sim::FrameStatus::kComplete);
    EXPECT_EQ(check.bytes, f.size());
  }
}

TEST(Framing, RejectsUnknownTypesAndOversizedBodies) {
  struct Case {
    Bytes header;
    anynet_sim::FrameStatus status;
  };
  // Types 02 00 and 00 01 are unknown. A body length of 0x0803 (2051) is refused, while 0x0802
  // (2050) is accepted and waits for its body.
  const Case cases[] = {
      {{0x02, 0x00, 1, 5, 0, 0, 0, 0, 0, 0}, anynet_sim::FrameStatus::kMalformed},
      {{0x00, 0x01, 1, 5, 0, 0, 0, 0, 0, 0}, anynet_sim::FrameStatus::kMalformed},  // type 256
      {{0x00, 0x00, 1, 5, 0, 0, 0, 0, 0x03, 0x08}, anynet_sim::FrameStatus::kMalformed},  // 2051
      {{0x01, 0x00, 1, 5, 0, 0, 0, 0, 0x02, 0x08}, anynet_sim::FrameStatus::kNeedMore},   // 2050
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anynet_sim::CheckFrame(c.header).status, c.status);
  }
}

TEST_F(SimTest, ReadsARequestSplitAtEveryByte) {
  const Bytes frames[] = {
      Request(kFins, 1, 5, {0x01, 0x02, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01, 0xAB, 0xCD}),
      Request(kCmode, 1, 5, {0x0A, 0x00, 0x64, 0x00, 0x01}),
      kQuery,
  };
  for (const Bytes& f : frames) {
    for (size_t cut = 1; cut < f.size(); ++cut) {
      // Cleared each round, so requests() holds only the frame of this cut.
      gw->clearRequests();
      client().Send(Bytes(f.begin(), f.begin() + cut));
      // Nothing may come back for half a frame.
      EXPECT_TRUE(client().Read(1, 10).empty()) << cut;
      client().Send(Bytes(f.begin() + cut, f.end()));
      const Bytes answer = client().Frame();
      ASSERT_GE(answer.size(), 10u) << cut;
      // The answer echoes the frame type, and byte 7 (the NSB) is 0.
      EXPECT_EQ(answer[0], f[0]) << cut;
      EXPECT_EQ(answer[7], 0) << cut;
      // The request is recorded on the simulator's side, which may lag behind the answer, so the
      // test waits for it.
      ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
      EXPECT_EQ(gw->requests(), std::vector<Bytes>{f}) << cut;
    }
  }
  // The FINS write in the first frame put 0xABCD into DM 100 on every cut.
  EXPECT_EQ(ctl().readWord(0x82, 100), 0xABCD);
}

TEST_F(SimTest, AnswersFramesThatArriveTogetherInOrder) {
  // Three frames in one send; their answers are told apart by type byte: 00 for FINS, FF for the
  // query, 01 for C-mode.
  client().Send(
      Cat(Cat(Request(kFins, 1, 5, {0x07, 0x01}), kQuery), Request(kCmode, 1, 5, {0x10})));
  EXPECT_EQ(client().Frame()[0], 0x00);
  EXPECT_EQ(client().Frame()[0], 0xFF);
  EXPECT_EQ(client().Frame()[0], 0x01);
  EXPECT_EQ(gw->requests().size(), 3u);
}

// ---- network-type query and routing

TEST_F(SimTest, AnswersTheNetworkTypeQueryWithTheConfiguredText) {
  const std::optional<std::string> texts[] = {"SYSMAC SLK", "SYSMAC SNT", "SOMETHING ELSE",
                                              std::nullopt};
  for (const auto& text : texts) {
    gw->setNetworkText(text);
    client().Send(kQuery);
    // nullopt gives an empty text and a length field of 0.
    const std::string t = text.value_or("");
    Bytes expect = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(t.size()), 0};
    expect.insert(expect.end(), t.begin(), t.end());
    EXPECT_EQ(client().Frame(), expect) << t;
  }
}

TEST_F(SimTest, UnknownDestinationsGetAGatewayError) {
  struct Case {
    uint8_t network, node, nsb;
  };
  // Node 9 on network 1 gets NSB 02, and network 7, which no controller uses, gets NSB 01; both
  // answers have no body.
  for (const Case c : {Case{1, 9, 0x02}, Case{7, 5, 0x01}}) {
    client().Send(Request(kFins, c.network, c.node, {0x07, 0x01}));
    const Bytes expect = {0x00, 0x00, c.network, c.node, 0, 0, kTimeoutTenths, c.nsb, 0, 0};
    EXPECT_EQ(client().Frame(), expect);
  }
}

TEST(Simulator, RunsSeveralGatewaysEachWithItsOwnControllers) {
  anynet_sim::Simulator sim;
  Gateway& a = sim.addGateway({.address = "127.0.0.2", .port = 0, .controllers = {{1, 5}}});
  Gateway& b = sim.addGateway(
      {.address = "127.0.0.3", .port = 0, .networkText = "SYSMAC SNT", .controllers = {{3, 7}}});
  a.controller(1, 5).writeWord(0x82, 0, 0x1111);
  b.controller(3, 7).writeWord(0x82, 0, 0x2222);
  // Each gateway knows only its own controllers.
  EXPECT_THROW(a.controller(3, 7), std::out_of_range);

  struct Case {
    Gateway* gw;
    uint8_t network, node;
    Bytes answer;
  };
  // A one-word read of DM 0 returns a 6-byte body. Asking b for 1:5, which only a has, gets NSB
  // 01.
  const Case cases[] = {
      {&a, 1, 5, {0x00, 0x00, 1, 5, 0, 0, 25, 0, 6, 0, 0x01, 0x01, 0, 0, 0x11, 0x11}},
      {&b, 3, 7, {0x00, 0x00, 3, 7, 0, 0, 25, 0, 6, 0, 0x01, 0x01, 0, 0, 0x22, 0x22}},
      {&b, 1, 5, {0x00, 0x00, 1, 5, 0, 0, 25, 0x01, 0, 0}},
  };
  for (const Case& c : cases) {
    Client client(c.gw->address(), c.gw->port());
    client.Send(Request(kFins, c.network, c.node, {0x01, 0x01, 0x82, 0, 0, 0, 0, 1}));
    EXPECT_EQ(client.Frame(), c.answer) << c.gw->address();
  }
  Client query(b.address(), b.port());
  query.Send(kQuery);
  // b answers with its configured text rather than the default one.
  EXPECT_EQ(query.Frame(), Cat({0xFF, 0, 0, 0, 0, 0, 0, 0, 10, 0},
                               {'S', 'Y', 'S', 'M', 'A', 'C', ' ', 'S', 'N', 'T'}));
}

TEST(Simulator, AddingAGatewayReportsWhatCannotBeBound) {
  anynet_sim::Simulator sim;
  Gateway& first = sim.addGateway({.address = "127.0.0.2", .port = 0});
  try {
    // The same address and port bound twice must raise BindError with EADDRINUSE, and the message
    // names the address and port.
    sim.addGateway({.address = "127.0.0.2", .port = first.port()});
    ADD_FAILURE() << "bound the same port twice";
  } catch (const anynet_sim::BindError& e) {
    EXPECT_EQ(e.error(), EADDRINUSE);
    EXPECT_NE(std::string(e.what()).find("127.0.0.2:" + std::to_string(first.port())),
              std::string::npos);
  }
  // Only a numeric address is accepted; a host name is rejected.
  EXPECT_THROW(sim.addGateway({.address = "localhost", .port = 0}), std::invalid_argument);
  sim.stop();
  // After stop, adding a gateway is a logic error.
  EXPECT_THROW(sim.addGateway({.address = "127.0.0.2", .port = 0}), std::logic_error);
}

// ---- FINS

struct AreaCase {
  uint8_t area;
  uint16_t address;
  // The number of elements; the tests use size-1 as the last valid address.
  uint32_t size;
  // Byte-wide area: each element is one byte on the wire.
  bool bytes;
};
// clang-format off
const AreaCase kFinsAreas[] = {
    {0x80, 10, 0x0D00, false},    // CIO
    {0x80, 0x0A05, 0x0D00, false},  // G5
    {0x80, 0x0B0A, 0x0D00, false},  // A10
    {0x81, 5, 0x1000, false},     // timer PV
    {0x81, 0x0805, 0x1000, false},  // counter PV
    {0x01, 0x0805, 0x1000, true},   // counter flag
    {0x82, 100, 0x8000, false},
    {0x90, 1, 0x8000, false}, {0x91, 1, 0x8000, false}, {0x92, 1, 0x8000, false},
    {0x93, 1, 0x8000, false}, {0x94, 1, 0x8000, false}, {0x95, 1, 0x8000, false},
    {0x96, 1, 0x8000, false}, {0x97, 1, 0x8000, false}, {0x98, 2, 0x8000, false},
    {0x03, 7, 0x0800, true}, {0x04, 7, 0x0800, true}, {0x44, 7, 0x0800, true},
    {0x9C, 3, 0x0100, false},
    {0xB2, 4, 0x0200, false},
};
// clang-format on

TEST_F(SimTest, FinsReadsAndWritesEveryArea) {
  for (const AreaCase& c : kFinsAreas) {
    SCOPED_TRACE(testing::Message() << "area " << std::hex << int(c.area) << " at " << c.address);
    const uint8_t hi = static_cast<uint8_t>(c.address >> 8);
    const uint8_t lo = static_cast<uint8_t>(c.address);
    // Two elements: two bytes for a byte area, two words for a word area.
    const Bytes data = c.bytes ? Bytes{0x5A, 0xA5} : Bytes{0x12, 0x34, 0xFE, 0xDC};
    // The FINS write operands are area, address high and low, bit 00 and count 0002, followed by
    // the data; the answer is the echoed 0102 and end code 0000.
    EXPECT_EQ(Fins(Cat({0x01, 0x02, c.area, hi, lo, 0x00, 0x00, 0x02}, data)),
              (Bytes{0x01, 0x02, 0x00, 0x00}));
    // readWord on a byte area returns the single byte.
    EXPECT_EQ(ctl().readWord(c.area, c.address), c.bytes ? 0x5A : 0x1234);
    EXPECT_EQ(ctl().readWord(c.area, c.address + 1u), c.bytes ? 0xA5 : 0xFEDC);
    EXPECT_EQ(Fins({0x01, 0x01, c.area, hi, lo, 0x00, 0x00, 0x02}),
              Cat({0x01, 0x01, 0x00, 0x00}, data));

    // Bounds: the last element is there, one past it is not.
    const uint8_t lastHi = static_cast<uint8_t>((c.size - 1) >> 8);
    const uint8_t lastLo = static_cast<uint8_t>(c.size - 1);
    // A one-element read at the last address: 4 bytes of echo and end code, plus 1 byte or 2.
    EXPECT_EQ(Fins({0x01, 0x01, c.area, lastHi, lastLo, 0x00, 0x00, 0x01}).size(),
              c.bytes ? 5u : 6u);
    // Two elements from the last address run one past the end: end code 1103 for both read and
    // write.
    EXPECT_EQ(Fins({0x01, 0x01, c.area, lastHi, lastLo, 0x00, 0x00, 0x02}),
              (Bytes{0x01, 0x01, 0x11, 0x03}));
    EXPECT_EQ(Fins(Cat({0x01, 0x02, c.area, lastHi, lastLo, 0x00, 0x00, 0x02}, data)),
              (Bytes{0x01, 0x02, 0x11, 0x03}));
  }
  EXPECT_EQ(ctl().readWord(0x98, 2), ctl().readWord(0x90, 2));  // current bank is bank 0
}

TEST_F(SimTest, FinsRefusesMalformedCommandsWithTheirEndCodes) {
  struct Case {
    Bytes request, answer;
  };
  const Case cases[] = {
      {{0x01, 0x01, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x01, 0x01, 0x11, 0x01}},  // no area
      {{0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x01, 0x10, 0x02}},        // short
      {{0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, {0x01, 0x01, 0x10, 0x01}},
      {{0x01, 0x01, 0x82, 0x00, 0x00, 0x03, 0x00, 0x01}, {0x01, 0x01, 0x11, 0x0C}},  // bit 3
      {{0x01, 0x02, 0x82, 0x00, 0x00, 0x00, 0x00, 0x02, 0x12, 0x34}, {0x01, 0x02, 0x10, 0x03}},
      {{0x01, 0x02, 0x82, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x02, 0x10, 0x02}},
      {{0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x03, 0xFA}, {0x01, 0x01, 0x11, 0x0B}},  // 1018
      {{0x05, 0x01}, {0x05, 0x01, 0x04, 0x01}},  // not a command of this controller
      {{0x01}, {0x01, 0x00, 0x10, 0x02}},
      {{0x07, 0x01, 0x00}, {0x07, 0x01, 0x10, 0x01}},
      {{0x06, 0x01, 0x00}, {0x06, 0x01, 0x10, 0x01}},
      {{0x21, 0x01, 0xFF}, {0x21, 0x01, 0x10, 0x02}},
      {{0x04, 0x01, 0x00, 0x00, 0x07}, {0x04, 0x01, 0x11, 0x0C}},  // no such mode
      {{0x04, 0x01, 0x00}, {0x04, 0x01, 0x10, 0x02}},
      {{0x04, 0x02, 0x00}, {0x04, 0x02, 0x10, 0x02}},
      {{0x07, 0x02, 0x24, 0x13, 0x15, 0x10, 0x30, 0x45, 0x05}, {0x07, 0x02, 0x11, 0x0C}},  // month
      {{0x07, 0x02, 0x24, 0x02, 0x30, 0x10, 0x30}, {0x07, 0x02, 0x11, 0x0C}},  // 30 February
      {{0x07, 0x02, 0x24, 0x03, 0x1A, 0x10, 0x30}, {0x07, 0x02, 0x11, 0x0C}},  // not BCD
      {{0x07, 0x02, 0x24, 0x03, 0x15, 0x10}, {0x07, 0x02, 0x10, 0x02}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fins(c.request), c.answer) << testing::PrintToString(c.request);
  }
  // The largest read that fits one answer frame.
  EXPECT_EQ(Fins({0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x03, 0xF9}).size(), 4u + 2 * 1017);
}

TEST_F(SimTest, FinsRunStopAndStatus) {
  struct Case {
    Bytes request;
    Mode mode;
    Bytes statusHead;  // operating status, mode byte
  };
  // 0401 sets the mode byte it is given. 0402 always gives program. 0401 with no mode byte, with
  // or without FFFF, gives monitor.
  const Case cases[] = {
      {{0x04, 0x01, 0x00, 0x00, 0x04}, Mode::kRun, {0x01, 0x04}},
      {{0x04, 0x02}, Mode::kProgram, {0x00, 0x00}},
      {{0x04, 0x01, 0x00, 0x00, 0x02}, Mode::kMonitor, {0x01, 0x02}},
      {{0x04, 0x02, 0xFF, 0xFF}, Mode::kProgram, {0x00, 0x00}},
      {{0x04, 0x01}, Mode::kMonitor, {0x01, 0x02}},
      {{0x04, 0x01, 0xFF, 0xFF}, Mode::kMonitor, {0x01, 0x02}},
  };
  const Bytes spaces(16, ' ');
  for (const Case& c : cases) {
    EXPECT_EQ(Fins(c.request), Cat({c.request[0], c.request[1]}, {0x00, 0x00}));
    EXPECT_EQ(ctl().mode(), c.mode);
    // Status answer: echo and end code, two status bytes, eight zero bytes and a 16-character
    // message, here all spaces.
    EXPECT_EQ(
        Fins({0x06, 0x01}),
        Cat(Cat(Cat({0x06, 0x01, 0x00, 0x00}, c.statusHead), {0, 0, 0, 0, 0, 0, 0, 0}), spaces));
  }

  // In the error state the status answer has non-zero bytes where there were zeros, and the
  // message text in place of the spaces.
  ctl().setErrorState(true);
  const std::string message = "SIM FAL 001     ";
  EXPECT_EQ(Fins({0x06, 0x01}), Cat({0x06, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x40,
                                     0x00, 0x00, 0x00, 0x01},
                                    Bytes(message.begin(), message.end())));
  // 2101 with FFFF clears the error state.
  EXPECT_EQ(Fins({0x21, 0x01, 0xFF, 0xFF}), (Bytes{0x21, 0x01, 0x00, 0x00}));
  EXPECT_FALSE(ctl().errorState());
}

// Seconds between two BCD clock readings given as (year, month, day, hour, minute, second).
long ClockSeconds(const uint8_t bcd[6]) {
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

TEST_F(SimTest, FinsClockWriteThenReadRunsOnFromTheWrittenTime) {
  const Bytes set = {0x24, 0x03, 0x15, 0x10, 0x30, 0x45, 0x05};  // Friday 2024-03-15 10:30:45
  // Written in BCD: year, month, day, hour, minute, second, weekday.
  EXPECT_EQ(Fins(Cat({0x07, 0x02}, set)), (Bytes{0x07, 0x02, 0x00, 0x00}));
  const Bytes got = Fins({0x07, 0x01});
  // 4 bytes of echo and end code, 6 clock bytes and the weekday.
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x07, 0x01, 0x00, 0x00}));
  // The clock must run on from the written time; up to 3 s covers the time between the write and
  // the read.
  const long drift = ClockSeconds(&got[4]) - ClockSeconds(set.data());
  EXPECT_GE(drift, 0);
  EXPECT_LE(drift, 3);
  EXPECT_EQ(got[10], 0x05);

  // The API gives the same time in std::tm terms: year 124 is 2024, month 2 is March, weekday 5 is
  // Friday.
  const std::tm tm = ctl().clock();
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_wday, 5);

  // Two-digit years: 70-99 are 19xx, 00-69 are 20xx; the day of week follows the date.
  EXPECT_EQ(Fins({0x07, 0x02, 0x75, 0x12, 0x31, 0x23, 0x00}), (Bytes{0x07, 0x02, 0x00, 0x00}));
  EXPECT_EQ(ctl().clock().tm_year, 75);
  EXPECT_EQ(ctl().clock().tm_wday, 3);
  // 2000-01-01 gives tm_year 100 and weekday 6.
  EXPECT_EQ(Fins({0x07, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}), (Bytes{0x07, 0x02, 0, 0}));
  EXPECT_EQ(ctl().clock().tm_year, 100);
  EXPECT_EQ(ctl().clock().tm_wday, 6);
}

// ---- C-mode, and the memory both command sets share

struct SharedCase {
  uint8_t code;  // C-mode read code
  uint16_t cAddress;
  uint8_t finsArea;
  uint16_t finsAddress;
  uint32_t cSize;
  bool bytes;
};
// clang-format off
const SharedCase kShared[] = {
    {0x00, 10, 0x80, 10,     0x0A00, false},  // IR = CIO
    {0x02, 3,  0x80, 1003,   64,     false},  // LR = CIO 1000 + n
    {0x04, 7,  0xB2, 7,      0x0200, false},  // HR
    {0x06, 9,  0x81, 9,      0x1000, false},  // timer/counter PV
    {0x08, 9,  0x01, 9,      0x1000, true},   // timer/counter status
    {0x0A, 100, 0x82, 100,   0x8000, false},  // DM
    {0x1C, 5,  0x80, 0x0B05, 0x0200, false},  // AR = A
};
// clang-format on

TEST_F(SimTest, CmodeAndFinsShareOneMemory) {
  for (const SharedCase& c : kShared) {
    SCOPED_TRACE(testing::Message() << "C-mode code " << std::hex << int(c.code));
    const uint8_t fHi = static_cast<uint8_t>(c.finsAddress >> 8);
    const uint8_t fLo = static_cast<uint8_t>(c.finsAddress);
    const uint8_t cHi = static_cast<uint8_t>(c.cAddress >> 8);
    const uint8_t cLo = static_cast<uint8_t>(c.cAddress);
    // Each C-mode write code is its read code plus one.
    const uint8_t write = static_cast<uint8_t>(c.code + 1);
    const Bytes one = c.bytes ? Bytes{0x01, 0x00} : Bytes{0x12, 0x34, 0x56, 0x78};
    const Bytes two = c.bytes ? Bytes{0x00, 0x01} : Bytes{0x9A, 0xBC, 0xDE, 0xF0};

    // FINS write, C-mode read.
    Fins(Cat({0x01, 0x02, c.finsArea, fHi, fLo, 0x00, 0x00, 0x02}, one));
    // C-mode read: code, address high and low, count high and low. The answer is the code, end
    // code 00 and the data written through FINS.
    EXPECT_EQ(Cmode({c.code, cHi, cLo, 0x00, 0x02}), Cat({c.code, 0x00}, one));
    // C-mode write, FINS read.
    EXPECT_EQ(Cmode(Cat({write, cHi, cLo}, two)), (Bytes{write, 0x00}));
    EXPECT_EQ(Fins({0x01, 0x01, c.finsArea, fHi, fLo, 0x00, 0x00, 0x02}),
              Cat({0x01, 0x01, 0x00, 0x00}, two));

    // Bounds of the C-mode window.
    const uint8_t lastHi = static_cast<uint8_t>((c.cSize - 1) >> 8);
    const uint8_t lastLo = static_cast<uint8_t>(c.cSize - 1);
    // One element at the last C-mode address gives the code, the end code, and 1 or 2 data bytes.
    EXPECT_EQ(Cmode({c.code, lastHi, lastLo, 0x00, 0x01}).size(), c.bytes ? 3u : 4u);
    // Two elements from the last address run past the C-mode window and get end code 04; the write
    // is refused the same way.
    EXPECT_EQ(Cmode({c.code, lastHi, lastLo, 0x00, 0x02}), (Bytes{c.code, 0x04}));
    EXPECT_EQ(Cmode(Cat({write, lastHi, lastLo}, two)), (Bytes{write, 0x04}));

    // In RUN mode writes are refused and change nothing.
    ctl().setMode(Mode::kRun);
    // In RUN the write gets end code 01, and the following read still shows two.
    EXPECT_EQ(Cmode(Cat({write, cHi, cLo}, one)), (Bytes{write, 0x01}));
    EXPECT_EQ(Cmode({c.code, cHi, cLo, 0x00, 0x02}), Cat({c.code, 0x00}, two));
    // Back to program mode so that the next case can write.
    ctl().setMode(Mode::kProgram);
  }
}

TEST_F(SimTest, CmodeRefusesMalformedCommandsWithTheirEndCodes) {
  struct Case {
    Bytes request, answer;
  };
  const Case cases[] = {
      {{0x0A, 0x00, 0x00, 0x00}, {0x0A, 0x14}},              // short read
      {{0x0A, 0x00, 0x00, 0x00, 0x01, 0x00}, {0x0A, 0x14}},  // long read
      {{0x0B, 0x00, 0x00}, {0x0B, 0x14}},                    // write without data
      {{0x0B, 0x00, 0x00, 0x12}, {0x0B, 0x14}},              // half a word
      {{0x0A, 0x00, 0x00, 0x03, 0xFB}, {0x0A, 0x18}},        // 1019 words: answer too long
      {{0x0C, 0x00, 0x00, 0x00, 0x01}, {0x0C, 0x16}},        // no such command
      {{0x11, 0x09}, {0x11, 0x15}},                          // no such mode
      {{0x11}, {0x11, 0x14}},
      {{0x10, 0x00}, {0x10, 0x14}},
      {{0x2D, 0x30, 0x45, 0x15, 0x10, 0x24, 0x13, 0x05}, {0x2D, 0x15}},  // month 13
      {{0x2D, 0x30, 0x45, 0x15, 0x10, 0x24, 0x03}, {0x2D, 0x14}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmode(c.request), c.answer) << testing::PrintToString(c.request);
  }
  EXPECT_EQ(Cmode({0x0A, 0x00, 0x00, 0x03, 0xFA}).size(), 2u + 2 * 1018);
}

TEST_F(SimTest, CmodeModeChangeAndStatus) {
  struct Case {
    uint8_t modeByte;
    Mode mode;
    Bytes status;  // d0..d4
  };
  const Case cases[] = {
      {0x04, Mode::kRun, {0x04, 0x01, 0x00, 0x01, 0x00}},
      {0x01, Mode::kProgram, {0x01, 0x00, 0x00, 0x01, 0x00}},  // allowed from RUN
      {0x02, Mode::kMonitor, {0x02, 0x01, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmode({0x11, c.modeByte}), (Bytes{0x11, 0x00}));
    EXPECT_EQ(ctl().mode(), c.mode);
    EXPECT_EQ(Cmode({0x10}), Cat({0x10, 0x00}, c.status));
  }
  ctl().setErrorState(true);
  // In the error state the status bytes change from those of the mode cases.
  EXPECT_EQ(Cmode({0x10}), (Bytes{0x10, 0x00, 0x02, 0x01, 0x40, 0x01, 0x00}));
}

TEST_F(SimTest, CmodeClockWriteShowsInTheClockArWords) {
  // minute second day hour year month weekday: 2024-03-15 10:30:45, a Friday.
  const Bytes write = {0x2D, 0x30, 0x45, 0x15, 0x10, 0x24, 0x03, 0x05};
  struct Case {
    Ctl controller;
    uint8_t arWord;
  };
  for (const Case c : {Case{kProgram15, 18}, Case{kRun16, 20}}) {
    SCOPED_TRACE(int(c.arWord));
    const bool running = ctl(c.controller).mode() == Mode::kRun;
    // In RUN the clock write is refused with end code 01, so the kRun16 controller is moved to
    // monitor and written again.
    EXPECT_EQ(Cmode(write, c.controller), (Bytes{0x2D, running ? uint8_t{0x01} : uint8_t{0x00}}));
    if (running) {
      ctl(c.controller).setMode(Mode::kMonitor);
      EXPECT_EQ(Cmode(write, c.controller), (Bytes{0x2D, 0x00}));
    }
    // Three AR words from arWord; the answer is the code, the end code and 6 bytes.
    const Bytes ar = Cmode({0x1C, 0x00, c.arWord, 0x00, 0x03}, c.controller);
    ASSERT_EQ(ar.size(), 8u);
    // The words hold minute and second, then day and hour, then year and month; reordering them
    // gives the FINS order that ClockSeconds reads.
    const uint8_t asFins[6] = {ar[6], ar[7], ar[4], ar[5], ar[2], ar[3]};
    const uint8_t written[6] = {0x24, 0x03, 0x15, 0x10, 0x30, 0x45};
    const long drift = ClockSeconds(asFins) - ClockSeconds(written);
    EXPECT_GE(drift, 0);
    EXPECT_LE(drift, 3);
    // The same words through FINS (A area) and the API; writes to them do not stick.
    const uint16_t a = static_cast<uint16_t>(0x0B00 + c.arWord);
    // The third word holds year and month: 0x2403.
    EXPECT_EQ(ctl(c.controller).readWord(0x80, a + 2u), 0x2403);
    // A write to a clock word is ignored, and the word still shows the clock.
    ctl(c.controller).writeWord(0x80, a + 2u, 0x0000);
    EXPECT_EQ(ctl(c.controller).readWord(0x80, a + 2u), 0x2403);
    const Bytes fins = Fins(
        {0x01, 0x01, 0x80, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0x00, 0x00, 0x03},
        c.controller);
    // Bytes 8 and 9 of the FINS answer are the third word, after 4 bytes of echo and end code and
    // two other words.
    EXPECT_EQ(Bytes(fins.begin() + 8, fins.end()), (Bytes{0x24, 0x03}));
  }
}

TEST_F(SimTest, CmodeEchoCanCarryBit7) {
  // 0x10 comes back as 0x90, and 0x0A as 0x8A.
  EXPECT_EQ(Cmode({0x10}, kEcho21)[0], 0x90);
  EXPECT_EQ(Cmode({0x0A, 0x00, 0x00, 0x00, 0x01}, kEcho21), (Bytes{0x8A, 0x00, 0x00, 0x00}));
}

// ---- faults

struct FaultCase {
  const char* name;
  Fault fault;
  bool onController;  // else on the gateway
  Bytes request;      // to 1:5
  // Expected answer; nullopt = none at all.
  std::optional<Bytes> answer;
  bool closes = false;
  bool executes = true;  // the write of DM 0 lands
};

// FINS write of one word, 0xBEEF, to DM 0.
const Bytes kWriteDm0 = {0x01, 0x02, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01, 0xBE, 0xEF};
// C-mode write (0B) of 0xBEEF to address 0000.
const Bytes kCWriteDm0 = {0x0B, 0x00, 0x00, 0xBE, 0xEF};

// Answer header from 1:node with nsb in byte 7. The length high byte is always 0, which holds for
// bodies under 256 bytes.
Bytes FinsAnswer(const Bytes& body, uint8_t node = 5, uint8_t nsb = 0) {
  return Cat({0, 0, 1, node, 0, 0, kTimeoutTenths, nsb, static_cast<uint8_t>(body.size()), 0},
             body);
}
Bytes CAnswer(const Bytes& body) {
  return Cat({1, 0, 1, 5, 0, 0, kTimeoutTenths, 0, static_cast<uint8_t>(body.size()), 0}, body);
}

TEST_F(SimTest, EachFaultChangesTheNextAnswerOnly) {
  const Bytes fine = FinsAnswer({0x01, 0x02, 0x00, 0x00});
  // Fields in order: name, fault, onController, request, answer, closes, executes. The last two
  // default to false and true, so wrong node, wrong echo and truncate still carry out the write.
  const std::vector<FaultCase> cases = {
      {"no answer", {.kind = FaultKind::kNoAnswer}, false, kWriteDm0, std::nullopt, false, false},
      {"close", {.kind = FaultKind::kClose}, true, kWriteDm0, Bytes{}, true, false},
      {"nsb",
       {.kind = FaultKind::kGatewayError, .nsb = 0x21},
       false,
       kWriteDm0,
       FinsAnswer({}, 5, 0x21),
       false,
       false},
      {"wrong node",
       {.kind = FaultKind::kWrongNode, .node = 9},
       true,
       kWriteDm0,
       FinsAnswer({0x01, 0x02, 0x00, 0x00}, 9)},
      {"fins end",
       {.kind = FaultKind::kFinsEndCode, .finsMain = 0x02, .finsSub = 0x05},
       true,
       kWriteDm0,
       FinsAnswer({0x01, 0x02, 0x02, 0x05}),
       false,
       false},
      {"fins relay",
       {.kind = FaultKind::kFinsEndCode,
        .finsMain = 0x81,
        .finsSub = 0x01,
        .relay1 = 0x12,
        .relay2 = 0x34},
       false,
       kWriteDm0,
       FinsAnswer({0x01, 0x02, 0x81, 0x01, 0x12, 0x34}),
       false,
       false},
      {"c end",
       {.kind = FaultKind::kCmodeEndCode, .cEndCode = 0x13},
       true,
       kCWriteDm0,
       CAnswer({0x0B, 0x13}),
       false,
       false},
      {"wrong echo fins",
       {.kind = FaultKind::kWrongEcho, .echo = 0x0101},
       false,
       kWriteDm0,
       FinsAnswer({0x01, 0x01, 0x00, 0x00})},
      {"wrong echo c",
       {.kind = FaultKind::kWrongEcho, .echo = 0x0C},
       true,
       kCWriteDm0,
       CAnswer({0x0C, 0x00})},
      {"truncate",
       {.kind = FaultKind::kTruncate, .length = 12},
       false,
       kWriteDm0,
       Bytes(fine.begin(), fine.begin() + 12)},
  };
  // Each case first writes a new value to DM 0, so a write that did not land can be told from one
  // left by an earlier case.
  uint16_t value = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctl().writeWord(0x82, 0, ++value);
    gw->clearRequests();
    c.onController ? ctl().injectFault(c.fault) : gw->injectFault(c.fault);
    // A request starting with 0B is the C-mode write, and any other is the FINS one.
    client().Send(Request(c.request[0] == 0x0B ? kCmode : kFins, 1, 5, c.request));
    // Waiting for the request to be recorded tells "no answer" apart from "not received yet".
    ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
    // When no answer is expected, one byte is awaited for only 100 ms.
    const Bytes got = client().Read(c.answer ? c.answer->size() : 1, c.answer ? 3000 : 100);
    EXPECT_EQ(got, c.answer.value_or(Bytes{}));
    // Nothing beyond the expected bytes; for a close, the end of the stream.
    EXPECT_TRUE(client().Read(1, c.closes ? 3000 : 20).empty());
    // Only the close fault ends the stream.
    EXPECT_EQ(client().eof(), c.closes);
    EXPECT_EQ(ctl().readWord(0x82, 0), c.executes ? 0xBEEF : value);
    // After a close the connection is replaced, so client() connects anew.
    if (c.closes) client_.reset();
    // Used up: the same request is answered normally.
    const bool cmode = c.request[0] == 0x0B;
    client().Send(Request(cmode ? kCmode : kFins, 1, 5, c.request));
    EXPECT_EQ(client().Frame(), cmode ? CAnswer({0x0B, 0x00}) : fine);
  }
}

TEST_F(SimTest, GarbageReplacesTheAnswer) {
  // The 32 bytes take the place of the 14-byte answer; only their count and that they are not the
  // normal answer are checked.
  gw->injectFault({.kind = FaultKind::kGarbage, .length = 32});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  const Bytes got = client().Read(32, 3000);
  EXPECT_EQ(got.size(), 32u);
  EXPECT_NE(Bytes(got.begin(), got.begin() + 14), FinsAnswer({0x01, 0x02, 0x00, 0x00}));
  EXPECT_TRUE(client().Read(1, 20).empty());
}

TEST_F(SimTest, DuplicateAndTrailingSendMoreThanTheFrame) {
  const Bytes fine = FinsAnswer({0x01, 0x02, 0x00, 0x00});
  gw->injectFault({.kind = FaultKind::kDuplicate});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  // With no delay set, the copy follows the answer directly: 28 bytes in one read.
  EXPECT_EQ(client().Read(2 * fine.size(), 3000), Cat(fine, fine));
  EXPECT_TRUE(client().Read(1, 20).empty());

  gw->injectFault({.kind = FaultKind::kTrailing, .length = 7});
  client().Send(Request(kFins, 1, 5, kWriteDm0));
  // Seven extra bytes come after the normal answer; only their count is checked.
  const Bytes got = client().Read(fine.size() + 7, 3000);
  ASSERT_EQ(got.size(), fine.size() + 7);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(fine.size())), fine);
  EXPECT_TRUE(client().Read(1, 20).empty());
}

// The length field is given apart from the text, so answers whose length disagrees with the text
// can be built.
Bytes QueryAnswer(uint16_t length, const std::string& text) {
  return Cat({0xFF, 0x00, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length),
              static_cast<uint8_t>(length >> 8)},
             Bytes(text.begin(), text.end()));
}

TEST_F(SimTest, LateCopyComesAsItsOwnSendAfterAPause) {
  const Bytes readDm0 = {0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01};
  struct Case {
    const char* words;
    Bytes request, answer;
    // Sent once the first copy is in: its answer comes behind the late copy.
    Bytes next = {}, nextAnswer = {};
  };
  const Case cases[] = {
      {.words = "duplicate,ms=400",
       .request = Request(kFins, 1, 5, kWriteDm0),
       .answer = FinsAnswer({0x01, 0x02, 0x00, 0x00})},
      {.words = "duplicate,ms=400,cmd=0B,at=1:5",
       .request = Request(kCmode, 1, 5, kCWriteDm0),
       .answer = CAnswer({0x0B, 0x00}),
       .next = Request(kFins, 1, 5, readDm0),
       .nextAnswer = FinsAnswer({0x01, 0x01, 0x00, 0x00, 0xBE, 0xEF})},
      {.words = "duplicate,ms=400,cmd=query",
       .request = kQuery,
       .answer = QueryAnswer(10, "SYSMAC SLK"),
       .next = Request(kCmode, 1, 5, {0x0A, 0x00, 0x00, 0x00, 0x01}),
       .nextAnswer = CAnswer({0x0A, 0x00, 0xBE, 0xEF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Inject(c.words);
    const auto start = Clock::now();
    client().Send(c.request);
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    // The first receive holds one answer only; the copy is not right behind it either.
    EXPECT_TRUE(client().Read(1, 150).empty());
    if (!c.next.empty()) client().Send(c.next);
    // The late copy comes at least 400 ms after the send. In the cases with a next request, that
    // answer comes only after the copy.
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    EXPECT_GE(Ms(start), 400);
    if (!c.next.empty()) {
      EXPECT_EQ(client().Frame(), c.nextAnswer);
    }
    EXPECT_TRUE(client().Read(1, 20).empty());
  }
}

TEST_F(SimTest, TrailingCanFollowEveryAnswerTheQueryToo) {
  // Without cmd a fault never catches the query: it takes a fault of its own.
  Inject("trailing,len=3,count=every");
  Inject("trailing,len=5,count=every,cmd=query");
  struct Case {
    Bytes request, answer;
    size_t extra;
  };
  const Case cases[] = {
      {Request(kFins, 1, 5, kWriteDm0), FinsAnswer({0x01, 0x02, 0x00, 0x00}), 3},
      {kQuery, QueryAnswer(10, "SYSMAC SLK"), 5},
      {Request(kCmode, 1, 5, kCWriteDm0), CAnswer({0x0B, 0x00}), 3},
      {Request(kFins, 1, 9, {0x07, 0x01}), FinsAnswer({}, 9, 0x02), 3},  // a gateway error too
  };
  // Three rounds show that count=every is not used up.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "round " << round << " " << int(c.request[0]));
      client().Send(c.request);
      const Bytes got = client().Read(c.answer.size() + c.extra, 3000);
      ASSERT_EQ(got.size(), c.answer.size() + c.extra);
      EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.answer.size())), c.answer);
      EXPECT_TRUE(client().Read(1, 20).empty());
    }
  }
  // Both faults are removed, and the query answer is plain again.
  gw->clearFaults();
  client().Send(kQuery);
  EXPECT_EQ(client().Frame(), QueryAnswer(10, "SYSMAC SLK"));
  EXPECT_TRUE(client().Read(1, 20).empty());
}

TEST_F(SimTest, NetworkTypeAnswerShapes) {
  const std::string slk = "SYSMAC LINK SLK";  // 15 bytes
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::vector<std::string> faults;
    Bytes answer;
  };
  // query-nul adds a NUL and counts it (15+1 = 16), and a tail adds more counted bytes (15+1+4 =
  // 20). query-length changes only the length field, so the whole text is still sent. Several
  // faults combine on one answer.
  const Case cases[] = {
      {"as configured", slk, {}, QueryAnswer(15, slk)},
      {"NUL counted", slk, {"query-nul"}, Cat(QueryAnswer(16, slk), {0x00})},
      {"bytes after the NUL",
       slk,
       {"query-nul,tail=2020FF41"},
       Cat(QueryAnswer(20, slk), {0x00, 0x20, 0x20, 0xFF, 0x41})},
      {"length 10", slk, {"query-length,len=10"}, QueryAnswer(10, slk)},
      {"length 0", slk, {"query-length,len=0"}, QueryAnswer(0, slk)},
      {"length 0 and a NUL",
       slk,
       {"query-nul,tail=53", "query-length,len=0"},
       Cat(QueryAnswer(0, slk), {0x00, 0x53})},
      {"no text, a NUL", std::nullopt, {"query-nul"}, {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 1, 0, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gw->setNetworkText(c.text);
    for (const std::string& words : c.faults) Inject(words);
    client().Send(kQuery);
    EXPECT_EQ(client().Read(c.answer.size(), 3000), c.answer);
    EXPECT_TRUE(client().Read(1, 20).empty());
    // Used up: the next answer is as configured.
    client().Send(kQuery);
    EXPECT_EQ(client().Frame(),
              QueryAnswer(static_cast<uint16_t>(c.text.value_or("").size()), c.text.value_or("")));
  }
  // They never touch command answers (Fins() checks the length field).
  Inject("query-length,len=0,count=every");
  Inject("query-nul,count=every");
  EXPECT_EQ(Fins({0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01}),
            (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(SimTest, DelayAndPiecesHoldTheAnswerBack) {
  // Four words: 4 bytes of echo and end code plus 8 data bytes after the 10-byte header.
  const Bytes read = {0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x04};  // 18-byte answer
  const Bytes answer = FinsAnswer({0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    Fault fault;
    long atLeastMs;
  };
  const Case cases[] = {
      {{.kind = FaultKind::kDelay, .delayMs = 150}, 150},
      {{.kind = FaultKind::kPieces, .pieceSize = 5, .pauseMs = 40}, 3L * 40},  // 4 pieces
      {{.kind = FaultKind::kPieces, .pieceSize = 100, .pauseMs = 500}, 0},     // one piece
  };
  for (const Case& c : cases) {
    ctl().injectFault(c.fault);
    const auto start = Clock::now();
    client().Send(Request(kFins, 1, 5, read));
    EXPECT_EQ(client().Frame(), answer);
    EXPECT_GE(Ms(start), c.atLeastMs);
  }
}

TEST_F(SimTest, FaultsCatchOnlyTheirCommandTargetAndCount) {
  const Bytes read = {0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01};
  const Bytes readAnswer = FinsAnswer({0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
  const Bytes status = {0x10};
  // Returns byte 7 of the answer, or 0xEE when no whole header arrived.
  auto nsbOf = [&](uint16_t type, const Bytes& body, Ctl c = kProgram15) {
    client().Send(Request(type, c.network, c.node, body));
    const Bytes f = client().Frame();
    return f.size() >= 10 ? f[7] : 0xEE;
  };
  const Fault nsb = {.kind = FaultKind::kGatewayError, .nsb = 0x30};

  // By command: FINS write only; C-mode 10 only.
  Fault byCommand = nsb;
  // A single fault is used up by the first request it catches, so each filter below is injected
  // fresh.
  byCommand.command = 0x0102;
  gw->injectFault(byCommand);
  EXPECT_EQ(nsbOf(kFins, read), 0);
  EXPECT_EQ(nsbOf(kFins, kWriteDm0), 0x30);
  byCommand.command = 0x10;
  gw->injectFault(byCommand);
  // A two-digit cmd is a C-mode code: FINS 0010 and C-mode 0A pass, and only the C-mode status
  // read is caught.
  EXPECT_EQ(nsbOf(kFins, {0x00, 0x10}), 0);  // FINS code 0010 is not C-mode code 10
  EXPECT_EQ(nsbOf(kCmode, {0x0A, 0, 0, 0, 1}), 0);
  EXPECT_EQ(nsbOf(kCmode, status), 0x30);

  // By controller: the other node is untouched.
  ctl(kRun16).injectFault(nsb);
  EXPECT_EQ(nsbOf(kFins, read), 0);
  EXPECT_EQ(nsbOf(kFins, read, kRun16), 0x30);

  // By count: two, then none; every one until cleared.
  Fault twice = nsb;
  // Two catches, across FINS and C-mode alike, and then the third request is answered.
  twice.remaining = 2;
  gw->injectFault(twice);
  EXPECT_EQ(nsbOf(kFins, read), 0x30);
  EXPECT_EQ(nsbOf(kCmode, status), 0x30);
  EXPECT_EQ(nsbOf(kFins, read), 0);
  Fault always = nsb;
  always.remaining = -1;
  ctl().injectFault(always);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nsbOf(kFins, read), 0x30);
  ctl().clearFaults();
  client().Send(Request(kFins, 1, 5, read));
  EXPECT_EQ(client().Frame(), readAnswer);

  // Unfiltered faults leave the network-type query alone; a query filter catches only it.
  gw->injectFault({.kind = FaultKind::kNoAnswer});
  client().Send(kQuery);
  EXPECT_EQ(client().Frame().size(), 20u);
  gw->clearFaults();
  gw->injectFault(
      {.kind = FaultKind::kNoAnswer, .remaining = -1, .command = anynet_sim::kNetworkQuery});
  // An every-count query filter swallows each query but leaves the FINS read alone.
  for (int i = 0; i < 2; ++i) {
    gw->clearRequests();
    client().Send(kQuery);
    ASSERT_TRUE(gw->waitForRequests(1, milliseconds(2000)));
    EXPECT_TRUE(client().Read(1, 50).empty());
  }
  client().Send(Request(kFins, 1, 5, read));
  EXPECT_EQ(client().Frame(), readAnswer);
}

TEST_F(SimTest, RefuseAndStopListening) {
  gw->injectFault({.kind = FaultKind::kRefuseConnection, .remaining = 2});
  for (int i = 0; i < 2; ++i) {
    Client refused(gw->address(), gw->port());
    // A refused connection still connects, and then closes with no data.
    ASSERT_EQ(refused.error(), 0);
    EXPECT_TRUE(refused.Read(1, 3000).empty());
    EXPECT_TRUE(refused.eof());
  }
  // Refused connections count as accepted.
  EXPECT_EQ(gw->connectionsAccepted(), 2);
  {
    Client ok(gw->address(), gw->port());
    ok.Send(kQuery);
    EXPECT_EQ(ok.Frame().size(), 20u);
    EXPECT_EQ(gw->openConnections(), 1);
  }
  // The server notices the close some time after the client's destructor, so the test waits.
  EXPECT_TRUE(gw->waitForOpenConnections(0, milliseconds(2000)));

  // Until cleared: connects are refused, then the same port listens again.
  gw->injectFault({.kind = FaultKind::kStopListening});
  // While the gateway is not listening, connects fail with ECONNREFUSED until clearFaults; the
  // same port is then served again.
  EXPECT_EQ(Client(gw->address(), gw->port()).error(), ECONNREFUSED);
  gw->clearFaults();
  Client again(gw->address(), gw->port());
  again.Send(kQuery);
  EXPECT_EQ(again.Frame().size(), 20u);

  // For a time: the gateway comes back by itself.
  gw->injectFault({.kind = FaultKind::kStopListening, .delayMs = 100});
  const auto start = Clock::now();
  EXPECT_EQ(Client(gw->address(), gw->port()).error(), ECONNREFUSED);
  int error = ECONNREFUSED;
  // Tries every 20 ms for up to 5 s until a connect succeeds.
  while (error != 0 && Ms(start) < 5000) {
    ::poll(nullptr, 0, 20);  // the timer runs in the simulator thread
    error = Client(gw->address(), gw->port()).error();
  }
  EXPECT_EQ(error, 0);
  // Listening must not come back before the 100 ms.
  EXPECT_GE(Ms(start), 100);
}

TEST_F(SimTest, StopListeningRefusesForItsWholeTime) {
  struct Case {
    const char* words;
    long forMs;  // 0: until cleared
  };
  const Case cases[] = {{"stop-listening", 0}, {"stop-listening,ms=700", 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Client open(gw->address(), gw->port());
    open.Send(kQuery);  // answered: accepted, not waiting in the backlog that a stop drops
    ASSERT_EQ(open.Frame(), QueryAnswer(10, "SYSMAC SLK"));
    const auto start = Clock::now();
    Inject(c.words);
    // Past the simulator's longest idle wait (1 s) when it lasts until cleared.
    const long probeFor = c.forMs > 0 ? c.forMs - 150 : 1500;
    int probes = 0;
    while (Ms(start) < probeFor) {
      const int error = Client(gw->address(), gw->port()).error();
      // Checked again after the connect, so an attempt that ends past the window is not required
      // to be refused.
      if (Ms(start) < probeFor) {
        EXPECT_EQ(error, ECONNREFUSED) << Ms(start) << " ms";
        ++probes;
      }
      // A connection from before goes on being served.
      open.Send(kQuery);
      EXPECT_EQ(open.Frame(), QueryAnswer(10, "SYSMAC SLK"));
      ::poll(nullptr, 0, 100);
    }
    // At least three probes must have fallen inside the window.
    EXPECT_GE(probes, 3);
    if (c.forMs == 0) gw->clearFaults();
    int error = ECONNREFUSED;
    // Waits up to 5 s past the end for connects to succeed again.
    while (error != 0 && Ms(start) < c.forMs + 5000) {
      error = Client(gw->address(), gw->port()).error();
      if (error != 0) ::poll(nullptr, 0, 20);
    }
    EXPECT_EQ(error, 0);
    EXPECT_GE(Ms(start), c.forMs);
  }
}

TEST_F(SimTest, FaultArgumentsAreChecked) {
  // A count of 0 is refused. Refusing a connection is a gateway fault and takes no cmd. Pieces of
  // size 0 are refused.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kDelay, .remaining = 0}), std::invalid_argument);
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kRefuseConnection}), std::invalid_argument);
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kPieces, .pieceSize = 0}),
               std::invalid_argument);
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kRefuseConnection, .command = 0x0101}),
               std::invalid_argument);
  // The network-type answer shapes: the gateway's own answer, to the query only.
  EXPECT_THROW(ctl().injectFault({.kind = FaultKind::kQueryNul}), std::invalid_argument);
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryNul, .command = 0x0101}),
               std::invalid_argument);
  // A tail of 256 bytes is too long, and a length above 0xFFFF does not fit the length field.
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryNul, .tail = Bytes(256, 0x20)}),
               std::invalid_argument);
  EXPECT_THROW(gw->injectFault({.kind = FaultKind::kQueryLength, .length = 0x10000}),
               std::invalid_argument);
}

// ---- malformed input

TEST_F(SimTest, MalformedFramesCloseOnlyTheirConnection) {
  const Bytes bad[] = {
      {0x07, 0x00, 1, 5, 0, 0, 25, 0, 0, 0},        // unknown frame type
      {0x00, 0x00, 1, 5, 0, 0, 25, 0, 0x03, 0x08},  // body of 2051 bytes
      {0x01, 0x00, 1, 5, 0, 0, 25, 0, 0xFF, 0xFF},
  };
  Client other(gw->address(), gw->port());
  for (const Bytes& b : bad) {
    Client c(gw->address(), gw->port());
    c.Send(b);
    Bytes expect = b;
    // The answer to a refused frame keeps the header, sets byte 7 to 0x10 and the length to 0, and
    // then the connection closes.
    expect[7] = 0x10;
    expect[8] = expect[9] = 0;
    EXPECT_EQ(c.Frame(), expect);
    EXPECT_TRUE(c.Read(1, 3000).empty());
    EXPECT_TRUE(c.eof());
  }
  // The connection opened first is still served.
  other.Send(kQuery);
  EXPECT_EQ(other.Frame().size(), 20u);

  // Noise from many clients, some hanging up mid-frame, must not bring the gateway down.
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    Client noisy(gw->address(), gw->port());
    // i*37 % 300 is taken first, so lengths run from 2 to 301 bytes.
    Bytes noise(static_cast<size_t>(2 + i * 37 % 300));
    for (uint8_t& b : noise) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    // Every third client starts with FINS type 00, and the second byte is always 0, so many
    // headers announce bodies that never arrive before the client goes out of scope and hangs up.
    noise[0] = static_cast<uint8_t>(i % 3 == 0 ? 0x00 : noise[0]);
    noise[1] = 0;
    noisy.Send(noise);
  }
  other.Send(Request(kFins, 1, 5, {0x07, 0x01}));
  // A FINS clock read is still answered: 10 header bytes, 4 of echo and end code, 7 clock bytes.
  EXPECT_EQ(other.Frame().size(), 21u);
}

TEST_F(SimTest, RecordsRequestsAndConnections) {
  // The query and a request to 4:4, a controller the gateway does not have, are recorded too.
  const Bytes frames[] = {kQuery, Request(kFins, 1, 5, {0x06, 0x01}),
                          Request(kCmode, 4, 4, {0x10})};
  for (const Bytes& f : frames) {
    client().Send(f);
    client().Frame();
  }
  EXPECT_EQ(gw->requests(), std::vector<Bytes>(std::begin(frames), std::end(frames)));
  EXPECT_EQ(gw->openConnections(), 1);
  client_.reset();
  EXPECT_TRUE(gw->waitForOpenConnections(0, milliseconds(2000)));
  // The count of accepted connections stays at 1 after the close; clearRequests empties only the
  // record of requests.
  EXPECT_EQ(gw->connectionsAccepted(), 1);
  gw->clearRequests();
  EXPECT_TRUE(gw->requests().empty());
}

// ---- API of the controller

TEST_F(SimTest, ControllerApiChecksItsArguments) {
  // 0x85 is not an area, and 0x8000 is one past the last DM word.
  EXPECT_THROW(ctl().readWord(0x85, 0), std::out_of_range);
  EXPECT_THROW(ctl().readWord(0x82, 0x8000), std::out_of_range);
  EXPECT_THROW(ctl().writeByte(0x03, 0x0800, 1), std::out_of_range);
  EXPECT_THROW(gw->controller(1, 99), std::out_of_range);
  // 1:5 already exists. Only node 7 is added at the end, after the clock-word check refused it.
  EXPECT_THROW(gw->addController({.network = 1, .node = 5}), std::invalid_argument);
  EXPECT_THROW(gw->addController({.network = 1, .node = 7, .clockArWord = 510}),
               std::invalid_argument);
  std::tm bad{};
  bad.tm_year = 124;
  bad.tm_mon = 1;
  bad.tm_mday = 30;
  // tm_mon 1 with tm_mday 30 asks for February 30.
  EXPECT_THROW(ctl().setClock(bad), std::invalid_argument);

  ctl().writeByte(0x03, 5, 0xAB);
  EXPECT_EQ(ctl().readByte(0x03, 5), 0xAB);
  // Area 0x01 is byte-wide, so only the low byte of the word is stored.
  ctl().writeWord(0x01, 5, 0x1234);  // byte-wide: only the low byte stays
  EXPECT_EQ(ctl().readWord(0x01, 5), 0x34);
  Controller& added = gw->addController({.network = 1, .node = 7});
  EXPECT_EQ(&gw->controller(1, 7), &added);
}

// ---- log

TEST(Simulator, LogsOneDecodedLinePerFrame) {
  std::mutex mu;
  std::vector<std::string> lines;
  // The sink may run on the simulator's thread while the test reads lines, so each push happens
  // under the mutex.
  anynet_sim::Simulator sim([&](const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  });
  Gateway& gw = sim.addGateway({.address = "127.0.0.2", .port = 0, .controllers = {{1, 5}}});
  // Filtered to code 0x0A, the delay catches only the C-mode read, and that line names the fault.
  gw.injectFault({.kind = FaultKind::kDelay, .command = 0x0A, .delayMs = 1});
  Client c(gw.address(), gw.port());
  c.Send(Request(kFins, 1, 5, {0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x02}));
  // Waiting for each answer keeps the requests, and their log lines, in order.
  c.Frame();
  c.Send(Request(kCmode, 1, 5, {0x0A, 0x00, 0x64, 0x00, 0x02}));
  c.Frame();
  c.Send(Request(kFins, 1, 9, {0x04, 0x01, 0x00, 0x00, 0x04}));
  c.Frame();
  sim.stop();  // every line is out once the thread has stopped
  const std::string prefix = "127.0.0.2:" + std::to_string(gw.port()) + " #1 ";
  const std::vector<std::string> expect = {
      prefix + "connection from 127.0.0.1",
      prefix + "FINS 1:5 0101 read DM(82) addr 100 count 2 -> end 00 00",
      prefix + "C-mode 1:5 0A read DM addr 100 count 2 -> end 00 [fault delay 1ms]",
      prefix + "FINS 1:9 0401 run mode 04 -> NSB 02 (no such node)",
  };
  // Each line is compared only up to the expected text, and more lines may follow.
  ASSERT_GE(lines.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, expect[i].size()), expect[i]);
  }
}

// ---- plant description

TEST(Plant, ParsesTheConfigFormat) {
  // network=SNT becomes "SYSMAC SNT", a "text:" value is used as it stands, and a gateway without
  // port= gets 1023.
  const anynet_sim::Plant plant = anynet_sim::ParsePlant(R"(
# two gateways
gateway 127.0.0.2 port=0 network=SNT
controller 1:5 clock=20 mode=run
controller 1:6, echo-bit7   # commas work as blanks
fault delay ms=010 cmd=0101 count=3 at=1:5
fault no-answer cmd=query count=every
gateway 127.0.0.3 network="text:MY NET"
fault fins-end main=0x81 sub=02 relay=1234 cmd=0A
fault refuse count=2
)");
  ASSERT_EQ(plant.gateways.size(), 2u);
  const auto& a = plant.gateways[0];
  EXPECT_EQ(a.config.address, "127.0.0.2");
  EXPECT_EQ(a.config.port, 0);
  EXPECT_EQ(a.config.networkText, "SYSMAC SNT");
  ASSERT_EQ(a.config.controllers.size(), 2u);
  EXPECT_EQ(a.config.controllers[0].clockArWord, 20);
  EXPECT_EQ(a.config.controllers[0].mode, Mode::kRun);
  EXPECT_TRUE(a.config.controllers[1].cmodeEchoBit7);
  ASSERT_EQ(a.faults.size(), 2u);
  EXPECT_EQ(a.faults[0].fault.kind, FaultKind::kDelay);
  // The leading zero does not make the number octal.
  EXPECT_EQ(a.faults[0].fault.delayMs, 10u);  // decimal, not octal
  EXPECT_EQ(a.faults[0].fault.command, 0x0101);
  EXPECT_EQ(a.faults[0].fault.remaining, 3);
  // at=1:5 sends the fault to that controller.
  EXPECT_EQ(a.faults[0].controller, (std::pair<uint8_t, uint8_t>{1, 5}));
  EXPECT_EQ(a.faults[1].fault.command, anynet_sim::kNetworkQuery);
  // count=every is stored as -1.
  EXPECT_EQ(a.faults[1].fault.remaining, -1);
  const auto& b = plant.gateways[1];
  EXPECT_EQ(b.config.networkText, "MY NET");
  EXPECT_EQ(b.config.port, 1023);
  const Fault& relay = b.faults[0].fault;
  EXPECT_EQ(relay.finsMain, 0x81);
  EXPECT_EQ(relay.finsSub, 0x02);
  // relay=1234 is split into two bytes, 0x12 then 0x34.
  EXPECT_EQ(relay.relay1, 0x12);
  EXPECT_EQ(relay.relay2, 0x34);
  EXPECT_EQ(relay.command, 0x0A);  // two digits: a C-mode code
  EXPECT_EQ(b.faults[1].fault.kind, FaultKind::kRefuseConnection);
  EXPECT_EQ(b.faults[1].fault.remaining, 2);
  EXPECT_NO_THROW(anynet_sim::CheckPlant(plant));
}

TEST(Plant, RejectsWhatItDoesNotKnow) {
  const char* bad[] = {
      "controller 1:5",  // before any gateway
      "gateway 127.0.0.2 prot=1023",
      "gateway 127.0.0.2 network=SLX",
      "gateway 127.0.0.2 port=70000",
      "gateway 127.0.0.2\ncontroller 1-5",
      "gateway 127.0.0.2\ncontroller 1:256",
      "gateway 127.0.0.2\ncontroller 1:5 mode=running",
      "gateway 127.0.0.2\ncontroller 1:5 clock=510",
      "gateway 127.0.0.2\nfault dealy ms=5",
      "gateway 127.0.0.2\nfault delay",
      "gateway 127.0.0.2\nfault delay ms=5x",
      "gateway 127.0.0.2\nfault delay ms=-5",
      "gateway 127.0.0.2\nfault delay ms=5 size=3",
      "gateway 127.0.0.2\nfault delay ms=5 ms=6",
      "gateway 127.0.0.2\nfault nsb code=1G",
      "gateway 127.0.0.2\nfault nsb count=0",
      "gateway 127.0.0.2\nfault nsb cmd=00FF",
      "gateway 127.0.0.2\nfault nsb cmd=12345",
      "gateway 127.0.0.2\nfault refuse cmd=0101",
      "gateway 127.0.0.2\nfault stop-listening count=2",
      "gateway 127.0.0.2\nfault truncate",
      "gateway 127.0.0.2\nfault duplicate ms=-1",
      "gateway 127.0.0.2\nfault query-length",
      "gateway 127.0.0.2\nfault query-nul cmd=query",
      "gateway 127.0.0.2\ncontroller 1:5\nfault query-nul at=1:5",
      "gateway 127.0.0.2\nfault query-nul tail=202",
      "gateway 127.0.0.2\nfault query-nul tail=2G",
      "gateway 127.0.0.2\nfaults close",
      "gateway 127.0.0.2 network=\"text:open",
  };
  // Each text must make ParsePlant throw ConfigError, whether from an unknown word, a bad value, a
  // duplicate key, or a key that does not belong to that fault.
  for (const char* text : bad) {
    EXPECT_THROW(anynet_sim::ParsePlant(text), anynet_sim::ConfigError) << text;
  }
  try {
    // The error names the line where the bad fault is, counting the blank one.
    anynet_sim::ParsePlant("gateway 127.0.0.2\n\nfault dealy ms=5");
    ADD_FAILURE();
  } catch (const anynet_sim::ConfigError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 7), "line 3:");
  }
  // These parse but are inconsistent: an empty plant, the same controller twice, and a fault at a
  // missing controller.
  const char* inconsistent[] = {
      "",
      "gateway 127.0.0.2\ncontroller 1:5\ncontroller 1:5",
      "gateway 127.0.0.2\ncontroller 1:5\nfault close at=1:6",
  };
  for (const char* text : inconsistent) {
    EXPECT_THROW(anynet_sim::CheckPlant(anynet_sim::ParsePlant(text)), anynet_sim::ConfigError)
        << text;
  }
}

TEST(Plant, TheExampleFileStartsAndServes) {
  std::ifstream in(ANYNET_SIM_EXAMPLE);
  ASSERT_TRUE(in) << ANYNET_SIM_EXAMPLE;
  std::stringstream text;
  text << in.rdbuf();
  anynet_sim::Plant plant = anynet_sim::ParsePlant(text.str());
  // Ports are set to 0 so that each gateway binds a free one.
  for (auto& g : plant.gateways) g.config.port = 0;  // 1023 may be taken by other tests
  anynet_sim::Simulator sim;
  const std::vector<Gateway*> gws = anynet_sim::ApplyPlant(sim, plant);
  ASSERT_EQ(gws.size(), plant.gateways.size());
  for (Gateway* g : gws) {
    // The example refuses some first connections on purpose; a second one must be served.
    Bytes answer;
    // A second connection is tried only if the first brought no answer.
    for (int attempt = 0; attempt < 2 && answer.empty(); ++attempt) {
      Client c(g->address(), g->port());
      c.Send(kQuery);
      answer = c.Frame();
    }
    // Any answer has at least the 10-byte header.
    EXPECT_GE(answer.size(), 10u) << g->address();
  }
}

}  // namespace
