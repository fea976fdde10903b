/*
 * Holds the simulated controller's memory, mode, error flag, clock offset and fault list under one
 * mutex; Controller forwards each public call to ControllerCore. Memory access from the API and
 * from the command handlers goes through cell and setCell. These overlay three CIO words,
 * clockArWord words past kArBase, with the running clock in BCD. The clock is kept as an offset
 * from local time, so it advances between reads and setNow only recomputes the offset. Public
 * methods lock mu_ themselves; cell, setCell, now and setNow expect it held.
 */
#include <stdexcept>

#include "bytes.h"
#include "controller_core.h"

namespace anynet_sim {
namespace detail {

ControllerCore::ControllerCore(const ControllerConfig& cfg)
    : cfg_(cfg), mode_(cfg.mode), clockOffset_(cfg.clockOffsetSeconds) {
  // The three clock words must lie inside AR, so clockArWord may be at most kArWords - 3.
  if (cfg.clockArWord + 3u > kArWords) {
    throw std::invalid_argument("clock AR word must leave room for three words below AR " +
                                std::to_string(kArWords));
  }
}

uint16_t ControllerCore::cell(Store s, uint32_t index) const {
  const uint32_t first = kArBase + cfg_.clockArWord;
  // Anything outside the three clock words comes straight from memory_.
  if (s != Store::kCio || index < first || index >= first + 3) return memory_.get(s, index);
  // The clock is taken anew on each read, so reading the three words one by one can straddle a
  // change of second.
  const DateTime t = now();
  // High byte first: 2024-05-17 13:45:09 reads as 0x4509, 0x1713 and 0x2405.
  switch (index - first) {
    case 0:
      return static_cast<uint16_t>(ToBcd(t.minute) << 8 | ToBcd(t.second));
    case 1:
      return static_cast<uint16_t>(ToBcd(t.day) << 8 | ToBcd(t.hour));
    default:
      return static_cast<uint16_t>(ToBcd(t.year % 100) << 8 | ToBcd(t.month));
  }
}

void ControllerCore::setCell(Store s, uint32_t index, uint16_t v) {
  // The clock words are refreshed from the clock on every scan, so writes to them vanish.
  const uint32_t first = kArBase + cfg_.clockArWord;
  if (s == Store::kCio && index >= first && index < first + 3) return;
  memory_.set(s, index, v);
}

DateTime ControllerCore::now() const {
  return FromSeconds(LocalNowSeconds() + clockOffset_);
}

void ControllerCore::setNow(const DateTime& t) {
  // The offset makes now() return t at this instant: local 10:00:00 and t 10:05:00 give 300.
  clockOffset_ = ToSeconds(t) - LocalNowSeconds();
}

// Only the first address is checked; throws std::out_of_range for an unknown area code or an
// address at or past the area size.
const AreaView& ControllerCore::apiArea(uint8_t area, uint32_t address) const {
  const AreaView* view = FindFinsArea(area);
  if (view == nullptr) throw std::out_of_range("unknown FINS memory area " + std::to_string(area));
  if (address >= view->size) {
    throw std::out_of_range(std::string(view->name) + " has no address " + std::to_string(address));
  }
  return *view;
}

uint16_t ControllerCore::readWord(uint8_t area, uint32_t address) const {
  std::lock_guard lock(mu_);
  const AreaView& view = apiArea(area, address);
  return cell(view.store, view.base + address);
}

void ControllerCore::writeWord(uint8_t area, uint32_t address, uint16_t value) {
  std::lock_guard lock(mu_);
  const AreaView& view = apiArea(area, address);
  setCell(view.store, view.base + address, value);
}

Mode ControllerCore::mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void ControllerCore::setMode(Mode m) {
  std::lock_guard lock(mu_);
  mode_ = m;
}

std::tm ControllerCore::clock() const {
  std::lock_guard lock(mu_);
  return ToTm(now());
}

void ControllerCore::setClock(const std::tm& tm) {
  const DateTime t = FromTm(tm);
  // Validated before the lock is taken; the tm's weekday plays no part.
  if (!IsValid(t)) throw std::invalid_argument("controller clock holds 1970-2069 only");
  std::lock_guard lock(mu_);
  setNow(t);
}

bool ControllerCore::errorState() const {
  std::lock_guard lock(mu_);
  return error_;
}

void ControllerCore::setErrorState(bool on) {
  std::lock_guard lock(mu_);
  error_ = on;
}

void ControllerCore::injectFault(const Fault& f) {
  CheckFault(f);
  // CheckFault's rules apply first. Connection and network-type query faults act on the gateway,
  // so they are refused here.
  if (IsConnectionFault(f.kind) || IsQueryFault(f.kind)) {
    throw std::invalid_argument(std::string(FaultKindName(f.kind)) +
                                " is a gateway fault, not a controller fault");
  }
  std::lock_guard lock(mu_);
  faults_.add(f);
}

void ControllerCore::clearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::vector<Fault> ControllerCore::takeFaults(FrameKind frame, uint16_t command) {
  std::lock_guard lock(mu_);
  // Each returned fault has already used up one of its count.
  return faults_.take(frame, command);
}

}  // namespace detail

Controller::Controller(const ControllerConfig& cfg)
    : core_(std::make_unique<detail::ControllerCore>(cfg)) {}
Controller::~Controller() = default;

uint8_t Controller::network() const {
  return core_->network();
}
uint8_t Controller::node() const {
  return core_->node();
}
uint16_t Controller::readWord(uint8_t area, uint32_t address) const {
  return core_->readWord(area, address);
}
void Controller::writeWord(uint8_t area, uint32_t address, uint16_t value) {
  core_->writeWord(area, address, value);
}
uint8_t Controller::readByte(uint8_t area, uint32_t address) const {
  // Only the low byte of the cell is returned, so a word area's upper byte is dropped.
  return static_cast<uint8_t>(core_->readWord(area, address) & 0xFF);
}
void Controller::writeByte(uint8_t area, uint32_t address, uint8_t value) {
  // The byte is stored as a whole word, so the cell's upper byte becomes 0.
  core_->writeWord(area, address, value);
}
Mode Controller::mode() const {
  return core_->mode();
}
void Controller::setMode(Mode m) {
  core_->setMode(m);
}
std::tm Controller::clock() const {
  return core_->clock();
}
void Controller::setClock(const std::tm& t) {
  core_->setClock(t);
}
bool Controller::errorState() const {
  return core_->errorState();
}
void Controller::setErrorState(bool on) {
  core_->setErrorState(on);
}
void Controller::injectFault(const Fault& f) {
  core_->injectFault(f);
}
void Controller::clearFaults() {
  core_->clearFaults();
}

}  // namespace anynet_sim
