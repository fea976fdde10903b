// FINS commands as the controller answers them.
#include <cstdio>

#include "anynet_sim/frame.h"
#include "bytes.h"
#include "controller_core.h"

namespace anynet_sim::detail {

namespace {

// A two-byte FINS end code, main and sub, with its log text.
struct EndCode {
  uint8_t main;
  uint8_t sub;
  const char* text;
};

// clang-format off
constexpr EndCode kNormal           = {0x00, 0x00, "normal"};
constexpr EndCode kUndefinedCommand = {0x04, 0x01, "undefined command"};
constexpr EndCode kCommandTooLong   = {0x10, 0x01, "command too long"};
constexpr EndCode kCommandTooShort  = {0x10, 0x02, "command too short"};
constexpr EndCode kDataMismatch     = {0x10, 0x03, "count and data differ"};
constexpr EndCode kNoSuchArea       = {0x11, 0x01, "no such area"};
constexpr EndCode kAddressRange     = {0x11, 0x03, "address out of range"};
constexpr EndCode kResponseTooLong  = {0x11, 0x0B, "response too long"};
constexpr EndCode kParameterError   = {0x11, 0x0C, "parameter error"};
// FinsEndText searches only this list.
constexpr EndCode kEndCodes[] = {kNormal, kUndefinedCommand, kCommandTooLong, kCommandTooShort,
                                 kDataMismatch, kNoSuchArea, kAddressRange, kResponseTooLong,
                                 kParameterError};
// clang-format on

constexpr size_t kReadRequestSize = 8;  // 01 01 area addrHi addrLo bit countHi countLo
// Room for data in an answer frame: header, command echo and end code come first.
constexpr size_t kAnswerDataRoom = kMaxAnswerFrame - kHeaderSize - 4;

// FINS mode byte of the RUN command and of the status answer.
constexpr uint8_t kFinsModeProgram = 0x00;
constexpr uint8_t kFinsModeMonitor = 0x02;
constexpr uint8_t kFinsModeRun = 0x04;

// Error word and message of a controller in the error state.
constexpr uint16_t kNonFatalFal = 0x0040;
constexpr uint16_t kFalNumber = 0x0001;
constexpr char kErrorMessage[] = "SIM FAL 001";
// Fixed width of the status message field; shorter text is padded with spaces.
constexpr size_t kMessageSize = 16;

// Echoes the first two body bytes, the command code, using 0 for missing ones, then the end code:
// a one-byte body 01 with command too short gives 01 00 10 02.
std::vector<uint8_t> Answer(std::span<const uint8_t> body, EndCode end) {
  std::vector<uint8_t> out;
  Append8(out, body.size() > 0 ? body[0] : 0);
  Append8(out, body.size() > 1 ? body[1] : 0);
  Append8(out, end.main);
  Append8(out, end.sub);
  return out;
}

// Length test shared by the fixed-size commands.
bool SizeIs(std::span<const uint8_t> body, size_t want, std::vector<uint8_t>& error) {
  // On a mismatch fills error with too short or too long and returns false; the caller returns
  // that answer as it is.
  if (body.size() == want) return true;
  error = Answer(body, body.size() < want ? kCommandTooShort : kCommandTooLong);
  return false;
}

// Any mode other than monitor and run reports as program.
uint8_t FinsModeByte(Mode m) {
  switch (m) {
    case Mode::kMonitor:
      return kFinsModeMonitor;
    case Mode::kRun:
      return kFinsModeRun;
    default:
      return kFinsModeProgram;
  }
}

// bcd holds 5 to 7 bytes after the command code, and missing second and weekday values stay 0. For
// example 24 05 17 13 45 sets 2024-05-17 13:45:00.
bool ReadClock(std::span<const uint8_t> bcd, DateTime& t) {
  unsigned v[7] = {0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < bcd.size(); ++i) {
    if (!FromBcd(bcd[i], v[i])) return false;
  }
  t.year = FullYear(v[0]);
  t.month = static_cast<int>(v[1]);
  t.day = static_cast<int>(v[2]);
  t.hour = static_cast<int>(v[3]);
  t.minute = static_cast<int>(v[4]);
  t.second = static_cast<int>(v[5]);
  // The day of week is derived from the date; a given one only has to be plausible.
  return IsValid(t) && (bcd.size() < 7 || v[6] <= 6);
}

}  // namespace

// handleFins matches the big-endian code in the first two body bytes against this table, and
// DescribeFins takes the names from it.
const ControllerCore::FinsCommand ControllerCore::kFinsCommands[8] = {
    {0x0101, "read", &ControllerCore::finsRead},
    {0x0102, "write", &ControllerCore::finsWrite},
    {0x0401, "run", &ControllerCore::finsRun},
    {0x0402, "stop", &ControllerCore::finsStop},
    {0x0601, "status-read", &ControllerCore::finsStatus},
    {0x0701, "clock-read", &ControllerCore::finsClockRead},
    {0x0702, "clock-write", &ControllerCore::finsClockWrite},
    {0x2101, "error-clear", &ControllerCore::finsErrorClear},
};

// Bodies under two bytes are answered before the lock is taken; every handler then runs with mu_
// held, which cell, setCell and now require.
std::vector<uint8_t> ControllerCore::handleFins(std::span<const uint8_t> body) {
  if (body.size() < 2) return Answer(body, kCommandTooShort);
  const uint16_t code = Get16be(body.data());
  std::lock_guard lock(mu_);
  for (const FinsCommand& c : kFinsCommands) {
    if (c.code == code) return (this->*c.handler)(body);
  }
  return Answer(body, kUndefinedCommand);
}

std::vector<uint8_t> ControllerCore::finsRead(std::span<const uint8_t> body) {
  std::vector<uint8_t> out;
  if (!SizeIs(body, kReadRequestSize, out)) return out;
  const AreaView* area = FindFinsArea(body[2]);
  if (area == nullptr) return Answer(body, kNoSuchArea);
  if (body[5] != 0) return Answer(body, kParameterError);  // word access only
  const uint32_t address = Get16be(&body[3]);
  const uint32_t count = Get16be(&body[6]);
  // The range is checked before the answer size; the sum is 32-bit, so two 0xFFFF values cannot
  // wrap.
  if (address + count > area->size) return Answer(body, kAddressRange);
  const bool bytes = IsByteWide(area->store);
  // Byte-wide areas use one data byte per cell, others two: reading 10 words adds 20 bytes to the
  // 4-byte echo and end code.
  if (size_t{count} * (bytes ? 1 : 2) > kAnswerDataRoom) return Answer(body, kResponseTooLong);
  out = Answer(body, kNormal);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = cell(area->store, area->base + address + i);
    if (bytes) {
      Append8(out, static_cast<uint8_t>(v));
    } else {
      Append16be(out, v);
    }
  }
  return out;
}

