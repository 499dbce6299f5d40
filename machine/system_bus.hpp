// The view the machine's own firmware (BIOS and DOS) has of the board while it runs: port I/O
// through the same bus the program uses, and time that it spends or waits through.
#pragma once

#include <cstdint>

#include "machine/scheduler.hpp"

namespace machine {

class SystemBus {
  public:
    virtual ~SystemBus() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    virtual Tick now() const = 0;
    // Lets `ticks` of virtual time pass, running due events and taken interrupts.
    virtual void spend(Tick ticks) = 0;
    // Waits for something to happen: jumps to the next device event and runs it.
    virtual void idle() = 0;
};

}  // namespace machine
