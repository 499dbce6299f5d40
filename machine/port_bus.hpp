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
    PortBus() { devices_.fill(&unclaimed_); }
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;
    // Gives ports first..last (inclusive) to a device, taking them from any device that had
    // them before: the wiring claims each port once, and a test can sit in front of a device.
    void claim(uint16_t first, uint16_t last, PortDevice& device);
    // (Every port has a device, the unclaimed ones the bus's own that answers as nothing does,
    // so an access costs no test: a sample player writes two ports at every sample.)
    uint8_t read(uint16_t port) const { return devices_[port]->port_read(port); }
    void write(uint16_t port, uint8_t value) const { devices_[port]->port_write(port, value); }

  private:
    // What answers where no device does: reads FFh, writes go nowhere.
    class Unclaimed final : public PortDevice {
      public:
        uint8_t port_read(uint16_t /*port*/) override { return 0xFF; }
        void port_write(uint16_t /*port*/, uint8_t /*value*/) override {}
    };
    Unclaimed unclaimed_;
    std::array<PortDevice*, 0x10000> devices_;
};

}  // namespace machine
