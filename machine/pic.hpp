// Intel 8259A interrupt controller, the master at ports 20h and 21h, as the BIOS leaves it:
// edge-triggered, vectors 08h-0Fh, fully nested priorities (line 0 highest), normal EOI.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "machine/irq_line.hpp"
#include "machine/port_bus.hpp"

namespace machine {

class Pic final : public PortDevice {
  public:
    static constexpr uint8_t VECTOR_BASE = 0x08;
    // Lines 0, 1, 2 and 6 open (timer, keyboard, cascade, floppy), as a BIOS leaves the mask.
    static constexpr uint8_t BOOT_MASK = 0xB8;
    static constexpr uint8_t NONSPECIFIC_EOI = 0x20;  // OCW2 at port 20h

    Pic();
    Pic(const Pic&) = delete;
    Pic& operator=(const Pic&) = delete;

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    // Input `line` (0-7), the wire a device raises and lowers.
    IrqLine& line(uint8_t line) { return inputs_[line & 7]; }

    // Whether the CPU's INTR input is asserted: an unmasked request above every level in service.
    // (Asked after nearly every step of virtual time: kept, not worked out.)
    bool interrupt_pending() const { return pending_line_ >= 0; }
    // The CPU's acknowledge: the request moves into service and its vector is returned.
    uint8_t acknowledge() {
        const int line = pending_line_;
        if (line < 0)
            return static_cast<uint8_t>(vector_base_ + 7);  // spurious: IRQ 7, nothing set
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        request_ = static_cast<uint8_t>(request_ & ~bit);
        in_service_ |= bit;
        // Nothing is pending now: the line was the highest request with nothing in service at
        // or above it, and every request left is below it, held back by it until its end of
        // interrupt.
        pending_line_ = -1;
        return static_cast<uint8_t>(vector_base_ + line);
    }

    uint8_t mask() const { return mask_; }
    uint8_t requests() const { return request_; }
    uint8_t in_service() const { return in_service_; }

  private:
    // One of the eight inputs: its level goes to the controller's registers.
    class Input final : public IrqLine {
      public:
        Input() = default;
        Input(Pic* controller, uint8_t line) : controller_(controller), line_(line) {}
        void raise() override { controller_->set_line_level(line_, true); }
        void lower() override { controller_->set_line_level(line_, false); }

      private:
        Pic* controller_ = nullptr;
        uint8_t line_ = 0;
    };
    // A line at a new level: a rising edge is latched, even while masked, until acknowledged.
    void set_line_level(uint8_t line, bool high);
    // The end of interrupt for the highest level in service: the lowest set bit.
    void end_highest_in_service() {
        in_service_ = static_cast<uint8_t>(in_service_ & (in_service_ - 1));
    }
    // The line the CPU would be given, or -1, after any change to the requests, the mask or
    // the levels in service.
    void update_pending() {
        const unsigned candidates = static_cast<uint8_t>(request_ & ~mask_);
        if (candidates == 0) {
            pending_line_ = -1;
            return;
        }
        // The highest priority is the lowest line. A level in service holds back itself and
        // every level below it until its end of interrupt.
        const int line = std::countr_zero(candidates);
        const unsigned at_or_above = (2u << line) - 1;
        pending_line_ = static_cast<int8_t>((in_service_ & at_or_above) != 0 ? -1 : line);
    }
    void write_register(uint16_t port, uint8_t value);

    uint8_t mask_ = BOOT_MASK;
    uint8_t request_ = 0;
    uint8_t in_service_ = 0;
    uint8_t line_levels_ = 0;
    bool read_in_service_ = false;  // OCW3: which register a read of port 20h returns
    uint8_t init_step_ = 0;         // ICW2..ICW4 still expected after an ICW1
    uint8_t vector_base_ = VECTOR_BASE;
    int8_t pending_line_ = -1;
    std::array<Input, 8> inputs_;
};

}  // namespace machine
