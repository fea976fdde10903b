// A fault soak: a host that sends seeded random requests of every kind, in
// both command sets, through the driver's dispatch to simulated gateways
// that inject random faults. After every fault it checks what a host relies
// on: results within the contract, no read that answered 0 with data other
// than the controller's, no write that answered 0 without reaching the
// controller, the first clean request after the fault done, and flat
// descriptors and memory. Prints one row per fault kind; exit 1 on any
// violation.
//
//   soak [--requests N] [--seed S] [--timeout HUNDREDTHS] [--verbose] [--log FILE]
//
// --log FILE keeps the driver's log lines of the requests, "LEVEL TEXT" each.
#include <dirent.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/plant.h"

namespace brelk::soak {
namespace {

using anynet_sim::Controller;
using anynet_sim::Fault;
using anynet_sim::FaultKind;
using anynet_sim::Gateway;

// Word area passed to the controller for every D gate check.
constexpr uint8_t kDm = 0x82;
constexpr uint8_t kByteArea = 0x03;  // FINS memory type x
// Word starts are drawn below kWords - 400 = 3600 and blocks hold at most 300 words, so the
// highest word touched is 3899.
constexpr uint32_t kWords = 4000;    // DM words the soak uses

struct Options {
  long requests = 1000;
  uint32_t seed = 1;
  int32_t timeout = 5;  // hundredths: a silent gateway costs three of them
  bool verbose = false;
  std::string log;  // file for the driver's log lines; none when empty
};

// What one request did, as the host sees it.
struct Outcome {
  // Picks the contract in Check: writes may answer 0 or 1, reads 0 to 2.
  bool write = false;
  int32_t result = 0;
  // Empty when the host saw nothing wrong; Check adds out-of-range results itself.
  std::string wrong;  // a violation: what was wrong
};

// Counts per fault kind for the table.
struct Row {
  long episodes = 0;
  long faulted[3] = {0, 0, 0};  // results 0, 1, 2 of the requests the fault hit
  long cleanDone = 0;           // first clean request afterwards answered 0
  long checked = 0;             // reads and writes compared with the controller
  long violations = 0;
};

class Soak : public test::Plant {
 public:
  // The log opens first so a bad --log path exits 2 before any gateway runs. Gateway 0 serves
  // network 1 node 5 and gateway 1 network 2 node 9, the same pairs plc() and Prefix() use, and
  // the INT text maps keys 1 and 2 to their addresses.
  explicit Soak(const Options& o) : options_(o), random_(o.seed) {
    if (!o.log.empty() && (log_ = std::fopen(o.log.c_str(), "w")) == nullptr) {
      std::fprintf(stderr, "soak: cannot write %s\n", o.log.c_str());
      std::exit(2);
    }
    gateways_[0] = &AddGateway("127.0.5.2", {{.network = 1, .node = 5}});
    gateways_[1] = &AddGateway("127.0.5.3", {{.network = 2, .node = 9}});
    intFile_ = "1 = 127.0.5.2\n2 = 127.0.5.3\n";
    if (ColdStart(intFile_, o.timeout) != 0) {
      std::fprintf(stderr, "soak: ColdStart failed\n");
      std::exit(2);
    }
  }

  ~Soak() {
    if (log_ != nullptr) std::fclose(log_);
  }

