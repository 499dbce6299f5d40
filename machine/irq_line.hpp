// One interrupt request wire from a device to the interrupt controller.
#pragma once

#include <cstdint>

namespace machine {

class IrqSink {
  public:
    virtual ~IrqSink() = default;
    virtual void set_line_level(uint8_t line, bool high) = 0;
    // The line rises and falls at once (an edge-triggered controller takes both in one).
    virtual void pulse_line(uint8_t line) = 0;
};

class IrqLine {
  public:
    IrqLine() = default;
    IrqLine(IrqSink& sink, uint8_t line) : sink_(&sink), line_(line) {}

    void raise() { set(true); }
    void lower() { set(false); }
    // A rising edge followed by the fall: what an edge-triggered controller latches.
    void pulse() {
        high_ = false;
        if (sink_ != nullptr) sink_->pulse_line(line_);
    }
    bool high() const { return high_; }
    uint8_t line() const { return line_; }

  private:
    void set(bool high) {
        high_ = high;
        if (sink_ != nullptr) sink_->set_line_level(line_, high);
    }
    IrqSink* sink_ = nullptr;
    uint8_t line_ = 0;
    bool high_ = false;
};

}  // namespace machine
