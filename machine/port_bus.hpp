// The I/O port space: each port answers for at most one device. An unclaimed port reads FFh and
// ignores writes, as on a bus with nothing to answer.
#pragma once

#include <array>
#include <cstdint>

namespace machine {

class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t port_read(uint16_t port) = 0;
    virtual void port_write(uint16_t port, uint8_t value) = 0;
};

class PortBus {
  public:
    PortBus() { devices_.fill(nullptr); }
    // Gives ports first..last (inclusive) to a device, taking them from any device that had
    // them before: the wiring claims each port once, and a test can sit in front of a device.
    void claim(uint16_t first, uint16_t last, PortDevice& device);
    uint8_t read(uint16_t port) const {
        PortDevice* device = devices_[port];
        return device != nullptr ? device->port_read(port) : 0xFF;
    }
    void write(uint16_t port, uint8_t value) const {
        if (PortDevice* device = devices_[port]) device->port_write(port, value);
    }

  private:
    std::array<PortDevice*, 0x10000> devices_;
};

}  // namespace machine
