// A platform without sockets or a real clock: every socket call takes its
// outcome from a script of bytes (connects, waits, would-blocks, partial
// sends, receives in any pieces, closes, duplicates, the network-type
// answer), and a wait that runs out moves the test's clock on instead of
// sleeping. The exchange fuzz target feeds its input as the script; a test
// writes one out with the steps below and reads the clock afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_clock.h"

namespace brelk::test {

// The handle of the one socket the scripted platform hands out.
inline constexpr int kScriptedHandle = 7;

// Script bytes for the outcomes a test asks for; each call takes the next
// byte, an empty script answers as a 0 byte would.
namespace step {
inline constexpr uint8_t kCreated = 0;         // socketCreate
inline constexpr uint8_t kConnected = 0;       // connect: at once
inline constexpr uint8_t kConnecting = 1;      // connect: in progress
inline constexpr uint8_t kRefused = 5;         // connect: refused
inline constexpr uint8_t kWaitRunsOut = 0;     // wait: the time passes
inline constexpr uint8_t kWaitReady = 1;       // wait: ready
inline constexpr uint8_t kWaitSet = 1;         // setReceiveWait: done
inline constexpr uint8_t kNothingWaiting = 2;  // peek: a quiet connection
inline constexpr uint8_t kSentWhole = 3;       // send: every byte
inline constexpr uint8_t kInTime = 1;          // receive: something came in time
inline constexpr uint8_t kSilent = 0;          // receive: nothing by the deadline
inline constexpr uint8_t kAnswer = 3;          // recv: a well-formed answer, then
inline constexpr uint8_t kSlk = 0;             //   to the query: "SYSMAC SLK", else two
                                               //   bytes a, b for 8a + b data bytes
inline constexpr uint8_t kRawBytes = 5;        // recv: a count, then that many bytes
inline constexpr uint8_t kWhole = 0xFF;        // recv, last: taken in one piece
}  // namespace step

class ScriptedPlatform {
 public:
  ScriptedPlatform();
  ~ScriptedPlatform();
  ScriptedPlatform(const ScriptedPlatform&) = delete;
  ScriptedPlatform& operator=(const ScriptedPlatform&) = delete;

  // The system platform with sockets, clock and log scripted (local time
  // is 2024-03-15 10:30:45 unless the script says it failed).
  const platform::Platform& platform() const { return table_; }

  // Starts a script: the gateway has sent nothing, the clock stands at 0
  // and the log is empty.
  void Start(const uint8_t* data, size_t size);
  void Start(const std::vector<uint8_t>& script);
  bool Ended() const;
  uint8_t NextByte();

  // The clock: moved on only by the waits that run out, and by the test.
  TestClock& clock();
  // Texts of the messages logged since the script started.
  const std::vector<std::string>& Log() const;

  struct State;  // what the table's context points at

 private:
  std::unique_ptr<State> state_;
  platform::Platform table_;
};

}  // namespace brelk::test