// Accepted in any mode, unlike the C-mode write. Data after the 8-byte header must be exactly
// count cells wide: 2 words need 4 data bytes, a 12-byte body. The length mismatch is reported
// before an address range error, and either error writes nothing.
std::vector<uint8_t> ControllerCore::finsWrite(std::span<const uint8_t> body) {
  if (body.size() < kReadRequestSize) return Answer(body, kCommandTooShort);
  const AreaView* area = FindFinsArea(body[2]);
  if (area == nullptr) return Answer(body, kNoSuchArea);
  if (body[5] != 0) return Answer(body, kParameterError);
  const uint32_t address = Get16be(&body[3]);
  const uint32_t count = Get16be(&body[6]);
  const bool bytes = IsByteWide(area->store);
  const std::span<const uint8_t> data = body.subspan(kReadRequestSize);
  if (data.size() != size_t{count} * (bytes ? 1 : 2)) return Answer(body, kDataMismatch);
  if (address + count > area->size) return Answer(body, kAddressRange);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = bytes ? data[i] : Get16be(&data[size_t{2} * i]);
    setCell(area->store, area->base + address + i, v);
  }
  return Answer(body, kNormal);
}

// Bodies of 2, 4 or 5 bytes are accepted, and the program number is not read. A mode byte other
// than run or monitor is a parameter error that leaves the mode as it was. 04 01 FF FF 04 goes to
// RUN.
std::vector<uint8_t> ControllerCore::finsRun(std::span<const uint8_t> body) {
  // 04 01 [program number hi lo [mode]]; without a mode byte the controller goes to monitor.
  if (body.size() == 3) return Answer(body, kCommandTooShort);
  if (body.size() > 5) return Answer(body, kCommandTooLong);
  Mode next = Mode::kMonitor;
  if (body.size() == 5) {
    if (body[4] == kFinsModeRun) {
      next = Mode::kRun;
    } else if (body[4] != kFinsModeMonitor) {
      return Answer(body, kParameterError);
    }
  }
  mode_ = next;
  return Answer(body, kNormal);
}

std::vector<uint8_t> ControllerCore::finsStop(std::span<const uint8_t> body) {
  // Two or four bytes; 3 reads as too short, 5 or more as too long.
  if (body.size() != 2 && body.size() != 4) {
    return Answer(body, body.size() < 4 ? kCommandTooShort : kCommandTooLong);
  }
  mode_ = Mode::kProgram;
  return Answer(body, kNormal);
}

