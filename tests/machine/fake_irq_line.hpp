// An interrupt line with nothing at its other end but a note of each rising edge and its tick:
// what a chip's test needs to see of its interrupts.
#pragma once

#include <vector>

#include "machine/irq_line.hpp"
#include "machine/scheduler.hpp"

namespace machine {

class FakeIrqLine final : public IrqLine {
  public:
    explicit FakeIrqLine(const Scheduler& clock) : clock_(clock) {}
    void raise() override {
        if (!high_) rises.push_back(clock_.now());
        high_ = true;
    }
    void lower() override { high_ = false; }
    bool high() const { return high_; }

    std::vector<Tick> rises;  // the tick of every rising edge, in order

  private:
    const Scheduler& clock_;
    bool high_ = false;
};

}  // namespace machine
