#include "machine/port_bus.hpp"

namespace machine {

void PortBus::claim(uint16_t first, uint16_t last, PortDevice& device) {
    for (uint32_t port = first; port <= last; ++port) devices_[port] = &device;
}

void PortBus::release(uint16_t first, uint16_t last) {
    for (uint32_t port = first; port <= last; ++port) devices_[port] = nullptr;
}

uint8_t PortBus::read(uint16_t port) const {
    PortDevice* device = devices_[port];
    return device != nullptr ? device->port_read(port) : 0xFF;
}

void PortBus::write(uint16_t port, uint8_t value) const {
    if (PortDevice* device = devices_[port]) device->port_write(port, value);
}

}  // namespace machine
