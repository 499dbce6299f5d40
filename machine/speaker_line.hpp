// The one wire the PC speaker has: counter 2's output ANDed with bit 1 of port 61h, as the
// board joins them. The speaker sees this line and nothing else of the timer.
#pragma once

#include "machine/scheduler.hpp"

namespace machine {

class SpeakerLine {
  public:
    // How many ticks of [from, to) the line is high, for the state the timer and port 61h now
    // have (any change to them comes through a port write, before which the machine renders).
    virtual Tick high_ticks(Tick from, Tick to) const = 0;

  protected:
    ~SpeakerLine() = default;
};

}  // namespace machine
