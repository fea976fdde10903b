// A capture file of the gateways' TCP connections, as a capture tool on the loopback interface
// would have written it (pcap, Ethernet + IPv4 + TCP), built from the simulator's own accepts,
// receives, sends and closes. The bytes are the ones that crossed the sockets, split as the
// sockets returned them, so a reader's reassembly sees what a client saw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace anynet_sim::detail {

struct Endpoint {
  uint32_t address = 0;  // IPv4, host byte order
  uint16_t port = 0;
};

enum class Side : uint8_t { kClient, kServer };

// Sequence numbers and state of one connection in the capture.
struct TcpStream {
  Endpoint client;
  Endpoint server;
  uint32_t clientNext = 0;  // next sequence number each side sends
  uint32_t serverNext = 0;
  bool clientFin = false;
  bool serverFin = false;
  bool reset = false;
};

class Capture {
 public:
  // Creates (or truncates) the file and writes its header; throws std::runtime_error.
  explicit Capture(const std::string& path);

  // The three-way handshake of a connection the gateway accepted.
  TcpStream open(Endpoint client, Endpoint server);
  // Bytes `from` sent to the other side.
  void data(TcpStream& s, Side from, std::span<const uint8_t> bytes);
  // `by` closes its half: a FIN, acknowledged by the other side. Once per side.
  void close(TcpStream& s, Side by);
  // `by` resets the connection; nothing more is written for it.
  void reset(TcpStream& s, Side by);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void segment(const TcpStream& s, Side from, uint8_t flags, uint32_t seq, uint32_t ack,
               std::span<const uint8_t> payload);

  std::mutex mu_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  uint16_t ipId_ = 0;
  uint32_t streams_ = 0;
};

}  // namespace anynet_sim::detail
