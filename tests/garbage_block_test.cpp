// Blocks the host did not zero, or changed behind the driver's back: the
// driver never crashes on them, never closes a descriptor or frees memory it
// did not create, and leaks nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "config/config.h"
#include "host/host.h"
#include "tests/support/plant.h"

// A host where the kernel refuses to copy memory (qemu-user, seccomp) and
// no descriptor is free: the driver's calls come here first.
bool gRefuseCopies = false;

extern "C" ssize_t process_vm_readv(pid_t pid, const iovec* local, unsigned long localCount,
                                    const iovec* remote, unsigned long remoteCount,
                                    unsigned long flags) {
  if (gRefuseCopies) {
    errno = ENOSYS;
    return -1;
  }
  return syscall(SYS_process_vm_readv, pid, local, localCount, remote, remoteCount, flags);
}

extern "C" int pipe2(int ends[2], int flags) {
  if (gRefuseCopies) {
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(syscall(SYS_pipe2, ends, flags));
}

namespace brelk {
namespace {

using Lines = std::vector<std::string>;

// Whether this kernel wipes a page marked so in a forked child (qemu-user
// takes the mark and does nothing).
bool KernelWipesOnFork() {
#ifdef MADV_WIPEONFORK
  const long size = sysconf(_SC_PAGESIZE);
  void* page = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  const bool marked = madvise(page, static_cast<size_t>(size), MADV_WIPEONFORK) == 0;
  *static_cast<volatile int*>(page) = 1;
  const pid_t child = marked ? fork() : -1;
  if (child == 0) _exit(*static_cast<volatile int*>(page) == 0 ? 0 : 1);
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  munmap(page, static_cast<size_t>(size));
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  return false;
#endif
}

constexpr char kGate[] = "1F001005D00100";
constexpr uint8_t kDM = 0x82;

int CountOpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the listing's own
}

// The simulator closes its end of a connection when it sees the driver's
// close, a moment later: wait for the count to settle.
int DescriptorsSettledAt(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = CountOpenDescriptors();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = CountOpenDescriptors();
  }
  return count;
}

class GarbageBlockTest : public test::PlantTest {
 protected:
  void SetUp() override {
    PlantTest::SetUp();
    gw = &AddGateway("127.0.8.31");
    plc = &gw->controller(1, 5);
    Start(kIntFile);
    info = Parse(kGate);
    End();
    // Descriptors of the host's own at numbers a garbage block may name.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    const int opened[] = {ends[0], ends[1], devNull};
    for (size_t i = 0; i < std::size(sentinels); ++i) {
      ASSERT_EQ(dup2(opened[i], sentinels[i]), sentinels[i]);
      close(opened[i]);
    }
  }
  void TearDown() override {
    for (const int fd : sentinels) close(fd);
  }

  void End() {
    DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
    EXPECT_EQ(Dispatch(p, &end), 0);
  }

  // Parse, read and write the gate; with the node loaded they must work.
  void UseGate(bool loaded) {
    AddressInfo parsed{};
    EXPECT_EQ(ParseGate(kGate, &parsed), loaded ? 0 : 1);
    plc->writeWord(kDM, 100, 0x0F0F);
    uint8_t data[4] = {};
    IoRecord read = Io(kGate, info, data);
    EXPECT_EQ(Call(BRELK_SINGLE_READ, read), loaded ? 0 : 1);
    EXPECT_EQ(data[2] | data[3] << 8, loaded ? 0x0F0F : 0);
    uint8_t value[4] = {0, 0, 0x34, 0x12};
    IoRecord write = Io(kGate, info, value);
    EXPECT_EQ(Call(BRELK_SINGLE_WRITE, write), loaded ? 0 : 1);
    EXPECT_EQ(plc->readWord(kDM, 100), loaded ? 0x1234 : 0x0F0F);
  }

  // The block as `fill` leaves it, cold started with the INT file there or
  // not, used and ended. (Before its cold start a block is used only
  // zeroed: a host's block is the driver's from ColdStart on.)
  void Run(const std::function<void(DriverPrivate&)>& fill) {
    for (const bool intFile : {true, false}) {
      SCOPED_TRACE(intFile ? "INT file" : "no INT file");
      fake.Clear();
      fake.connectPort = port;
      const int before = CountOpenDescriptors();
      std::memset(&block.block, 0, sizeof block.block);
      UseGate(false);
      fill(block.block);
      if (intFile) fake.WriteFile("BRELK.INT", kIntFile);
      ColdStartParams params{};
      params.timeout = 20;
      EXPECT_EQ(Call(BRELK_COLD_START, &params), intFile ? 0 : 1);
      UseGate(intFile);
      End();
      EXPECT_EQ(DescriptorsSettledAt(before), before);
      // Each socket the driver made it closed once; none else.
      const std::set<int> closed(fake.closes.begin(), fake.closes.end());
      EXPECT_EQ(closed.size(), fake.closes.size());
      EXPECT_EQ(static_cast<int>(fake.closes.size()), fake.socketsCreated);
      for (const int fd : sentinels) {
        EXPECT_EQ(closed.count(fd), 0u) << fd;
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
      }
      int unread = -1;
      EXPECT_EQ(ioctl(sentinels[0], FIONREAD, &unread), 0);
      EXPECT_EQ(unread, 0) << "bytes sent into the host's pipe";
      if (::testing::Test::HasFailure()) return;
    }
  }

  static constexpr const char* kIntFile = "1 = 127.0.8.31\n";
  const int sentinels[3] = {500, 501, 502};  // pipe read end, write end, /dev/null
  anynet_sim::Gateway* gw = nullptr;
  anynet_sim::Controller* plc = nullptr;
  AddressInfo info{};
};

// Every key that matches its slot ('0'-'9', 'A'-'Z') comes out of some byte;
// the sockets either hold the fill or name the host's descriptors.
TEST_F(GarbageBlockTest, EverySingleByteFill) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    for (const bool hostSockets : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "fill " << byte << (hostSockets ? " sockets" : ""));
      Run([&](DriverPrivate& b) {
        std::memset(&b, byte, sizeof b);
        if (!hostSockets) return;
        for (int i = 0; i < BRELK_NODE_COUNT; ++i) b.nodes[i].socket = sentinels[i % 3];
      });
      if (HasFailure()) return;
    }
  }
}

