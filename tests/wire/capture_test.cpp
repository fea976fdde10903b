// The simulator's capture file, read back by a pcap reader written here independently of the
// writer: file and record headers, IPv4 and TCP checksums, sequence and acknowledgement
// numbers, and the bytes of each direction against what a plain socket client sent and
// received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "anynet_sim/sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// These are the bits of byte 13 of a TCP header, the flags byte that ReadCapture copies into
// Segment::flags.
constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kPsh = 0x08;
constexpr uint8_t kAck = 0x10;

// Reads a big-endian value; Be32 builds one from two Be16 halves, as the IPv4 and TCP headers
// store them.
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2);
}
// The pcap headers are read little-endian, which is how the magic number compares as 0xA1B2C3D4.
// The top byte is cast before shifting so the shift is done on an unsigned value.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Ones' complement sum; a header whose checksum is right sums to 0xFFFF.
uint16_t OnesSum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  // Bytes are paired as big-endian words, and an odd last byte is padded with a zero low byte.
  // Carries are folded back until the sum fits 16 bits: 0xFFFF + 0x0001 = 0x10000 folds to 0x0001.
  for (size_t i = 0; i + 1 < n; i += 2) sum += Be16(p + i);
  if (n % 2) sum += static_cast<uint32_t>(p[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// The addresses are in host order (Be32 of the header bytes), so they compare directly with
// Endpoint values.
struct Segment {
  uint32_t src = 0;
  uint32_t dst = 0;
  uint16_t srcPort = 0;
  uint16_t dstPort = 0;
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint8_t flags = 0;
  Bytes payload;
};

// Every record of the file as a TCP segment; a record that is not a well-formed
// Ethernet/IPv4/TCP frame with right lengths and checksums fails the test.
std::vector<Segment> ReadCapture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Segment> out;
  if (file.size() < 24) {
    ADD_FAILURE() << "no pcap file header in " << path;
    return out;
  }
  EXPECT_EQ(Le32(&file[0]), 0xA1B2C3D4u);    // microsecond time stamps
  EXPECT_EQ(Le32(&file[4]), 2u | 4u << 16);  // version 2.4
  EXPECT_EQ(Le32(&file[8]), 0u);             // UTC
  EXPECT_GE(Le32(&file[16]), 65535u + 14);   // snap length: whole frames
  EXPECT_EQ(Le32(&file[20]), 1u);            // Ethernet
  // Records follow the 24-byte file header. Each has a 16-byte header: seconds, microseconds,
  // captured length and original length.
  size_t at = 24;
  uint64_t lastMicros = 0;
  while (at < file.size()) {
    if (file.size() - at < 16) {
      ADD_FAILURE() << "record header cut at " << at;
      break;
    }
    const uint8_t* r = &file[at];
    const uint64_t micros = uint64_t{Le32(r)} * 1000000 + Le32(r + 4);
    EXPECT_LT(Le32(r + 4), 1000000u);
    EXPECT_GE(micros, lastMicros) << "time goes back at " << at;
    lastMicros = micros;
    const uint32_t length = Le32(r + 8);
    EXPECT_EQ(Le32(r + 12), length) << "frames are never cut";
    at += 16;
    // A frame must hold at least 14 Ethernet, 20 IPv4 and 20 TCP bytes. Options are not allowed,
    // because both header-length fields are checked as 5 words.
    if (file.size() - at < length || length < 14 + 20 + 20) {
      ADD_FAILURE() << "record of " << length << " bytes at " << at;
      break;
    }
    const uint8_t* eth = &file[at];
    // The offset moves past the frame before the field checks, so an EXPECT failure in one record
    // does not stop the walk through the rest.
    at += length;
    EXPECT_EQ(Be16(eth + 12), 0x0800);
    const uint8_t* ip = eth + 14;
    EXPECT_EQ(ip[0], 0x45);
    // The IPv4 total length counts the IP header and everything after it, but not the 14 Ethernet
    // bytes.
    EXPECT_EQ(Be16(ip + 2), length - 14);
    EXPECT_EQ(ip[9], 6);
    EXPECT_EQ(OnesSum(ip, 20), 0xFFFF) << "IPv4 header checksum";
    const uint8_t* tcp = ip + 20;
    const size_t tcpLength = length - 14 - 20;
    EXPECT_EQ(tcp[12] >> 4, 5);
    // The TCP checksum also covers a pseudo header: the source and destination addresses (8 bytes
    // from offset 12), protocol 6 and the TCP length, all summed in before the segment itself.
    uint32_t pseudo = OnesSum(ip + 12, 8);
    pseudo += 6 + static_cast<uint32_t>(tcpLength);
    EXPECT_EQ(OnesSum(tcp, tcpLength, pseudo), 0xFFFF) << "TCP checksum";
    Segment s;
    s.src = Be32(ip + 12);
    s.dst = Be32(ip + 16);
    s.srcPort = Be16(tcp);
    s.dstPort = Be16(tcp + 2);
    s.seq = Be32(tcp + 4);
    s.ack = Be32(tcp + 8);
    s.flags = tcp[13];
    s.payload.assign(tcp + 20, tcp + tcpLength);
    out.push_back(std::move(s));
  }
  return out;
}

struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// One connection as the capture shows it, checked segment by segment.
struct Stream {
  // Each direction's payloads are joined in capture order, so they compare directly with
  // everything the Client sent or received.
  Bytes toServer;
  Bytes toClient;
  std::vector<size_t> serverPieces;  // payload size of each segment from the gateway
  std::vector<uint8_t> flags;        // of every segment, in order
};

// Keeps the segments of one 4-tuple in both directions, then walks them in capture order and
// checks each sequence and acknowledgement number against running counters.
Stream FollowStream(const std::vector<Segment>& all, Endpoint client, Endpoint server) {
  Stream st;
  std::vector<const Segment*> mine;
  for (const Segment& s : all) {
    const bool fromClient = s.src == client.address && s.srcPort == client.port &&
                            s.dst == server.address && s.dstPort == server.port;
    const bool fromServer = s.src == server.address && s.srcPort == server.port &&
                            s.dst == client.address && s.dstPort == client.port;
    if (fromClient || fromServer) mine.push_back(&s);
  }
  // Fewer than three segments cannot even hold SYN, SYN-ACK and the client's ACK.
  if (mine.size() < 3) {
    ADD_FAILURE() << "no handshake for the connection";
    return st;
  }
  // The handshake gives each side its first sequence number.
  EXPECT_EQ(mine[0]->flags, kSyn);
  EXPECT_EQ(mine[0]->srcPort, client.port);
  EXPECT_EQ(mine[1]->flags, kSyn | kAck);
  EXPECT_EQ(mine[1]->ack, mine[0]->seq + 1);
  // Both counters start at the initial sequence numbers. The handshake segments then pass through
  // the same loop and advance the counters like any other segment.
  uint32_t clientNext = mine[0]->seq;
  uint32_t serverNext = mine[1]->seq;
  for (const Segment* s : mine) {
    const bool fromClient = s->srcPort == client.port;
    uint32_t& next = fromClient ? clientNext : serverNext;
    const uint32_t otherNext = fromClient ? serverNext : clientNext;
    EXPECT_EQ(s->seq, next) << "segment " << st.flags.size();
    // The ack field is checked only when ACK is set; the client's first SYN carries none.
    if (s->flags & kAck) {
      EXPECT_EQ(s->ack, otherNext) << "segment " << st.flags.size();
    }
    if (!s->payload.empty()) {
      // Every segment that carries data must be PSH|ACK and nothing else.
      EXPECT_EQ(s->flags, kPsh | kAck);
      Bytes& to = fromClient ? st.toServer : st.toClient;
      to.insert(to.end(), s->payload.begin(), s->payload.end());
      if (!fromClient) st.serverPieces.push_back(s->payload.size());
    }
    // SYN and FIN each use one sequence number and payload one per byte. A SYN at 1000 makes next
    // 1001, and 10 payload bytes then make it 1011.
    next += static_cast<uint32_t>(s->payload.size()) + ((s->flags & (kSyn | kFin)) ? 1 : 0);
    st.flags.push_back(s->flags);
  }
  return st;
}

const Bytes kQuery = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0x00};
const Bytes kFinsRead = {0x00, 0x00, 1,    5,    0,    0,    25,   0,   8, 0,  // header
                         0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x02};
