/*
 * Drives the driver as a host would. Each call builds a DriverRequest on the plant's block and
 * passes it to Dispatch with the table p, so gateways are added before ColdStart writes the INT
 * file and starts the driver. AddGateway steers the fake's connects to the simulator's port. The
 * destructor ends the driver before it stops the simulator.
 */
#include "tests/support/plant.h"

#include "config/config.h"
#include "host/host.h"

namespace brelk::test {

Plant::Plant(Clock clock) : fake(Sockets::kReal, clock) {}

Plant::~Plant() {
  // The end request goes through the same block and table, and comes before sim.stop(), so the
  // driver ends while the simulated gateways still run.
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  Dispatch(p, &end);
  sim.stop();
}

anynet_sim::Gateway& Plant::AddGateway(const std::string& address,
                                       std::vector<anynet_sim::ControllerConfig> controllers,
                                       std::optional<std::string> networkText) {
  anynet_sim::GatewayConfig config;
  config.address = address;
  // The plant's port starts at 0; after the first gateway its reported port is reused for every
  // later one, and connectPort sends each driver connect there.
  config.port = port;
  config.networkText = std::move(networkText);
  config.controllers = std::move(controllers);
  anynet_sim::Gateway& gateway = sim.addGateway(config);
  port = gateway.port();
  fake.connectPort = port;
  return gateway;
}

int32_t Plant::ColdStart(const std::string& intFile, int32_t timeout) {
  fake.WriteFile("BRELK.INT", intFile);
  ColdStartParams params{};
  params.timeout = timeout;
  const int32_t rc = Call(BRELK_COLD_START, &params);
  // Drops what the cold start logged, so LogTexts shows only later lines.
  fake.log.clear();
  return rc;
}

int32_t Plant::ParseGate(const char* gate, AddressInfo* info, int32_t gateType, int32_t count,
                         bool blockGate) {
  ParseRecord record{};
  record.text = gate;
  record.gateType = gateType;
  record.count = count;
  const int32_t rc =
      Call(blockGate ? BRELK_BLOCK_ADDRESS_PARSER : BRELK_SINGLE_ADDRESS_PARSER, &record);
  *info = record.info;
  return rc;
}

IoRecord Plant::Io(const char* gate, const AddressInfo& info, void* data, int32_t gateType,
                   int32_t count) {
  // Only fills the record; the caller passes it to Call with the code it wants.
  IoRecord io{};
  io.text = gate;
  io.info = info;
  io.gateType = gateType;
  io.count = count;
  io.data = data;
  return io;
}

int32_t Plant::Call(int32_t code, IoRecord& io) {
  return Call(code, static_cast<void*>(&io));
}

int32_t Plant::Call(int32_t code, void* payload) {
  DriverRequest request{block.get(), code, 0, {}, payload};
  return Dispatch(p, &request);
}

NodeEntry& Plant::Node(char key) {
  return block.block.nodes[KeyToIndex(key)];
}

void PlantTest::Start(const std::string& intFile, int32_t timeout) {
  // On failure the ASSERT returns from Start only, not from the test body that called it.
  ASSERT_EQ(ColdStart(intFile, timeout), 0);
}

AddressInfo PlantTest::Parse(const std::string& gate, int32_t gateType, int32_t count,
                             bool blockGate) {
  AddressInfo info{};
  EXPECT_EQ(ParseGate(gate.c_str(), &info, gateType, count, blockGate), 0) << gate;
  return info;
}

std::optional<uint16_t> PlantTest::ReadWord(const std::string& gate) {
  const AddressInfo info = Parse(gate);
  uint8_t data[4] = {};
  IoRecord io = Io(gate.c_str(), info, data);
  if (Call(BRELK_SINGLE_READ, io) != 0) return std::nullopt;
  // The value sits in bytes 2 and 3, low byte first: data {0, 0, 0x34, 0x12} gives 0x1234.
  return static_cast<uint16_t>(data[2] | data[3] << 8);
}

double PlantTest::Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace brelk::test
