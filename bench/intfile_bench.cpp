// Loading an INT file of 36 node lines (dotted addresses) and 50 clock lines.
#include <benchmark/benchmark.h>

#include <string>

#include "config/config.h"
#include "tests/support/fake_platform.h"

namespace brelk {
namespace {

void BM_LoadFullIntFile(benchmark::State& state) {
  test::FakePlatform fake;
  std::string file;
  for (int i = 0; i < 36; ++i) {
    // Keys run '0' to '9' and then 'A' to 'Z': i = 10 gives 'A' and i = 35 gives 'Z'. Each of the
    // 36 keys gets its own loopback address 127.0.1.(i+1).
    const char key = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
    file += std::string(1, key) + " = 127.0.1." + std::to_string(i + 1) + "\n";
  }
  // The 50 clock gates differ only in the two digits 10 to 59 after "1F0010".
  for (int i = 0; i < 50; ++i)
    file += "1F0010" + std::to_string(10 + i) + "!PLC_TIME=" + std::to_string(i) + "\n";
  fake.WriteFile("BRELK.INT", file);
  const platform::Platform& p = fake.platform();
  test::Block block;
  DriverRequest request{block.get(), BRELK_COLD_START, 0, {}, nullptr};
  for (auto _ : state) {
    if (LoadIntFile(p, &request) != Result::kDone) state.SkipWithError("load failed");
    // The log and the node table are cleared on each iteration, so every load starts from the same
    // state and nothing builds up across iterations.
    fake.log.clear();
    ReleaseNodes(platform::System(), block.block);
  }
}
BENCHMARK(BM_LoadFullIntFile);

}  // namespace
}  // namespace brelk

BENCHMARK_MAIN();
