/*
 * Writes a pcap capture that rebuilds each connection as made-up Ethernet, IPv4 and TCP packets,
 * from what the simulator sees at socket level. The constructor writes the file header. open()
 * records a three-way handshake and returns a TcpStream whose sequence counters data(), close()
 * and reset() then advance. Each of those emits packets through segment(), which builds one record
 * with both checksums and flushes it. The mutex guards the stream counter, the IP identification
 * counter and the file writes; a TcpStream is only touched by its caller.
 */
#include "capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bytes.h"

namespace anynet_sim::detail {

namespace {

// clang-format off
// pcap file format (little-endian, microsecond time stamps).
constexpr uint32_t kPcapMagic        = 0xA1B2C3D4;
constexpr uint16_t kPcapMajor        = 2;
constexpr uint16_t kPcapMinor        = 4;
// Above the largest record written here: 14 Ethernet bytes plus a 65535-byte IPv4 packet.
constexpr uint32_t kPcapSnapLength   = 262144;
constexpr uint32_t kLinkTypeEthernet = 1;
constexpr size_t   kPcapFileHeader   = 24;
constexpr size_t   kPcapRecordHeader = 16;

constexpr size_t   kEthernetHeader   = 14;
constexpr uint16_t kEtherTypeIpv4    = 0x0800;
constexpr size_t   kIpv4Header       = 20;
constexpr uint8_t  kIpv4VersionIhl   = 0x45;
constexpr uint16_t kIpv4DontFragment = 0x4000;
constexpr uint8_t  kIpv4Ttl          = 64;
constexpr uint8_t  kIpProtocolTcp    = 6;
constexpr size_t   kTcpHeader        = 20;
constexpr uint8_t  kTcpDataOffset    = 5 << 4;  // 20 bytes, no options
constexpr uint16_t kTcpWindow        = 65535;
// The IPv4 total length is 16 bits, so one segment carries at most 65535 - 40 = 65495 data bytes.
constexpr size_t   kMaxSegmentData   = 65535 - kIpv4Header - kTcpHeader;

constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kRst = 0x04;
constexpr uint8_t kPsh = 0x08;
constexpr uint8_t kAck = 0x10;
// clang-format on

// The Internet checksum's running sum over 16-bit big-endian words.
uint32_t SumWords(std::span<const uint8_t> bytes, uint32_t sum = 0) {
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += Get16be(&bytes[i]);
  // An odd last byte counts as a word with a zero low byte: {0x12, 0x34, 0x56} adds 0x1234 and
  // 0x5600.
  if (i < bytes.size()) sum += static_cast<uint32_t>(bytes[i]) << 8;
  return sum;
}

uint16_t FoldChecksum(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace

Capture::Capture(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) {
    throw std::runtime_error("cannot create capture file " + path + ": " + std::strerror(errno));
  }
  uint8_t header[kPcapFileHeader] = {};
  Put32le(&header[0], kPcapMagic);
  Put16le(&header[4], kPcapMajor);
  Put16le(&header[6], kPcapMinor);
  // 8-15: time zone and accuracy, both 0
  Put32le(&header[16], kPcapSnapLength);
  Put32le(&header[20], kLinkTypeEthernet);
  std::fwrite(header, 1, sizeof header, file_.get());
  std::fflush(file_.get());
}

TcpStream Capture::open(Endpoint client, Endpoint server) {
  TcpStream s;
  s.client = client;
  s.server = server;
  {
    std::lock_guard lock(mu_);
    ++streams_;
    // Any initial sequence numbers do; distinct ones keep streams apart at a glance.
    s.clientNext = streams_ * 0x01000000u;
    s.serverNext = 0x80000000u + streams_ * 0x00100000u;
  }
  // SYN and SYN/ACK each use up one sequence number, so after the handshake both counters point at
  // the first data byte.
  segment(s, Side::kClient, kSyn, s.clientNext, 0, {});
  ++s.clientNext;
  segment(s, Side::kServer, kSyn | kAck, s.serverNext, s.clientNext, {});
  ++s.serverNext;
  segment(s, Side::kClient, kAck, s.clientNext, s.serverNext, {});
  return s;
}

void Capture::data(TcpStream& s, Side from, std::span<const uint8_t> bytes) {
  if (s.reset) return;
  // The sender's counter advances by each piece sent; the ack is the peer's next number,
  // acknowledging everything the peer has sent so far.
  uint32_t& seq = from == Side::kClient ? s.clientNext : s.serverNext;
  const uint32_t ack = from == Side::kClient ? s.serverNext : s.clientNext;
  while (!bytes.empty()) {
    // 100000 bytes become segments of 65495 and 34505 bytes.
    const size_t n = std::min(bytes.size(), kMaxSegmentData);
    segment(s, from, kPsh | kAck, seq, ack, bytes.first(n));
    seq += static_cast<uint32_t>(n);
    bytes = bytes.subspan(n);
  }
}

void Capture::close(TcpStream& s, Side by) {
  bool& fin = by == Side::kClient ? s.clientFin : s.serverFin;
  // A second close by the same side, or any close after a reset, records nothing.
  if (s.reset || fin) return;
  fin = true;
  const Side other = by == Side::kClient ? Side::kServer : Side::kClient;
  uint32_t& seq = by == Side::kClient ? s.clientNext : s.serverNext;
  const uint32_t otherSeq = by == Side::kClient ? s.serverNext : s.clientNext;
  // FIN uses up one sequence number, and the peer's ACK for seq + 1 is recorded at once.
  segment(s, by, kFin | kAck, seq, otherSeq, {});
  ++seq;
  segment(s, other, kAck, otherSeq, seq, {});
}

void Capture::reset(TcpStream& s, Side by) {
  if (s.reset) return;
  s.reset = true;
  const uint32_t seq = by == Side::kClient ? s.clientNext : s.serverNext;
  const uint32_t ack = by == Side::kClient ? s.serverNext : s.clientNext;
  // RST does not advance the counter; the reset flag makes later data, close and reset calls
  // record nothing.
  segment(s, by, kRst | kAck, seq, ack, {});
}

void Capture::segment(const TcpStream& s, Side from, uint8_t flags, uint32_t seq, uint32_t ack,
                      std::span<const uint8_t> payload) {
  const Endpoint& src = from == Side::kClient ? s.client : s.server;
  const Endpoint& dst = from == Side::kClient ? s.server : s.client;
  const size_t tcpLength = kTcpHeader + payload.size();
  const size_t ipLength = kIpv4Header + tcpLength;
  const size_t frameLength = kEthernetHeader + ipLength;

  // Serializes records from concurrent callers and the ipId_ counter.
  std::lock_guard lock(mu_);
  std::vector<uint8_t> p(kPcapRecordHeader + frameLength, 0);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  // Wall-clock time split into seconds and microseconds, each cut to 32 bits.
  Put32le(&p[0], static_cast<uint32_t>(micros / 1000000));
  Put32le(&p[4], static_cast<uint32_t>(micros % 1000000));
  // Captured and original lengths are equal: no record is cut short.
  Put32le(&p[8], static_cast<uint32_t>(frameLength));
  Put32le(&p[12], static_cast<uint32_t>(frameLength));

  // Ethernet: both addresses zero, as on the loopback interface.
  uint8_t* eth = &p[kPcapRecordHeader];
  Put16be(&eth[12], kEtherTypeIpv4);

  uint8_t* ip = eth + kEthernetHeader;
  ip[0] = kIpv4VersionIhl;
  Put16be(&ip[2], static_cast<uint16_t>(ipLength));
  Put16be(&ip[4], ipId_++);
  Put16be(&ip[6], kIpv4DontFragment);
  ip[8] = kIpv4Ttl;
  ip[9] = kIpProtocolTcp;
  Put32be(&ip[12], src.address);
  Put32be(&ip[16], dst.address);
  // Summed after every other header field is set, while the checksum field is still zero.
  Put16be(&ip[10], FoldChecksum(SumWords({ip, kIpv4Header})));

  uint8_t* tcp = ip + kIpv4Header;
  Put16be(&tcp[0], src.port);
  Put16be(&tcp[2], dst.port);
  Put32be(&tcp[4], seq);
  // Zero unless ACK is set, as on the opening SYN.
  Put32be(&tcp[8], (flags & kAck) ? ack : 0);
  tcp[12] = kTcpDataOffset;
  tcp[13] = flags;
  Put16be(&tcp[14], kTcpWindow);
  std::copy(payload.begin(), payload.end(), tcp + kTcpHeader);
  // Pseudo-header: addresses, protocol, TCP length.
  uint32_t sum = SumWords({&ip[12], 8});
  sum += kIpProtocolTcp;
  sum += static_cast<uint32_t>(tcpLength);
  Put16be(&tcp[16], FoldChecksum(SumWords({tcp, tcpLength}, sum)));

  std::fwrite(p.data(), 1, p.size(), file_.get());
  // A reader may open the file while the simulator runs, or after it was killed.
  std::fflush(file_.get());
}

}  // namespace anynet_sim::detail
