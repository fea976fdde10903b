// INT files of any content: the loader must stay within its buffers and the
// records, and release what it took.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/support/fake_platform.h"

// Input: one byte choosing which of the names the loader tries exists, four
// bytes of file number, then the file.
std::vector<std::string> FuzzSeeds() {
  const std::string number7 = {'\x07', '\0', '\0', '\0'};
  return {"\x02" + number7 + "A = 127.0.0.1\n1F001005!PLC_TIME=100\n\n",
          std::string(1, '\0') + number7 + "a = x\r\n =5\nZ=1.2.3.4 spare\n",
          "\x01" + std::string{'\x40', '\x42', '\x0f', '\0'} + std::string(300, 'x') + "=1\n" +
              "B = " + std::string(60, 'h') + "\n"};
}

namespace {
// The fake with its one INT file in memory.
struct MemoryFile : brelk::test::FakePlatform {
  MemoryFile();
  std::string file;
  std::string name;  // the one name that opens
  brelk::platform::Platform p;
};

std::FILE* OpenFromMemory(void* context, const char* name) {
  auto& memory = static_cast<MemoryFile&>(*static_cast<brelk::test::FakePlatform*>(context));
  if (memory.name != name) return nullptr;
  return memory.file.empty() ? std::tmpfile()
                             : fmemopen(memory.file.data(), memory.file.size(), "r");
}
bool NumericOnly(void*, const char* name, uint32_t* address) {
  // No name service while fuzzing: dotted literals only.
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  *address = a | b << 8 | c << 16 | d << 24;
  return true;
}

MemoryFile::MemoryFile() : p(platform()) {
  p.openText = &OpenFromMemory;
  p.lookupHost = &NumericOnly;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile memory;
  if (size < 5) return 0;
  int32_t number = 0;
  std::memcpy(&number, data + 1, sizeof number);
  char name[64];
  const char* const formats[] = {"BRELK%02d.INT", "BRELK%01d.INT", "BRELK.INT", "BRELK%03d.INT"};
  std::snprintf(name, sizeof name, formats[data[0] % 4], number);
  memory.name = name;
  memory.file.assign(reinterpret_cast<const char*>(data + 5), size - 5);
  brelk::test::Block block;
  DriverRequest request{block.get(), BRELK_COLD_START, number, {}, nullptr};
  (void)brelk::LoadIntFile(memory.p, &request);
  for (const ClockLocation& clock : block.block.clocks) {
    if (std::string(clock.gateName, sizeof clock.gateName).find('\0') == std::string::npos)
      __builtin_trap();
  }
  brelk::ReleaseNodes(brelk::platform::System(), block.block);
  memory.log.clear();
  return 0;
}
