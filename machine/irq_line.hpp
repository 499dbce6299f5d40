// One interrupt request wire from a device to the interrupt controller.
#pragma once

#include <cstdint>

#include "machine/pic.hpp"

namespace machine {

// (The board has the one controller, so a line calls it straight: the sample clock's edge
// reaches it tens of thousands of times a virtual second.)
class IrqLine {
  public:
    IrqLine() = default;
    IrqLine(Pic& controller, uint8_t line)
        : controller_(&controller), line_(line), bit_(Pic::line_bit(line)) {}

    void raise() { set(true); }
    void lower() { set(false); }
    // A rising edge followed by the fall: what an edge-triggered controller latches.
    void pulse() {
        high_ = false;
        if (controller_ != nullptr) controller_->pulse_line_bit(bit_);
    }
    bool high() const { return high_; }
    uint8_t line() const { return line_; }

  private:
    void set(bool high) {
        high_ = high;
        if (controller_ != nullptr) controller_->set_line_level(line_, high);
    }
    Pic* controller_ = nullptr;
    uint8_t line_ = 0;
    uint8_t bit_ = 1;  // the line's bit in the controller's registers
    bool high_ = false;
};

}  // namespace machine