  int Run() {
    // Warm up: both nodes connected, memory settled, before the baseline.
    for (int i = 0; i < 50; ++i) Request(Pick());
    // Sampling after Quiesce makes the baseline comparable with the final sample, which is taken
    // the same way.
    Quiesce();
    const long fdsBefore = Descriptors();
    const long rssBefore = ResidentKb();

    long sent = 0;
    // About 40 in 100 turns start an episode; one adds its hits plus one clean request to sent, so
    // sent may pass --requests by a few.
    while (sent < options_.requests) {
      if (Chance(40)) {
        Episode(sent);
      } else {
        Row& row = rows_["none"];
        const Outcome o = Request(Pick());
        ++row.episodes;
        // A result outside 0 to 2 is counted under 2; Check reports it.
        ++row.faulted[o.result >= 0 && o.result <= 2 ? o.result : 2];
        // Without a fault any nonzero answer is a violation: Failed gives it a text unless the
        // request already carries one.
        Check("none", o.result == 0 || !o.wrong.empty() ? o : Failed(o, "request without a fault"),
              row);
        ++sent;
      }
    }
    Quiesce();
    const long fdsAfter = Descriptors();
    const long rssAfter = ResidentKb();

    std::printf("%-16s %8s %8s %8s %8s %10s %8s %10s\n", "fault", "episodes", "hit:0", "hit:1",
                "hit:2", "clean ok", "checked", "violations");
    long violations = 0;
    for (const auto& [name, row] : rows_) {
      std::printf("%-16s %8ld %8ld %8ld %8ld %10ld %8ld %10ld\n", name.c_str(), row.episodes,
                  row.faulted[0], row.faulted[1], row.faulted[2], row.cleanDone, row.checked,
                  row.violations);
      violations += row.violations;
    }
    std::printf("requests %ld, seed %" PRIu32
                ", descriptors %ld -> %ld, resident %ld kB -> %ld kB\n",
                sent, options_.seed, fdsBefore, fdsAfter, rssBefore, rssAfter);
    // The simulator's connections close a moment after ours: allow a few.
    if (fdsAfter > fdsBefore + 4) {
      std::printf("VIOLATION: descriptors grew from %ld to %ld\n", fdsBefore, fdsAfter);
      ++violations;
    }
    // The allowance is 8 MB, counted in kB.
    if (rssAfter > rssBefore + long{8} * 1024) {
      std::printf("VIOLATION: resident memory grew from %ld kB to %ld kB\n", rssBefore, rssAfter);
      ++violations;
    }
    std::printf("%s\n", violations == 0 ? "soak: no violation" : "soak: VIOLATIONS");
    return violations == 0 ? 0 : 1;
  }

 private:
  using Action = std::function<Outcome()>;

  // Draws are taken modulo 100, so Chance(40) is true for draws 0 to 39. Below needs n above 0.
  bool Chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  // Keeps the low 16 bits of a draw.
  uint16_t Value() { return static_cast<uint16_t>(random_()); }

  Gateway& gw(int i) { return *gateways_[i]; }
  // Gateway index to the controller behind it, with the network and node the constructor gave it.
  Controller& plc(int i) { return i == 0 ? gw(0).controller(1, 5) : gw(1).controller(2, 9); }
  // Station key, network and node of gateway i in a gate text.
  std::string Prefix(int i, char series) {
    return i == 0 ? std::string("1") + series + "001005" : std::string("2") + series + "002009";
  }
  // Five digits, zero padded: 123 gives "00123".
  static std::string Address(uint32_t a) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", a);
    return text;
  }
  static uint16_t HostWord(const std::vector<uint8_t>& d, size_t i) {
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(d[2 * i] | d[2 * i + 1] << 8);
  }

  // Parses as the host does and runs one request; a refused parse is a
  // violation, the soak only makes valid gates.
  int32_t Io(int32_t code, const std::string& gate, std::vector<uint8_t>& data, int32_t gateType,
             int32_t count, bool block, std::string* wrong) {
    // Parse and request use the same gate type, count and block flag, so a parse refusal cannot
    // come from the request.
    AddressInfo info{};
    if (ParseGate(gate.c_str(), &info, gateType, count, block) != 0) {
      *wrong = "parse refused " + gate;
      return -1;
    }
    IoRecord io = Plant::Io(gate.c_str(), info, data.data(), gateType, count);
    return Call(code, io);
  }

  // Gateway drawn evenly from the two.
  Action Pick() { return Pick(static_cast<int>(Below(2))); }

