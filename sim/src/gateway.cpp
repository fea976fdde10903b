// The public Gateway: every call goes to its GatewayCore.
#include "gateway_core.h"

namespace anynet_sim {

// The core's constructor checks the address, adds the configured controllers and starts listening,
// so its exceptions come out of this constructor.
Gateway::Gateway(const GatewayConfig& cfg, std::function<void(const std::string&)> log,
                 std::function<void()> wake)
    : core_(std::make_unique<detail::GatewayCore>(cfg, std::move(log), std::move(wake))) {}
// Defaulted here, where GatewayCore is a complete type, since unique_ptr needs that to destroy it.
Gateway::~Gateway() = default;

const std::string& Gateway::address() const {
  return core_->address();
}
// Read without the lock: the core sets the port on its first bind and keeps it from then on.
uint16_t Gateway::port() const {
  return core_->port();
}
std::vector<std::vector<uint8_t>> Gateway::requests() const {
  return core_->requests();
}
void Gateway::clearRequests() {
  core_->clearRequests();
}
// Blocks until the simulator thread has kept at least count requests, or the timeout ends; returns
// false on timeout.
bool Gateway::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  return core_->waitForRequests(count, timeout);
}
bool Gateway::waitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
  return core_->waitForOpenConnections(count, timeout);
}
int Gateway::connectionsAccepted() const {
  return core_->connectionsAccepted();
}
int Gateway::openConnections() const {
  return core_->openConnections();
}
Controller& Gateway::controller(uint8_t network, uint8_t node) {
  return core_->controller(network, node);
}
Controller& Gateway::addController(const ControllerConfig& cfg) {
  return core_->addController(cfg);
}
void Gateway::injectFault(const Fault& f) {
  core_->injectFault(f);
}
void Gateway::clearFaults() {
  core_->clearFaults();
}
void Gateway::setNetworkText(std::optional<std::string> text) {
  core_->setNetworkText(std::move(text));
}
void Gateway::setMode(GatewayMode mode) {
  core_->setMode(mode);
}
GatewayMode Gateway::mode() const {
  return core_->mode();
}

}  // namespace anynet_sim
