// Writes through the dispatch against the simulator on loopback: a word,
// and a bit (a read and a write).
#include <benchmark/benchmark.h>

#include <string>

#include "anynet_sim/sim.h"
#include "host/host.h"
#include "tests/support/plant.h"

namespace brelk {
namespace {

constexpr char kAddress[] = "127.0.9.2";

// One simulated gateway and a cold-started driver block, shared by all runs.
struct BenchPlant : test::Plant {
  // The gateway and the cold start are set up once here, so their cost is outside every timed
  // loop. The INT text names node key 1 at the simulated gateway's address.
  BenchPlant() {
    gateway = &AddGateway(kAddress);
    ColdStart(std::string("1 = ") + kAddress + "\n", 200);
  }
  // The defaults describe a single, word-wide, non-block gate.
  AddressInfo Parse(const char* gate, int32_t gateType = 0, int32_t count = 1,
                    bool blockGate = false) {
    AddressInfo info{};
    ParseGate(gate, &info, gateType, count, blockGate);
    return info;
  }
  // A new IoRecord is built on each call; info must come from Parse of the same gate text.
  int32_t Run(int32_t code, const char* gate, const AddressInfo& info, void* data,
              int32_t gateType = 0, int32_t count = 1) {
    IoRecord io = Io(gate, info, data, gateType, count);
    return Call(code, io);
  }
  anynet_sim::Gateway* gateway = nullptr;
};

// The function-local static is built on first use and shared by both benchmarks.
BenchPlant& ThePlant() {
  static BenchPlant plant;
  return plant;
}

// The log is cleared on every iteration so it does not grow over the run; a non-zero code skips
// the benchmark with an error.
void Check(benchmark::State& state, int32_t rc) {
  if (rc != 0) state.SkipWithError("request failed");
  ThePlant().fake.log.clear();
}

void BM_DriverSingleWrite(benchmark::State& state) {
  BenchPlant& plant = ThePlant();
  const char* gate = "1F001005D00200";
  const AddressInfo info = plant.Parse(gate);
  // The first two bytes stay zero, and bytes 2 and 3 hold the value low byte first, so 0x1234 is
  // written.
  uint8_t data[4] = {0, 0, 0x34, 0x12};
  for (auto _ : state) Check(state, plant.Run(BRELK_SINGLE_WRITE, gate, info, data));
}
BENCHMARK(BM_DriverSingleWrite);

void BM_DriverBitWrite(benchmark::State& state) {
  BenchPlant& plant = ThePlant();
  const char* gate = "1F001005D0020007";
  const AddressInfo info = plant.Parse(gate, BRELK_GATE_BIT);
  uint8_t data[4] = {0, 0, 1, 0};
  for (auto _ : state) {
    // The value alternates: the first iteration turns 1 into 0, so successive writes clear and
    // then set the bit.
    data[2] ^= 1;
    Check(state, plant.Run(BRELK_SINGLE_WRITE, gate, info, data, BRELK_GATE_BIT));
  }
}
BENCHMARK(BM_DriverBitWrite);

}  // namespace
}  // namespace brelk

BENCHMARK_MAIN();
