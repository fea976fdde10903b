// Requests through the driver against the simulator on loopback, side by
// side with raw clients that send the very bytes the driver sends, read
// the whole answer, make the same checks and decode the same data: a plain
// one, and a careful one that also looks for waiting bytes before each
// send, as the driver does. Prints the driver/raw ratios of wall time and
// of the calling thread's CPU time, as medians over rounds that alternate
// the sides.
//
//   exchange_bench [--rounds N] [--only single|block|first]
//   (pin it to one CPU: taskset -c 1 exchange_bench)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "anynet_sim/sim.h"
#include "host/host.h"
#include "tests/support/fake_platform.h"

namespace brelk {
namespace {

constexpr char kAddress[] = "127.0.9.2";
constexpr int32_t kTimeout = 200;  // hundredths
constexpr uint8_t kTenths = 20;
constexpr int kBlockWords = 1000;

// The bench's side of the system platform: connects go to the simulator's
// port, the INT file is read from a folder of the bench's own.
struct Host {
  uint16_t port = 0;
  test::FakePlatform files;
};

int Connect(void* context, int socket, uint32_t address, uint16_t) {
  const platform::Platform& system = platform::System();
  return system.connect(system.context, socket, address, static_cast<Host*>(context)->port);
}
std::FILE* OpenText(void* context, const char* name) {
  const platform::Platform& files = static_cast<Host*>(context)->files.platform();
  return files.openText(files.context, name);
}
// A host that keeps its log lines costs the driver nothing: discard them.
int Discard(void*, int, const char*, std::va_list) {
  return 0;
}

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ---- the raw client

void Put16le(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

class Raw {
 public:
  Raw(bool careful, uint16_t port) : careful_(careful), port_(port) {}
  ~Raw() { Close(); }
  void Open() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = inet_addr(kAddress);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      std::perror("raw connect");
      std::exit(1);
    }
  }
  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }
  // One whole answer: header, then the body it announces.
  size_t Exchange(const uint8_t* request, size_t size) {
    char byte = 0;
    if (careful_ && ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) {
      std::fprintf(stderr, "raw: bytes waiting before the request\n");
      std::exit(1);
    }
    ::send(socket_, request, size, MSG_NOSIGNAL);
    size_t got = 0;
    size_t total = 10;
    while (got < total) {
      const ssize_t n = ::recv(socket_, answer_ + got, sizeof answer_ - got, 0);
      if (n <= 0) {
        std::fprintf(stderr, "raw recv failed\n");
        std::exit(1);
      }
      got += static_cast<size_t>(n);
      if (got >= 10) total = 10 + static_cast<size_t>(answer_[8] | answer_[9] << 8);
    }
    return got;
  }
  // The checks the driver makes of a FINS answer.
  bool Good(size_t got, uint8_t node, uint16_t command) const {
    return got >= 14 && answer_[7] == 0 && answer_[3] == node && answer_[12] == 0 &&
           (answer_[10] << 8 | answer_[11]) == command;
  }
  const uint8_t* data() const { return answer_ + 14; }
  const uint8_t* answer() const { return answer_; }

 private:
  bool careful_;
  uint16_t port_;
  int socket_ = -1;
  uint8_t answer_[2048];
};

// ---- scenarios

