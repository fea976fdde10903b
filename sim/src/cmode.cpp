// C-mode commands as the controller answers them.
#include <cstdio>

#include "anynet_sim/frame.h"
#include "bytes.h"
#include "controller_core.h"

namespace anynet_sim::detail {

namespace {

// A one-byte C-mode end code and its log text.
struct EndCode {
  uint8_t code;
  const char* text;
};
// clang-format off
constexpr EndCode kNormal       = {0x00, "normal"};
constexpr EndCode kRunMode      = {0x01, "not executable in RUN mode"};
constexpr EndCode kAddressOver  = {0x04, "address over"};
constexpr EndCode kFormatError  = {0x14, "format error"};
constexpr EndCode kEntryData    = {0x15, "entry data error"};
constexpr EndCode kNotSupported = {0x16, "command not supported"};
constexpr EndCode kFrameLength  = {0x18, "answer too long"};
// CModeEndText searches only this list, so an end code defined above but left out here reads as
// nullptr.
constexpr EndCode kEndCodes[] = {kNormal, kRunMode, kAddressOver, kFormatError, kEntryData,
                                 kNotSupported, kFrameLength};

// Mode byte of the mode change command and of the status answer.
constexpr uint8_t kCModeProgram = 0x01;
constexpr uint8_t kCModeMonitor = 0x02;
constexpr uint8_t kCModeRun     = 0x04;

// Status answer bytes 2-4.
constexpr uint8_t kStatusErrorFlag = 0x40;  // the controller is in its error state
constexpr uint8_t kNetworkInRing   = 0x01;  // the node takes part in the network
constexpr uint8_t kLanNormal       = 0x00;
// clang-format on

constexpr size_t kReadRequestSize = 5;  // code addrHi addrLo countHi countLo
// Data bytes that fit in an answer after the frame header and the two-byte echo and end code.
constexpr size_t kAnswerDataRoom = kMaxAnswerFrame - kHeaderSize - 2;
constexpr size_t kClockWriteSize = 8;  // 2D mm ss dd hh yy MM dow

// Any mode other than monitor and run, program included, reports as program.
uint8_t ModeByte(Mode m) {
  switch (m) {
    case Mode::kMonitor:
      return kCModeMonitor;
    case Mode::kRun:
      return kCModeRun;
    default:
      return kCModeProgram;
  }
}

}  // namespace

const ControllerCore::CModeCommand ControllerCore::kCModeCommands[3] = {
    {0x10, "status-read", &ControllerCore::cModeStatus},
    {0x11, "mode-change", &ControllerCore::cModeModeChange},
    {0x2D, "clock-write", &ControllerCore::cModeClockWrite},
};

// Dispatch runs in this order. An empty body is a format error. A code naming a C-mode area reads
// that area. An odd code whose predecessor names an area writes to that area. Only then is the
// command table searched, so a table code that equals an area code, or is odd and one above one,
// is never reached. Every handler puts body[0] first, and the echo replaces it afterwards: with
// cmodeEchoBit7, status 0x10 is answered as 0x90.
std::vector<uint8_t> ControllerCore::handleCMode(std::span<const uint8_t> body) {
  const uint8_t code = body.empty() ? 0 : body[0];
  const uint8_t echo = static_cast<uint8_t>(code | (cfg_.cmodeEchoBit7 ? 0x80 : 0x00));
  std::vector<uint8_t> out;
  std::lock_guard lock(mu_);
  if (body.empty()) {
    out = {echo, kFormatError.code};
  } else if (const AreaView* read = FindCModeArea(code)) {
    out = cModeRead(*read, body);
  } else if (const AreaView* write = FindCModeArea(static_cast<uint8_t>(code - 1));
             write != nullptr && (code & 1) != 0) {
    out = cModeWrite(*write, body);
  } else {
    out = {code, kNotSupported.code};
    for (const CModeCommand& c : kCModeCommands) {
      if (c.code == code) out = (this->*c.handler)(body);
    }
  }
  out[0] = echo;
  return out;
}

std::vector<uint8_t> ControllerCore::cModeRead(const AreaView& area,
                                               std::span<const uint8_t> body) {
  // Exact length only; address and count are big-endian 16-bit values summed in 32 bits, so 0xFFFF
  // + 0xFFFF cannot wrap.
  if (body.size() != kReadRequestSize) return {body[0], kFormatError.code};
  const uint32_t address = Get16be(&body[1]);
  const uint32_t count = Get16be(&body[3]);
  if (address + count > area.size) return {body[0], kAddressOver.code};
  const bool bytes = IsByteWide(area.store);
  // Byte-wide areas give one answer byte per cell, others two big-endian ones: reading 3 words
  // makes 6 data bytes and an 8-byte answer.
  if (size_t{count} * (bytes ? 1 : 2) > kAnswerDataRoom) return {body[0], kFrameLength.code};
  std::vector<uint8_t> out = {body[0], kNormal.code};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = cell(area.store, area.base + address + i);
    if (bytes) {
      Append8(out, static_cast<uint8_t>(v));
    } else {
      Append16be(out, v);
    }
  }
  return out;
}

