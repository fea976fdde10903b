// A host's scan when one of two gateways is dead: 20 gates on gateway A,
// 20 on gateway B, read one KelMain call after another, A black-holed (its
// connects go unanswered, as with a pulled cable), T = 0.2 s. Prints each
// scan's wall time and how old B's values had grown at most, once with
// plain node lines and once with `demote=10` on A's.
//
// Then one gateway C with two controllers, 1:5 healthy and 1:9 silent (it
// never answers): one gate on each read every 0.5 s, T = 0.2 s, with plain
// node lines and with `demote=5`. Prints how many reads of 1:5 were good
// and each round's scan time.
//
//   scan_bench [--plain N] [--demoted N] [--rounds N]
//   (scans of each; default 2 and 5; rounds of the second case, default 40)
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "anynet_sim/sim.h"
#include "host/host.h"
#include "tests/support/fake_platform.h"

namespace brelk {
namespace {

constexpr char kAddressA[] = "127.0.9.3";
constexpr char kAddressB[] = "127.0.9.4";
constexpr char kAddressC[] = "127.0.9.5";
constexpr double kRoundSeconds = 0.5;
constexpr int32_t kTimeout = 20;  // hundredths: T = 0.2 s
constexpr int kGatesPerGateway = 20;

// The bench's side of the system platform: each gateway listens on a port
// of its own, the INT file is read from a folder of the bench's own, and
// the log is discarded.
struct Host {
  Host();
  uint16_t portA = 0;
  uint16_t portB = 0;
  uint16_t portC = 0;
  test::FakePlatform files;
  platform::Platform p;  // the system's functions take no context: this one is ours
};

int Connect(void* context, int socket, uint32_t address, uint16_t) {
  const Host& host = *static_cast<Host*>(context);
  const platform::Platform& system = platform::System();
  uint32_t a = 0;
  uint32_t b = 0;
  system.lookupHost(system.context, kAddressA, &a);
  system.lookupHost(system.context, kAddressB, &b);
  const uint16_t port = address == a ? host.portA : address == b ? host.portB : host.portC;
  return system.connect(system.context, socket, address, port);
}
std::FILE* OpenText(void* context, const char* name) {
  const platform::Platform& files = static_cast<Host*>(context)->files.platform();
  return files.openText(files.context, name);
}
int Discard(void*, int, const char*, std::va_list) {
  return 0;
}

Host::Host() : p(platform::System()) {
  p.context = this;
  p.connect = &Connect;
  p.vlog = &Discard;
  p.openText = &OpenText;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Gate {
  std::string text;
  IoRecord io{};
  uint8_t data[4] = {};
  double lastGood = 0;  // when its value was last read
};

// Parses each gate as a single gate; false when the parser refused one.
bool ParseGates(const platform::Platform& p, DriverPrivate* block, std::vector<Gate>& gates) {
  for (Gate& g : gates) {
    ParseRecord record{};
    record.text = g.text.c_str();
    record.count = 1;
    DriverRequest parse{block, BRELK_SINGLE_ADDRESS_PARSER, 0, {}, &record};
    if (Dispatch(p, &parse) != BRELK_OK) return false;
    g.io.text = g.text.c_str();
    g.io.info = record.info;
    g.io.count = 1;
    g.io.data = g.data;
  }
  return true;
}

// Scans with A dead; the node line of A ends with `words`.
void Measure(const Host& host, std::string_view words, int scans) {
  const platform::Platform& p = host.p;
  std::string lineA = std::string("A = ") + kAddressA;
  if (!words.empty()) lineA += " " + std::string(words);
  host.files.WriteFile("BRELK.INT", lineA + "\nB = " + kAddressB + "\n");
  test::Block block;
  ColdStartParams params{};
  params.timeout = kTimeout;
  DriverRequest start{block.get(), BRELK_COLD_START, 0, {}, &params};
  if (Dispatch(p, &start) != BRELK_OK) std::exit(1);

  std::vector<Gate> gates(size_t{2} * kGatesPerGateway);
  for (int i = 0; i < 2 * kGatesPerGateway; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%cF001005D%05d", i < kGatesPerGateway ? 'A' : 'B',
                  100 + i % kGatesPerGateway);
    gates[static_cast<size_t>(i)].text = text;
  }
  if (!ParseGates(p, block.get(), gates)) std::exit(1);

  std::printf("%s\n", lineA.c_str());
  const double begin = Now();
  for (Gate& g : gates) g.lastGood = begin;
  for (int scan = 1; scan <= scans; ++scan) {
    const double t0 = Now();
    int goodA = 0;
    double oldestB = 0;
    for (Gate& g : gates) {
      DriverRequest read{block.get(), BRELK_SINGLE_READ, 0, {}, &g.io};
      const bool good = Dispatch(p, &read) == BRELK_OK;
      const double now = Now();
      if (g.text[0] == 'A') {
        goodA += good ? 1 : 0;
        continue;
      }
      // What the host showed of this gate until now was read at lastGood.
      oldestB = std::max(oldestB, now - g.lastGood);
      if (good) g.lastGood = now;
    }
    std::printf("  scan %d: %9.1f ms   A read %2d of %d   B's values at most %9.1f ms old\n", scan,
                (Now() - t0) * 1e3, goodA, kGatesPerGateway, oldestB * 1e3);
    std::fflush(stdout);
  }
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  Dispatch(p, &end);
}

// Rounds of one read on 1:5 and one on 1:9 (silent), every 0.5 s.
void MeasureSilentNeighbour(const Host& host, std::string_view words, int rounds) {
  const platform::Platform& p = host.p;
  std::string line = std::string("C = ") + kAddressC;
  if (!words.empty()) line += " " + std::string(words);
  host.files.WriteFile("BRELK.INT", line + "\n");
  test::Block block;
  ColdStartParams params{};
  params.timeout = kTimeout;
  DriverRequest start{block.get(), BRELK_COLD_START, 0, {}, &params};
  if (Dispatch(p, &start) != BRELK_OK) std::exit(1);
  std::vector<Gate> gates(2);
  gates[0].text = "CF001005D00100";
  gates[1].text = "CF001009D00100";
  if (!ParseGates(p, block.get(), gates)) std::exit(1);

  int good = 0;
  double shortest = 1e9;
  double longest = 0;
  int longScans = 0;
  for (int round = 1; round <= rounds; ++round) {
    const double t0 = Now();
    for (Gate& g : gates) {
      DriverRequest read{block.get(), BRELK_SINGLE_READ, 0, {}, &g.io};
      const bool ok = Dispatch(p, &read) == BRELK_OK;
      if (&g == &gates[0] && ok) ++good;
    }
    const double scan = Now() - t0;
    shortest = std::min(shortest, scan);
    longest = std::max(longest, scan);
    if (scan > 0.005) ++longScans;
    if (scan < kRoundSeconds) {
      const auto left = static_cast<long>((kRoundSeconds - scan) * 1e9);
      const timespec pause{0, left};
      nanosleep(&pause, nullptr);
    }
  }
  std::printf("  %-24s good reads of 1:5 %2d of %d   scan %6.1f to %6.1f ms, %d over 5 ms\n",
              line.c_str(), good, rounds, shortest * 1e3, longest * 1e3, longScans);
  std::fflush(stdout);
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  Dispatch(p, &end);
}

int Run(int plainScans, int demotedScans, int rounds) {
  Host host;
  anynet_sim::Simulator sim;
  anynet_sim::GatewayConfig config;
  config.port = 0;
  config.controllers = {{}};
  config.address = kAddressA;
  anynet_sim::Gateway& a = sim.addGateway(config);
  config.address = kAddressB;
  anynet_sim::Gateway& b = sim.addGateway(config);
  host.portA = a.port();
  host.portB = b.port();
  a.setMode(anynet_sim::GatewayMode::kBlackHole);

  std::printf("20 gates on A (black-holed) then 20 on B, T = %.1f s\n", kTimeout / 100.0);
  Measure(host, "", plainScans);
  Measure(host, "demote=10", demotedScans);

  config.address = kAddressC;
  config.controllers = {{.network = 1, .node = 5}, {.network = 1, .node = 9}};
  anynet_sim::Gateway& c = sim.addGateway(config);
  host.portC = c.port();
  c.controller(1, 9).injectFault({.kind = anynet_sim::FaultKind::kNoAnswer, .remaining = -1});
  std::printf("\n1:5 healthy and 1:9 silent behind C, one read of each every %.1f s, T = %.1f s\n",
              kRoundSeconds, kTimeout / 100.0);
  MeasureSilentNeighbour(host, "", rounds);
  MeasureSilentNeighbour(host, "demote=5", rounds);
  return 0;
}

}  // namespace
}  // namespace brelk

int main(int argc, char** argv) {
  int plain = 2;
  int demoted = 5;
  int rounds = 40;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--plain" && i + 1 < argc) {
      plain = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--demoted" && i + 1 < argc) {
      demoted = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: scan_bench [--plain N] [--demoted N] [--rounds N]\n");
      return 2;
    }
  }
  return brelk::Run(plain, demoted, rounds);
}