// The raw side of a scenario gets the careful or the plain client.
struct Scenario {
  const char* name;
  int iterations;
  std::function<void()> driver;
  std::function<void(bool careful)> raw;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Per side: the driver, the careful raw client, the plain raw client.
constexpr int kSides = 3;

struct Measured {
  double wallUs[kSides], cpuUs[kSides], wallRatio[kSides], cpuRatio[kSides];
};

Measured Measure(const Scenario& s, int rounds) {
  std::vector<double> wall[kSides], cpu[kSides], wallRatio[kSides], cpuRatio[kSides];
  for (int r = 0; r < rounds; ++r) {
    double w[kSides], c[kSides];
    for (int k = 0; k < kSides; ++k) {
      // Rotate which side goes first, so none always runs warm.
      const int side = (r + k) % kSides;
      const double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
      for (int i = 0; i < s.iterations; ++i) {
        if (side == 0) {
          s.driver();
        } else {
          s.raw(side == 1);
        }
      }
      w[side] = Seconds(CLOCK_MONOTONIC) - w0;
      c[side] = Seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    }
    for (int side = 0; side < kSides; ++side) {
      wall[side].push_back(w[side] / s.iterations * 1e6);
      cpu[side].push_back(c[side] / s.iterations * 1e6);
      wallRatio[side].push_back(w[0] / w[side]);
      cpuRatio[side].push_back(c[0] / c[side]);
    }
  }
  Measured m{};
  for (int side = 0; side < kSides; ++side) {
    m.wallUs[side] = Median(wall[side]);
    m.cpuUs[side] = Median(cpu[side]);
    m.wallRatio[side] = Median(wallRatio[side]);
    m.cpuRatio[side] = Median(cpuRatio[side]);
  }
  return m;
}

int Run(int rounds, std::string_view only) {
  Host host;
  anynet_sim::Simulator sim;
  anynet_sim::GatewayConfig config;
  config.address = kAddress;
  config.port = 0;
  config.controllers = {{}};
  anynet_sim::Gateway& gateway = sim.addGateway(config);
  host.port = gateway.port();
  anynet_sim::Controller& plc = gateway.controller(1, 5);
  for (int i = 0; i < kBlockWords; ++i) {
    plc.writeWord(0x82, static_cast<uint32_t>(i), static_cast<uint16_t>(i));
  }

  // The system's functions take no context: this one is the bench's.
  platform::Platform p = platform::System();
  p.context = &host;
  p.connect = &Connect;
  p.vlog = &Discard;
  p.openText = &OpenText;
  host.files.WriteFile("BRELK.INT", std::string("1 = ") + kAddress + "\n");
  test::Block block;
  ColdStartParams params{};
  params.timeout = kTimeout;
  DriverRequest start{block.get(), BRELK_COLD_START, 0, {}, &params};
  if (Dispatch(p, &start) != BRELK_OK) return 1;

  const auto parse = [&](const char* text, int32_t count, bool blockGate) {
    ParseRecord record{};
    record.text = text;
    record.count = count;
    DriverRequest request{block.get(),
                          blockGate ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER,
                          0,
                          {},
                          &record};
    if (Dispatch(p, &request) != BRELK_OK) std::exit(1);
    return record.info;
  };
  uint8_t word[4] = {};
  std::vector<uint8_t> words(size_t{2} * kBlockWords);
  IoRecord single{};
  single.text = "1F001005D00100";
  single.info = parse(single.text, 1, false);
  single.count = 1;
  single.data = word;
  uint8_t bitValue[4] = {0, 0, 1, 0};
  IoRecord bit{};
  bit.text = "1F001005D0010003";
  {
    ParseRecord record{};
    record.text = bit.text;
    record.count = 1;
    record.gateType = BRELK_GATE_BIT;
    DriverRequest request{block.get(), BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &record};
    if (Dispatch(p, &request) != BRELK_OK) std::exit(1);
    bit.info = record.info;
  }
  bit.gateType = BRELK_GATE_BIT;
  bit.count = 1;
  bit.data = bitValue;
  IoRecord many{};
  many.text = "1F001005D00000";
  many.info = parse(many.text, kBlockWords, true);
  many.count = kBlockWords;
  many.data = words.data();
  const auto call = [&](int32_t code, IoRecord& io) {
    DriverRequest request{block.get(), code, 0, {}, &io};
    if (Dispatch(p, &request) != BRELK_OK) {
      std::fprintf(stderr, "driver request failed\n");
      std::exit(1);
    }
  };

  // The frames the driver sends for these gates.
  const uint8_t readOne[] = {0, 0,    1,    5,    0,    0,    kTenths, 0,    8,
                             0, 0x01, 0x01, 0x82, 0x00, 0x64, 0x00,    0x00, 0x01};
  const uint8_t readBlock[] = {0, 0,    1,    5,    0,    0,    kTenths, 0,    8,
                               0, 0x01, 0x01, 0x82, 0x00, 0x00, 0x00,    0x03, 0xE8};
  // The bit write's second frame: the word back with bit 3 set.
  uint8_t writeOne[] = {0,    0,    1,    5,    0,    0,    kTenths, 0,    10,   0,
                        0x01, 0x02, 0x82, 0x00, 0x64, 0x00, 0x00,    0x01, 0x00, 0x00};
  uint8_t query[10] = {};
  Put16le(query, 255);
  Put16le(query + 8, 10);
  Raw careful(true, host.port), plain(false, host.port);
  careful.Open();
  plain.Open();
  uint8_t rawWord[4] = {};
  std::vector<uint8_t> rawWords(size_t{2} * kBlockWords);
  const auto decodeWords = [](const uint8_t* d, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      Put16le(out + 2 * i, static_cast<uint16_t>(d[2 * i] << 8 | d[2 * i + 1]));
  };
  const auto rawRead = [&](Raw& r) {
    const size_t got = r.Exchange(readOne, sizeof readOne);
    if (!r.Good(got, 5, 0x0101) || got < 16) std::exit(1);
    Put16le(rawWord, 0);
    decodeWords(r.data(), rawWord + 2, 1);
  };
  NodeEntry& node = block.block.nodes[1];

  const Scenario scenarios[] = {
      {.name = "single read",
       .iterations = 3000,
       .driver = [&] { call(BRELK_SINGLE_READ, single); },
       .raw = [&](bool c) { rawRead(c ? careful : plain); }},
      {.name = "bit write",
       .iterations = 1500,
       .driver = [&] { call(BRELK_SINGLE_WRITE, bit); },
       .raw =
           [&](bool c) {
             Raw& raw = c ? careful : plain;
             size_t got = raw.Exchange(readOne, sizeof readOne);
             if (!raw.Good(got, 5, 0x0101) || got < 16) std::exit(1);
             const uint16_t word = static_cast<uint16_t>(raw.data()[0] << 8 | raw.data()[1]) | 8;
             writeOne[18] = static_cast<uint8_t>(word >> 8);
             writeOne[19] = static_cast<uint8_t>(word);
             got = raw.Exchange(writeOne, sizeof writeOne);
             if (!raw.Good(got, 5, 0x0102)) std::exit(1);
           }},
      {.name = "block read, 1000 words",
       .iterations = 600,
       .driver = [&] { call(BRELK_BLOCK_READ, many); },
       .raw =
           [&](bool c) {
             Raw& raw = c ? careful : plain;
             const size_t got = raw.Exchange(readBlock, sizeof readBlock);
             if (!raw.Good(got, 5, 0x0101) || got < 14 + 2 * kBlockWords) std::exit(1);
             decodeWords(raw.data(), rawWords.data(), kBlockWords);
           }},
      {.name = "first request on a node",
       .iterations = 400,
       .driver =
           [&] {
             // Marked failed with its network unknown: close, connect, query, read.
             node.failed = 1;
             node.networkType = -1;
             call(BRELK_SINGLE_READ, single);
           },
       .raw =
           [&](bool c) {
             Raw fresh(c, host.port);
             fresh.Open();
             const size_t got = fresh.Exchange(query, sizeof query);
             const std::string_view text(reinterpret_cast<const char*>(fresh.answer()) + 10,
                                         got - 10);
             if (text.find("SLK") == std::string_view::npos) std::exit(1);
             rawRead(fresh);
           }},
  };

  std::printf("%-24s %9s %9s %9s %8s %8s %8s %8s\n", "request", "driver", "careful", "plain",
              "wall", "wall", "CPU", "CPU");
  std::printf("%-24s %9s %9s %9s %8s %8s %8s %8s\n", "", "wall us", "wall us", "wall us",
              "/careful", "/plain", "/careful", "/plain");
  for (const Scenario& s : scenarios) {
    if (!only.empty() && std::string_view(s.name).find(only) == std::string_view::npos) continue;
    for (int i = 0; i < s.iterations / 10; ++i) {  // warm up every side
      s.driver();
      s.raw(true);
      s.raw(false);
    }
    const Measured m = Measure(s, rounds);
    std::printf("%-24s %9.2f %9.2f %9.2f %8.3f %8.3f %8.3f %8.3f\n", s.name, m.wallUs[0],
                m.wallUs[1], m.wallUs[2], m.wallRatio[1], m.wallRatio[2], m.cpuRatio[1],
                m.cpuRatio[2]);
  }
  std::printf("(driver over each raw client, medians of %d rounds; CPU: the calling thread's)\n",
              rounds);
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  Dispatch(p, &end);
  return 0;
}

}  // namespace
}  // namespace brelk

int main(int argc, char** argv) {
  int rounds = 21;
  std::string_view only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: exchange_bench [--rounds N] [--only single|block|first]\n");
      return 2;
    }
  }
  return brelk::Run(rounds, only);
}