TEST_F(GarbageBlockTest, SeededRandomFills) {
  std::mt19937 random(20380119);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Run([&](DriverPrivate& b) {
      auto* raw = reinterpret_cast<uint8_t*>(&b);
      for (size_t i = 0; i < sizeof b; ++i) raw[i] = static_cast<uint8_t>(random());
      // Every other round the keys match and the sockets name the host's,
      // so only the host names decide.
      if (round % 2 == 0) return;
      for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
        b.nodes[i].key = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
        b.nodes[i].socket = sentinels[static_cast<size_t>(random()) % 3];
      }
    });
    if (HasFailure()) return;
  }
}

// Host names that point at readable memory: into the block itself, at
// another block's record, at a record freed since.
TEST_F(GarbageBlockTest, ReadableHostNamesThatAreNotTheDrivers) {
  test::Block other;
  fake.WriteFile("BRELK.INT", kIntFile);
  ColdStartParams params{};
  params.timeout = 20;
  DriverRequest start{other.get(), BRELK_COLD_START, 0, {}, &params};
  ASSERT_EQ(Dispatch(p, &start), 0);
  const NodeEntry otherNode = other.block.nodes[1];
  const auto pointingAt = [&](char* hostName) {
    return [&, hostName](DriverPrivate& b) {
      std::memset(&b, 0, sizeof b);
      for (int i = 0; i < BRELK_NODE_COUNT; ++i) {
        b.nodes[i] = otherNode;
        b.nodes[i].key = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
        b.nodes[i].hostName = hostName;
        b.nodes[i].socket = sentinels[i % 3];
      }
    };
  };
  {
    SCOPED_TRACE("into the block");
    Run(pointingAt(reinterpret_cast<char*>(&block.block) + 64));
  }
  {
    SCOPED_TRACE("another block's record");
    Run(pointingAt(otherNode.hostName));
    EXPECT_TRUE(NodeLoaded(other.block.nodes[1], 1)) << "the other block's node is gone";
  }
  DriverRequest end{other.get(), BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
  {
    SCOPED_TRACE("a freed record");
    Run(pointingAt(otherNode.hostName));
  }
}

// Cold start twice on a block with connections open: the first load's
// sockets close, its memory goes (LeakSanitizer or valgrind tell).
TEST_F(GarbageBlockTest, SecondColdStartClosesTheFirstLoadsSockets) {
  const int before = CountOpenDescriptors();
  Start(kIntFile);
  UseGate(true);
  const int32_t first = Node('1').socket;
  ASSERT_GT(first, 0);
  EXPECT_GT(CountOpenDescriptors(), before);
  Start(kIntFile);
  EXPECT_NE(std::find(fake.closes.begin(), fake.closes.end(), first), fake.closes.end());
  EXPECT_EQ(DescriptorsSettledAt(before), before);
  UseGate(true);
  End();
  EXPECT_EQ(DescriptorsSettledAt(before), before);
}

// A host that overwrote a loaded node's socket: the driver closes its own,
// never the one written there, and uses the node no more until restarted.
TEST_F(GarbageBlockTest, OverwrittenSocketIsNotClosedNorUsed) {
  const int before = CountOpenDescriptors();
  Start(kIntFile);
  UseGate(true);
  const int32_t own = Node('1').socket;
  Node('1').socket = sentinels[1];
  uint8_t data[4] = {};
  IoRecord read = Io(kGate, info, data);
  EXPECT_EQ(Call(BRELK_SINGLE_READ, read), 1);
  End();
  EXPECT_EQ(fake.closes, std::vector<int>{own});
  EXPECT_NE(fcntl(sentinels[1], F_GETFD), -1);
  int unread = -1;
  EXPECT_EQ(ioctl(sentinels[0], FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "bytes sent into the host's pipe";
  EXPECT_EQ(DescriptorsSettledAt(before), before);
}

// A copy of a loaded block, put back after EndKel freed what it names.
TEST_F(GarbageBlockTest, StaleCopyAfterEndKelIsNotFreedAgain) {
  Start(kIntFile);
  UseGate(true);
  const DriverPrivate copy = block.block;
  End();
  block.block = copy;
  fake.closes.clear();
  End();
  EXPECT_TRUE(fake.closes.empty());
}

// A host that forks after ColdStart: the child never uses or shuts down
// the parent's connection (it refuses, saying why once), and the parent's
// answers stay its own.
TEST_F(GarbageBlockTest, ForkedChildNeverUsesTheParentsConnection) {
  if (!KernelWipesOnFork()) GTEST_SKIP() << "this kernel does not wipe pages in a child";
  Start(kIntFile);
  UseGate(true);
  const int accepted = gw->connectionsAccepted();
  gw->clearRequests();
  const pid_t child = fork();
  if (child == 0) {
    // No test macros here: the child reports through its exit status.
    fake.log.clear();
    fake.shutdowns.clear();
    int failed = 0;
    uint8_t data[4] = {};
    IoRecord read = Io(kGate, info, data);
    for (int i = 0; i < 2; ++i) failed |= Call(BRELK_SINGLE_READ, read) == 1 ? 0 : 1;
    const Lines said{
        "BRELK> Node 1 was loaded by another process: requests refused in this one until its "
        "ColdStart"};
    failed |= LogTexts() == said ? 0 : 2;
    DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
    Dispatch(p, &end);
    failed |= fake.shutdowns.empty() ? 0 : 4;
    _exit(failed);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 read answered, 2 lines, 4 shut down";
  EXPECT_TRUE(gw->requests().empty()) << "the child sent on the parent's connection";
  UseGate(true);
  EXPECT_EQ(gw->connectionsAccepted(), accepted) << "the parent's connection was lost";
  End();
}

// A block the host moved or copied after ColdStart: requests on the one it
// holds now are refused with one line, sending nothing. The host holds one
// block, so an EndKel or ColdStart on the one it used closes and frees what
// it names (the block it came from is gone, or ended with it: an EndKel
// there closes nothing again), unless a request on the original showed it
// still in use.
TEST_F(GarbageBlockTest, MovedBlockIsRefusedWithOneLineAndEndedWhole) {
  struct Case {
    const char* name;
    bool originalUsedAfter;
    int32_t ending;
    bool endsTheNode;
  };
  const Case cases[] = {
      {.name = "moved, ended",
       .originalUsedAfter = false,
       .ending = BRELK_END_KEL,
       .endsTheNode = true},
      {.name = "moved, cold-started",
       .originalUsedAfter = false,
       .ending = BRELK_COLD_START,
       .endsTheNode = true},
      {.name = "copied, original in use",
       .originalUsedAfter = true,
       .ending = BRELK_END_KEL,
       .endsTheNode = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kIntFile);
    UseGate(true);
    const int32_t own = Node('1').socket;
    test::Block moved;
    moved.block = block.block;
    const auto call = [&](int32_t code, void* payload) {
      DriverRequest request{moved.get(), code, 0, {}, payload};
      return Dispatch(p, &request);
    };
    fake.log.clear();
    gw->clearRequests();
    ParseRecord parse{};
    parse.text = kGate;
    parse.count = 1;
    EXPECT_EQ(call(BRELK_SINGLE_ADDRESS_PARSER, &parse), 1);
    uint8_t data[4] = {0, 0, 0x34, 0x12};
    IoRecord io = Io(kGate, info, data);
    EXPECT_EQ(call(BRELK_SINGLE_READ, &io), 1);
    EXPECT_EQ(call(BRELK_SINGLE_WRITE, &io), 1);
    EXPECT_EQ(LogTexts(), Lines{"BRELK> Node 1 was loaded into another block: the host moved or "
                                "copied it after ColdStart, requests refused"});
    EXPECT_TRUE(gw->requests().empty());
    if (c.originalUsedAfter) UseGate(true);

    fake.closes.clear();
    ColdStartParams params{};
    params.timeout = 100;
    EXPECT_EQ(call(c.ending, c.ending == BRELK_COLD_START ? &params : nullptr), 0);
    EXPECT_EQ(fake.closes, c.endsTheNode ? std::vector<int>{own} : std::vector<int>{});
    if (c.ending != BRELK_END_KEL) {
      EXPECT_EQ(call(BRELK_END_KEL, nullptr), 0);
    }
    for (const NodeEntry& node : moved.block.nodes) EXPECT_EQ(node.hostName, nullptr);
    if (!c.endsTheNode) UseGate(true);
    fake.closes.clear();
    End();
    EXPECT_EQ(fake.closes, c.endsTheNode ? std::vector<int>{} : std::vector<int>{own});
  }
}

// EndKel where no node can be checked: nothing is cleared, closed or freed
// on a guess, each node says so, and a later EndKel ends them.
TEST_F(GarbageBlockTest, UncheckedNodesAreLeftForALaterEndKel) {
  Start(kIntFile);
  UseGate(true);
  const int32_t socket = Node('1').socket;
  fake.log.clear();
  fake.closes.clear();
  gRefuseCopies = true;
  DriverRequest end{block.get(), BRELK_END_KEL, 0, {}, nullptr};
  EXPECT_EQ(Dispatch(p, &end), 0);
  gRefuseCopies = false;
  EXPECT_EQ(LogTexts(),
            Lines{"BRELK> Node 1 could not be checked (no descriptor free): left as it is"});
  EXPECT_TRUE(fake.closes.empty());
  EXPECT_EQ(Node('1').socket, socket);
  End();
  EXPECT_EQ(fake.closes, std::vector<int>{socket});
}

TEST(CopyIfReadableTest, TellsReadableMemoryFromTheRest) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* pages =
      static_cast<uint8_t*>(mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 0x5C, static_cast<size_t>(page));
  ASSERT_EQ(mprotect(pages + page, static_cast<size_t>(page), PROT_NONE), 0);
  uint8_t copy[16] = {};
  EXPECT_TRUE(platform::CopyIfReadable(pages + page - 16, copy, sizeof copy));
  EXPECT_EQ(copy[0], 0x5C);
  EXPECT_EQ(copy[15], 0x5C);
  EXPECT_FALSE(platform::CopyIfReadable(pages + page - 8, copy, sizeof copy));  // straddles
  EXPECT_FALSE(platform::CopyIfReadable(pages + page, copy, sizeof copy));
  EXPECT_FALSE(platform::CopyIfReadable(nullptr, copy, sizeof copy));
  munmap(pages, static_cast<size_t>(2 * page));
}

}  // namespace
}  // namespace brelk