  // A random request of every kind there is, in both series, on gateway g.
  Action Pick(int g) {
    const char series = Chance(50) ? 'F' : 'C';
    const uint32_t address = Below(kWords - 400);
    // Twelve kinds drawn evenly; the default is the twelfth. Draws inside the lambdas, such as the
    // block counts, happen when the action runs, not when it is picked.
    switch (Below(12)) {
      case 0:
        return [=, this] { return ReadWords(g, series, address, 1, false); };
      case 1:
        return [=, this] { return ReadWords(g, series, address, 1 + Below(300), true); };
      case 2:
        return [=, this] { return WriteWords(g, series, address, 1, false); };
      case 3:
        return [=, this] { return WriteWords(g, series, address, 1 + Below(300), true); };
      case 4:
        return [=, this] { return Bit(g, series, address, Below(16), Chance(50)); };
      case 5:
        return [=, this] { return Dword(g, series, address, Chance(50)); };
      case 6:
        return [=, this] { return Bytes(g, address, 1 + Below(200), Chance(50)); };
      case 7:
        return [=, this] { return Clock(g, series); };
      case 8:
        return [=, this] { return Status(g, series); };
      case 9:
        return [=, this] { return Command(g, series, "TIME_SYNC", 0); };
      case 10:
        return [=, this] { return Command(g, series, Chance(50) ? "STOP" : "RUN", 2); };
      default:
        return [=, this] { return Command(g, 'F', "ERROR_CLEAR", 0); };
    }
  }

  Outcome ReadWords(int g, char series, uint32_t address, uint32_t count, bool block) {
    const std::string gate = Prefix(g, series) + "D" + Address(address);
    // At least 4 bytes: a single word goes to bytes 2 and 3, a block of 3 words to bytes 0 to 5.
    std::vector<uint8_t> data(std::max<size_t>(4, size_t{2} * count), 0xEE);
    Outcome o;
    o.result = Io(block ? BRELK_BLOCK_READ : BRELK_SINGLE_READ, gate, data, 0,
                  static_cast<int32_t>(count), block, &o.wrong);
    // Any nonzero answer skips the compare; only an answer 0 must match the controller.
    if (o.result != 0) return o;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t got = block ? HostWord(data, i) : HostWord(data, 1);
      if (got != plc(g).readWord(kDm, address + i))
        o.wrong = "read " + gate + " not the controller's";
    }
    ++checked_;
    return o;
  }