const Bytes kFinsClockRead = {0x00, 0x00, 1, 5, 0, 0, 25, 0, 2, 0, 0x07, 0x01};
const Bytes kCModeRead = {0x01, 0x00, 1, 5, 0, 0, 25, 0, 5, 0, 0x0A, 0x00, 0x64, 0x00, 0x01};

class Client {
 public:
  // TCP_NODELAY makes each Send leave at once instead of waiting to merge with later data, which
  // the split C-mode request depends on.
  Client(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    // Stored in host order to match the Segment fields when FollowStream picks out this
    // connection.
    self_ = {ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Endpoint self() const { return self_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void Send(const Bytes& b) {
    // With MSG_NOSIGNAL, a peer that has closed gives an error from send instead of a SIGPIPE that
    // would end the test process.
    ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    sent.insert(sent.end(), b.begin(), b.end());
  }

  // One whole answer frame, framed by its own length field.
  Bytes Frame() {
    Bytes f = Read(10);
    if (f.size() == 10) {
      // The body length is bytes 8 and 9 of the header, little-endian. A 20-byte answer has 10
      // there: 10 header bytes plus 10 of body.
      const Bytes body = Read(static_cast<size_t>(f[8] | f[9] << 8));
      f.insert(f.end(), body.begin(), body.end());
    }
    received.insert(received.end(), f.begin(), f.end());
    return f;
  }

  // Until the peer closes, within a second; true when it did.
  bool WaitForClose() {
    pollfd p{fd_, POLLIN, 0};
    uint8_t b;
    // It returns false on timeout and also when data arrives instead of the close, since recv then
    // returns 1.
    return ::poll(&p, 1, 1000) == 1 && ::recv(fd_, &b, 1, 0) == 0;
  }

  Bytes sent;
  Bytes received;

 private:
  Bytes Read(size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      // It waits up to three seconds for each chunk and stops on a timeout, a close or an error,
      // so the result can come back short.
      if (::poll(&p, 1, 3000) != 1) break;
      uint8_t buf[4096];
      // It never asks for more than is still missing, so the next frame's bytes stay in the socket
      // for the next call.
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    EXPECT_EQ(out.size(), n) << "answer cut short";
    return out;
  }

  int fd_ = -1;
  Endpoint self_;
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/capture_test_XXXXXX";
    // mkstemp creates a unique empty file; only its name is kept, and startCapture is given that
    // path.
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path = name;
  }
  void TearDown() override { std::remove(path.c_str()); }

  // The one controller, network 1 node 5, is the one the tests reach through controller(1, 5).
  // Clients connect to gw.port() rather than the configured 0.
  anynet_sim::Gateway& AddGateway(const std::string& address) {
    anynet_sim::GatewayConfig cfg;
    cfg.address = address;
    cfg.port = 0;
    cfg.controllers = {{.network = 1, .node = 5}};
    return sim.addGateway(cfg);
  }
  static Endpoint Server(const anynet_sim::Gateway& g) {
    in_addr a{};
    inet_pton(AF_INET, g.address().c_str(), &a);
    return {ntohl(a.s_addr), g.port()};
  }

  std::string path;
  anynet_sim::Simulator sim;
};

TEST_F(CaptureTest, AConnectionAsTheClientSawIt) {
  anynet_sim::Gateway& gw = AddGateway("127.0.17.1");
  sim.startCapture(path);
  gw.controller(1, 5).injectFault(
      {.kind = anynet_sim::FaultKind::kPieces, .command = 0x0701, .pieceSize = 4, .pauseMs = 1});
  Client c(gw.address(), gw.port());
  Bytes two = kQuery;  // two frames in one send
  two.insert(two.end(), kFinsRead.begin(), kFinsRead.end());
  c.Send(two);
  EXPECT_EQ(c.Frame().size(), 20u);  // "SYSMAC SLK"
  EXPECT_EQ(c.Frame().size(), 18u);
  c.Send(Bytes(kCModeRead.begin(), kCModeRead.begin() + 7));
  // The test waits for the gateway to take the first two requests before the second part goes out,
  // so the split frame reaches it in two separate sends.
  ASSERT_TRUE(gw.waitForRequests(2, milliseconds(2000)));
  c.Send(Bytes(kCModeRead.begin() + 7, kCModeRead.end()));
  EXPECT_EQ(c.Frame().size(), 14u);
  c.Send(kFinsClockRead);
  EXPECT_EQ(c.Frame().size(), 21u);
  c.Close();
  ASSERT_TRUE(gw.waitForOpenConnections(0, milliseconds(2000)));
  sim.stop();

  const std::vector<Segment> all = ReadCapture(path);
  const Stream st = FollowStream(all, c.self(), Server(gw));
  EXPECT_EQ(st.toServer, c.sent);
  EXPECT_EQ(st.toClient, c.received);
  // The pieces fault's answer of 21 bytes left in pieces of 4.
  ASSERT_GE(st.serverPieces.size(), 6u);
  // The 21 bytes split into five full pieces of 4 and one of 1, so the last six pieces from the
  // gateway are 4,4,4,4,4,1.
  EXPECT_EQ(std::vector<size_t>(st.serverPieces.end() - 6, st.serverPieces.end()),
            (std::vector<size_t>{4, 4, 4, 4, 4, 1}));
  // The client closed first; the gateway closed its side after it.
  ASSERT_GE(st.flags.size(), 7u);
  // The closing exchange: the client's FIN|ACK, the gateway's ACK, the gateway's FIN|ACK, then the
  // client's ACK.
  EXPECT_EQ(std::vector<uint8_t>(st.flags.end() - 4, st.flags.end()),
            (std::vector<uint8_t>{kFin | kAck, kAck, kFin | kAck, kAck}));
  // Every segment in the file must belong to this one connection.
  EXPECT_EQ(all.size(), st.flags.size()) << "segments of no connection";
}

TEST_F(CaptureTest, OnlyConnectionsAcceptedAfterTheStartOnEveryGateway) {
  anynet_sim::Gateway& first = AddGateway("127.0.17.2");
  Client before(first.address(), first.port());
  before.Send(kQuery);
  before.Frame();
  // The capture starts after the connection called before is already open.
  sim.startCapture(path);
  before.Send(kQuery);  // an open connection stays out of the capture
  before.Frame();
  anynet_sim::Gateway& second = AddGateway("127.0.17.3");  // added after the start
  Client a(first.address(), first.port());
  Client b(second.address(), second.port());
  a.Send(kFinsRead);
  b.Send(kFinsRead);
  a.Frame();
  b.Frame();
  sim.stop();  // closes the gateways' sides

  const std::vector<Segment> all = ReadCapture(path);
  const Stream sa = FollowStream(all, a.self(), Server(first));
  const Stream sb = FollowStream(all, b.self(), Server(second));
  EXPECT_EQ(sa.toServer, a.sent);
  EXPECT_EQ(sa.toClient, a.received);
  EXPECT_EQ(sb.toServer, b.sent);
  EXPECT_EQ(sb.toClient, b.received);
  ASSERT_FALSE(sa.flags.empty());
  // end()[-2] is the second-to-last segment; the last one is the client's ACK of that FIN.
  EXPECT_EQ(sa.flags.end()[-2], kFin | kAck);  // the gateway's close at stop()
  EXPECT_EQ(all.size(), sa.flags.size() + sb.flags.size()) << "the early connection is in";
}

TEST_F(CaptureTest, RefusedConnectionIsAHandshakeAndAClose) {
  anynet_sim::Gateway& gw = AddGateway("127.0.17.4");
  gw.injectFault({.kind = anynet_sim::FaultKind::kRefuseConnection});
  sim.startCapture(path);
  Client c(gw.address(), gw.port());
  EXPECT_TRUE(c.WaitForClose());
  sim.stop();
  const Stream st = FollowStream(ReadCapture(path), c.self(), Server(gw));
  // The handshake completes, then the gateway closes at once and the client's ACK of that FIN ends
  // the stream.
  EXPECT_EQ(st.flags, (std::vector<uint8_t>{kSyn, kSyn | kAck, kAck, kFin | kAck, kAck}));
}

TEST_F(CaptureTest, StartIsRefused) {
  // A path that cannot be written gives runtime_error, while a second start or a start on a
  // stopped simulator gives logic_error.
  EXPECT_THROW(sim.startCapture("/nonexistent-folder/x.pcap"), std::runtime_error);
  sim.startCapture(path);
  EXPECT_THROW(sim.startCapture(path), std::logic_error);
  anynet_sim::Simulator stopped;
  stopped.stop();
  EXPECT_THROW(stopped.startCapture(path), std::logic_error);
}

}  // namespace