std::vector<uint8_t> ControllerCore::cModeWrite(const AreaView& area,
                                                std::span<const uint8_t> body) {
  // Refused in RUN mode; the address range is checked before the first cell is set, so a failing
  // request changes nothing.
  if (mode_ == Mode::kRun) return {body[0], kRunMode.code};
  const size_t width = IsByteWide(area.store) ? 1 : 2;
  if (body.size() < 3 + width || (body.size() - 3) % width != 0)
    return {body[0], kFormatError.code};
  const uint32_t address = Get16be(&body[1]);
  const std::span<const uint8_t> data = body.subspan(3);
  // The count comes from the data length: a 7-byte body to a word area carries 4 data bytes, so 2
  // cells.
  const uint32_t count = static_cast<uint32_t>(data.size() / width);
  if (address + count > area.size) return {body[0], kAddressOver.code};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = width == 1 ? data[i] : Get16be(&data[size_t{2} * i]);
    setCell(area.store, area.base + address + i, v);
  }
  return {body[0], kNormal.code};
}

std::vector<uint8_t> ControllerCore::cModeStatus(std::span<const uint8_t> body) {
  if (body.size() != 1) return {body[0], kFormatError.code};
  // After echo and end code come the mode byte, 0 in program and 1 otherwise, the error flag, the
  // network byte and the LAN byte.
  return {body[0],
          kNormal.code,
          ModeByte(mode_),
          static_cast<uint8_t>(mode_ == Mode::kProgram ? 0x00 : 0x01),
          static_cast<uint8_t>(error_ ? kStatusErrorFlag : 0x00),
          kNetworkInRing,
          kLanNormal};
}

std::vector<uint8_t> ControllerCore::cModeModeChange(std::span<const uint8_t> body) {
  // Allowed in RUN mode: it is how a running controller is stopped.
  if (body.size() != 2) return {body[0], kFormatError.code};
  switch (body[1]) {
    case kCModeProgram:
      mode_ = Mode::kProgram;
      break;
    case kCModeMonitor:
      mode_ = Mode::kMonitor;
      break;
    case kCModeRun:
      mode_ = Mode::kRun;
      break;
    default:
      // An unknown mode byte leaves the mode unchanged.
      return {body[0], kEntryData.code};
  }
  return {body[0], kNormal.code};
}

std::vector<uint8_t> ControllerCore::cModeClockWrite(std::span<const uint8_t> body) {
  // The RUN check comes first, so a malformed clock write in RUN mode still reports RUN mode.
  if (mode_ == Mode::kRun) return {body[0], kRunMode.code};
  if (body.size() != kClockWriteSize) return {body[0], kFormatError.code};
  unsigned v[7];
  for (size_t i = 0; i < 7; ++i) {
    // Any byte that is not two valid BCD digits is an entry data error before any field is
    // range-checked.
    if (!FromBcd(body[1 + i], v[i])) return {body[0], kEntryData.code};
  }
  DateTime t;
  t.minute = static_cast<int>(v[0]);
  t.second = static_cast<int>(v[1]);
  t.day = static_cast<int>(v[2]);
  t.hour = static_cast<int>(v[3]);
  t.year = FullYear(v[4]);
  t.month = static_cast<int>(v[5]);
  // The day of week is derived from the date; the given one only has to be plausible.
  if (!IsValid(t) || v[6] > 6) return {body[0], kEntryData.code};
  // setNow stores only an offset from local time, so the written clock keeps running from this
  // moment.
  setNow(t);
  return {body[0], kNormal.code};
}

const char* CModeEndText(uint8_t code) {
  for (const EndCode& e : kEndCodes) {
    if (e.code == code) return e.text;
  }
  // nullptr for any code outside kEndCodes.
  return nullptr;
}

// Mirrors the dispatch of handleCMode for the log but rejects nothing. A read is described from
// any body of at least 5 bytes and a write from at least 3, with the count taken from the data
// length. Shorter bodies fall back to the table name, or to read, write or unknown.
std::string DescribeCMode(std::span<const uint8_t> body) {
  char buf[128];
  if (body.empty()) return "empty C-mode body";
  const uint8_t code = body[0];
  const AreaView* read = FindCModeArea(code);
  const AreaView* write = (code & 1) ? FindCModeArea(static_cast<uint8_t>(code - 1)) : nullptr;
  if (read != nullptr && body.size() >= kReadRequestSize) {
    std::snprintf(buf, sizeof buf, "%02X read %s addr %u count %u", code, read->name,
                  Get16be(&body[1]), Get16be(&body[3]));
  } else if (write != nullptr && body.size() >= 3) {
    const size_t width = IsByteWide(write->store) ? 1 : 2;
    std::snprintf(buf, sizeof buf, "%02X write %s addr %u count %zu", code, write->name,
                  Get16be(&body[1]), (body.size() - 3) / width);
  } else {
    const char* name = read != nullptr ? "read" : (write != nullptr ? "write" : "unknown");
    for (const auto& c : ControllerCore::kCModeCommands) {
      if (c.code == code) name = c.name;
    }
    // Only the mode change shows its argument byte.
    if (code == 0x11 && body.size() == 2) {
      std::snprintf(buf, sizeof buf, "%02X %s mode %02X", code, name, body[1]);
    } else {
      std::snprintf(buf, sizeof buf, "%02X %s", code, name);
    }
  }
  // Longer text has been cut by snprintf to fit the 128-byte buffer.
  return buf;
}

}  // namespace anynet_sim::detail
