/*
 * Points a range of port table entries at one device.
 */
#include "machine/port_bus.hpp"

namespace machine {

void PortBus::claim(uint16_t first, uint16_t last, PortDevice& device) {
    // A 16-bit counter would wrap at FFFFh and never end.
    for (uint32_t port = first; port <= last; ++port) devices_[port] = &device;
}

}  // namespace machine