  Outcome WriteWords(int g, char series, uint32_t address, uint32_t count, bool block) {
    const std::string gate = Prefix(g, series) + "D" + Address(address);
    std::vector<uint16_t> values(count);
    // Placement mirrors ReadWords: block words at 2*i, the single word at bytes 2 and 3.
    std::vector<uint8_t> data(std::max<size_t>(4, size_t{2} * count), 0);
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = Value();
      const size_t at = block ? 2 * i : 2;
      data[at] = static_cast<uint8_t>(values[i]);
      data[at + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    Outcome o{.write = true};
    o.result = Io(block ? BRELK_BLOCK_WRITE : BRELK_SINGLE_WRITE, gate, data, 0,
                  static_cast<int32_t>(count), block, &o.wrong);
    if (o.result != 0) return o;
    for (uint32_t i = 0; i < count; ++i) {
      // After an answer 0 every word must be in the controller, or the write counts as lost.
      if (plc(g).readWord(kDm, address + i) != values[i]) o.wrong = "write " + gate + " lost";
    }
    ++checked_;
    return o;
  }

  Outcome Bit(int g, char series, uint32_t address, uint32_t bit, bool write) {
    // The bit number is two digits: bit 7 adds "07", bit 12 adds "12".
    const std::string gate =
        Prefix(g, series) + "D" + Address(address) + (bit < 10 ? "0" : "") + std::to_string(bit);
    std::vector<uint8_t> data(4, 0);
    // Drawn for reads too, so both directions take the same draws; only writes send it.
    const bool set = Chance(50);
    data[2] = set ? 1 : 0;
    Outcome o{.write = write};
    o.result = Io(write ? BRELK_SINGLE_WRITE : BRELK_SINGLE_READ, gate, data, BRELK_GATE_BIT, 1,
                  false, &o.wrong);
    if (o.result != 0) return o;
    const bool now = (plc(g).readWord(kDm, address) >> bit) & 1;
    // A write must leave the controller's bit equal to set; a read must return in data[2] the
    // controller's bit.
    if (write ? now != set : (data[2] != 0) != now) o.wrong = "bit " + gate + " wrong";
    ++checked_;
    return o;
  }

  Outcome Dword(int g, char series, uint32_t address, bool write) {
    const std::string gate = Prefix(g, series) + "D" + Address(address);
    std::vector<uint8_t> data(4, 0);
    const uint32_t value = static_cast<uint32_t>(random_());
    if (write) std::memcpy(data.data(), &value, 4);
    Outcome o{.write = write};
    o.result = Io(write ? BRELK_SINGLE_WRITE : BRELK_SINGLE_READ, gate, data, BRELK_GATE_DWORD, 1,
                  false, &o.wrong);
    if (o.result != 0) return o;
    // Low word at address, high at address + 1: words 0x1234 and 0xABCD give 0xABCD1234. Writes
    // compare with the value sent, reads with the four bytes returned.
    const uint32_t controller = plc(g).readWord(kDm, address) |
                                static_cast<uint32_t>(plc(g).readWord(kDm, address + 1)) << 16;
    uint32_t host = 0;
    std::memcpy(&host, data.data(), 4);
    if (controller != (write ? value : host)) o.wrong = "dword " + gate + " wrong";
    ++checked_;
    return o;
  }

  Outcome Bytes(int g, uint32_t address, uint32_t count, bool write) {
    // Byte gates go through the F series only; address % 1800 plus up to 200 bytes stays below
    // 2000.
    const std::string gate = Prefix(g, 'F') + "x" + Address(address % 1800);
    std::vector<uint8_t> data(count);
    for (uint8_t& b : data) b = write ? static_cast<uint8_t>(Value()) : 0xEE;
    Outcome o{.write = write};
    o.result = Io(write ? BRELK_BLOCK_WRITE : BRELK_BLOCK_READ, gate, data, 0,
                  static_cast<int32_t>(count), true, &o.wrong);
    if (o.result != 0) return o;
    for (uint32_t i = 0; i < count; ++i) {
      if (plc(g).readByte(kByteArea, address % 1800 + i) != data[i]) o.wrong = "bytes " + gate;
    }
    ++checked_;
    return o;
  }

  Outcome Clock(int g, char series) {
    const std::string gate = Prefix(g, series) + "!PLC_TIME";
    std::vector<uint8_t> data(32, 0xEE);
    Outcome o;
    o.result = Io(BRELK_SINGLE_READ, gate, data, BRELK_GATE_TEXT, 32, false, &o.wrong);
    // Only the shape of the text is checked, not the time, and checked_ is not counted.
    if (o.result == 0 && (data[17] != 0 || data[2] != '-' || data[11] != ':')) {
      o.wrong = "clock text " + gate;
    }
    return o;
  }

  Outcome Status(int g, char series) {
    const std::string gate = Prefix(g, series) + "!PLC_STATUS";
    std::vector<uint8_t> data(8, 0xEE);
    Outcome o;
    // Only the result reaches Check.
    o.result = Io(BRELK_BLOCK_READ, gate, data, 0, 4, true, &o.wrong);
    return o;
  }

  // Commands that leave the controller writable: RUN only to monitor mode.
  Outcome Command(int g, char series, const char* name, uint8_t value) {
    const std::string gate = Prefix(g, series) + "!" + name;
    // The command's value travels in data[2], where single writes carry their word.
    std::vector<uint8_t> data = {0, 0, value, 0};
    Outcome o{.write = true};
    o.result = Io(BRELK_SINGLE_WRITE, gate, data, 0, 1, false, &o.wrong);
    return o;
  }

  Outcome Request(const Action& action) {
    Outcome o = action();
    // Each request's log lines are written or dropped at once, so the next request starts with an
    // empty log.
    DropLog();
    return o;
  }

  // The driver's lines of the last request: kept when --log asks for them.
  void DropLog() {
    if (log_ != nullptr) {
      for (const test::LogLine& line : fake.log) {
        std::string text = line.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::fprintf(log_, "%d %s\n", line.level, text.c_str());
      }
    }
    fake.log.clear();
  }

  static Outcome Failed(Outcome o, const std::string& what) {
    // For example "request without a fault answered 1".
    o.wrong = what + " answered " + std::to_string(o.result);
    return o;
  }

  void Check(const std::string& kind, const Outcome& o, Row& row) {
    std::string wrong = o.wrong;
    // An out-of-range result replaces any other text for this request.
    if (o.result < 0 || o.result > (o.write ? 1 : 2)) {
      wrong = "result " + std::to_string(o.result) + " outside the contract";
    }
    // Reads and writes counted since the last Check go to this row.
    row.checked += checked_;
    checked_ = 0;
    if (!wrong.empty()) {
      ++row.violations;
      std::printf("VIOLATION (%s): %s\n", kind.c_str(), wrong.c_str());
    }
  }

  struct FaultPlan {
    std::string name;
    std::function<void(int g)> inject;
    // More than one lets a fault reached by the first request be met again by the second.
    int hits = 1;          // requests the fault can reach
    uint32_t pauseMs = 0;  // before each of them but the first
  };

  FaultPlan PickFault() {
    // Builds an injector that puts fault f on the gateway an episode picks.
    const auto on = [this](const Fault& f) { return [this, f](int g) { gw(g).injectFault(f); }; };
    // Sixteen kinds drawn evenly; the last, 15, is the split query.
    switch (Below(16)) {
      case 0:
        return {"silence", on({.kind = FaultKind::kNoAnswer})};
      case 1:
        return {"close", on({.kind = FaultKind::kClose})};
      case 2:
        // Closes the current connection and refuses new ones; the second hit meets the refused
        // reconnection.
        return {"refuse",
                [this](int g) {
                  gw(g).injectFault({.kind = FaultKind::kClose});
                  gw(g).injectFault({.kind = FaultKind::kRefuseConnection});
                },
                2};
      case 3:
        // Pauses are below timeout*5 ms: with timeout 5, 0 to 24 ms, under the 50 ms timeout.
        return {"pieces", on({.kind = FaultKind::kPieces,
                              .pieceSize = 1 + Below(20),
                              .pauseMs = Below(static_cast<uint32_t>(options_.timeout) * 5)})};
      case 4:
        // Half of them longer than a header, up to twice the largest answer frame.
        return {"garbage", on({.kind = FaultKind::kGarbage,
                               .length = Chance(50) ? 1 + Below(40) : 41 + Below(4056)})};
      case 5:
        return {"duplicate", on({.kind = FaultKind::kDuplicate})};
      case 6:
        return {"truncate", on({.kind = FaultKind::kTruncate, .length = Below(14)})};
      case 7:
        return {"trailing", on({.kind = FaultKind::kTrailing, .length = 1 + Below(30)})};
      case 8:
        return {"nsb", on({.kind = FaultKind::kGatewayError,
                           .nsb = static_cast<uint8_t>(1 + Below(255))})};
      case 9:
        return {"fins-end", on({.kind = FaultKind::kFinsEndCode,
                                .finsMain = static_cast<uint8_t>(1 + Below(0x90)),
                                .finsSub = static_cast<uint8_t>(Below(256))})};
      case 10:
        return {"c-end", on({.kind = FaultKind::kCModeEndCode,
                             .cEndCode = static_cast<uint8_t>(1 + Below(0x20))})};
      case 11:
        return {"wrong-node", on({.kind = FaultKind::kWrongNode, .node = 77})};
      case 12:
        return {"wrong-echo", on({.kind = FaultKind::kWrongEcho, .echo = 0x0E0E})};
      case 13:
        // Below timeout*40 ms: with timeout 5, 0 to 199 ms, so some delays outlast the timeout and
        // others do not.
        return {"delay", on({.kind = FaultKind::kDelay,
                             .delayMs = Below(static_cast<uint32_t>(options_.timeout) * 40)})};
      case 14: {
        // The copy lands after its request ended and before the next goes
        // out: that one must fail unsent, or be right.
        const uint32_t lateMs = 1 + Below(static_cast<uint32_t>(options_.timeout) * 5);
        // The second request waits lateMs + 20 ms, so the delayed copy has landed before it goes
        // out.
        return {"late copy", on({.kind = FaultKind::kDuplicate, .delayMs = lateMs}), 2,
                lateMs + 20};
      }
      default:
        // A fresh start asks every gateway for its network again.
        return {
            "split query", [this](int g) {
              gw(g).injectFault({.kind = FaultKind::kPieces,
                                 .command = anynet_sim::kNetworkQuery,
                                 .pieceSize = 1 + Below(12),
                                 .pauseMs = Below(static_cast<uint32_t>(options_.timeout) * 5)});
              // The restart must succeed, or the soak cannot continue and exits 2.
              if (ColdStart(intFile_, options_.timeout) != 0) std::exit(2);
            }};
    }
  }

  // One fault on one gateway, its hits sent only to that gateway, then one clean read that must
  // succeed.
  void Episode(long& sent) {
    const int g = static_cast<int>(Below(2));
    FaultPlan plan = PickFault();
    Row& row = rows_[plan.name];
    ++row.episodes;
    plan.inject(g);
    for (int i = 0; i < plan.hits; ++i) {
      if (i > 0 && plan.pauseMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.pauseMs));
      }
      // Pick(g) keeps every hit on the faulted gateway.
      Outcome o = Request(Pick(g));
      ++row.faulted[o.result >= 0 && o.result <= 2 ? o.result : 2];
      Check(plan.name, o, row);
      ++sent;
    }
    // Whatever the fault did, it is spent: the next request on that
    // gateway must be done, and right.
    gw(g).clearFaults();
    // The value is written straight into the controller first, so the single read must return
    // exactly it; addresses stay below 3999.
    const uint32_t address = Below(kWords - 1);
    const uint16_t value = Value();
    plc(g).writeWord(kDm, address, value);
    Outcome clean = ReadWords(g, Chance(50) ? 'F' : 'C', address, 1, false);
    ++sent;
    // A clean read without answer 0 becomes a violation; one with a wrong text already is one.
    if (clean.result == 0 && clean.wrong.empty()) {
      ++row.cleanDone;
    } else if (clean.wrong.empty()) {
      clean = Failed(clean, "first clean request after " + plan.name);
    }
    // The clean read bypasses Request, so its log lines are dropped here.
    DropLog();
    Check(plan.name, clean, row);
    if (options_.verbose) std::printf("%ld %s\n", sent, plan.name.c_str());
  }

  void Quiesce() {
    for (int i = 0; i < 2; ++i) {
      // Each gateway's recorded requests are cleared and it is given up to 500 ms, with 1 as the
      // connection count, before memory and descriptors are sampled.
      gw(i).clearRequests();
      gw(i).waitForOpenConnections(1, std::chrono::milliseconds(500));
    }
  }

  static long Descriptors() {
    long n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d) != nullptr) ++n;
      closedir(d);
    }
    return n;
  }

  static long ResidentKb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    // statm's second field is resident pages: with 4096-byte pages each counts 4 kB. An unreadable
    // file gives 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  }

  Options options_;
  // Seeded from --seed, so the same seed draws the same requests and faults.
  std::mt19937 random_;
  Gateway* gateways_[2] = {nullptr, nullptr};
  std::string intFile_;
  // A map, so the table prints sorted by fault name.
  std::map<std::string, Row> rows_;
  // Added to by each successful compare and moved into a row by Check.
  long checked_ = 0;
  std::FILE* log_ = nullptr;
};

}  // namespace
}  // namespace brelk::soak

int main(int argc, char** argv) {
  brelk::soak::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The next argument must be a whole non-negative base-10 number, or the soak exits 2.
    const auto value = [&]() -> long {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "soak: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0) {
        std::fprintf(stderr, "soak: bad value for %s\n", arg.c_str());
        std::exit(2);
      }
      return v;
    };
    if (arg == "--requests") {
      o.requests = value();
    } else if (arg == "--seed") {
      o.seed = static_cast<uint32_t>(value());
    } else if (arg == "--timeout") {
      o.timeout = static_cast<int32_t>(value());
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--log" && i + 1 < argc) {
      o.log = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: soak [--requests N] [--seed S] [--timeout HUNDREDTHS] [--verbose] "
                   "[--log FILE]\n");
      return 2;
    }
  }
  brelk::soak::Soak soak(o);
  return soak.Run();
}