// The answer is 30 bytes: 4 of echo and end code, then status and mode, four 16-bit words (fatal,
// non-fatal, message flags, FAL number) and the 16-byte message.
std::vector<uint8_t> ControllerCore::finsStatus(std::span<const uint8_t> body) {
  std::vector<uint8_t> out;
  if (!SizeIs(body, 2, out)) return out;
  out = Answer(body, kNormal);
  Append8(out, mode_ == Mode::kProgram ? 0x00 : 0x01);  // operating status: 01 = running
  Append8(out, FinsModeByte(mode_));
  Append16be(out, 0);                                    // fatal errors
  Append16be(out, error_ ? kNonFatalFal : uint16_t{0});  // non-fatal errors
  Append16be(out, 0);                                    // message flags
  Append16be(out, error_ ? kFalNumber : uint16_t{0});
  const char* message = error_ ? kErrorMessage : "";
  bool ended = false;
  for (size_t i = 0; i < kMessageSize; ++i) {
    // Once the NUL is reached, ended short-circuits the test, so no byte past the string is read
    // and the rest of the field becomes spaces.
    ended = ended || message[i] == '\0';
    Append8(out, ended ? ' ' : static_cast<uint8_t>(message[i]));
  }
  return out;
}

std::vector<uint8_t> ControllerCore::finsClockRead(std::span<const uint8_t> body) {
  std::vector<uint8_t> out;
  if (!SizeIs(body, 2, out)) return out;
  const DateTime t = now();
  out = Answer(body, kNormal);
  // Seven BCD bytes: two-digit year, month, day, hour, minute, second and the weekday from
  // FromSeconds, 0 for Sunday; the answer is 11 bytes.
  for (int v : {t.year % 100, t.month, t.day, t.hour, t.minute, t.second, t.weekday}) {
    Append8(out, ToBcd(static_cast<unsigned>(v)));
  }
  return out;
}

std::vector<uint8_t> ControllerCore::finsClockWrite(std::span<const uint8_t> body) {
  // year month day hour minute [second [day of week]]
  if (body.size() < 7) return Answer(body, kCommandTooShort);
  if (body.size() > 9) return Answer(body, kCommandTooLong);
  DateTime t;
  // The 5 to 7 bytes after the code go to ReadClock, and any invalid field leaves the clock
  // untouched.
  if (!ReadClock(body.subspan(2), t)) return Answer(body, kParameterError);
  setNow(t);
  return Answer(body, kNormal);
}

std::vector<uint8_t> ControllerCore::finsErrorClear(std::span<const uint8_t> body) {
  // Any error code clears: the simulated controller has only one error to clear.
  std::vector<uint8_t> out;
  // Exactly four bytes: the command code and a two-byte error code.
  if (!SizeIs(body, 4, out)) return out;
  error_ = false;
  return Answer(body, kNormal);
}

const char* FinsEndText(uint8_t main, uint8_t sub) {
  // Any main code with bit 7 set is a relay error whatever the sub code, for example 91 03;
  // DescribeFault adds the relay bytes for such codes.
  if (main & 0x80) return "relay error";
  for (const EndCode& e : kEndCodes) {
    if (e.main == main && e.sub == sub) return e.text;
  }
  return nullptr;
}

// Used for the log only, so it rejects nothing. Read and write show the area by name, or as areaNN
// for an unknown code, with address and count from any body of at least 8 bytes. Run shows its
// mode byte only when the body has all 5 bytes.
std::string DescribeFins(std::span<const uint8_t> body) {
  char buf[128];
  if (body.size() < 2) return "short FINS body";
  const uint16_t code = Get16be(body.data());
  const char* name = "unknown";
  for (const auto& c : ControllerCore::kFinsCommands) {
    if (c.code == code) name = c.name;
  }
  if ((code == 0x0101 || code == 0x0102) && body.size() >= kReadRequestSize) {
    const AreaView* area = FindFinsArea(body[2]);
    char areaName[16];
    if (area != nullptr) {
      std::snprintf(areaName, sizeof areaName, "%s", area->name);
    } else {
      std::snprintf(areaName, sizeof areaName, "area%02X", body[2]);
    }
    std::snprintf(buf, sizeof buf, "%04X %s %s(%02X) addr %u count %u", code, name, areaName,
                  body[2], Get16be(&body[3]), Get16be(&body[6]));
  } else if (code == 0x0401 && body.size() == 5) {
    std::snprintf(buf, sizeof buf, "%04X %s mode %02X", code, name, body[4]);
  } else {
    std::snprintf(buf, sizeof buf, "%04X %s", code, name);
  }
  return buf;
}

}  // namespace anynet_sim::detail
