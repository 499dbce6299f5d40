// The one wire the PC speaker has: counter 2's output ANDed with bit 1 of port 61h, as the
// board joins them. The speaker sees this line and nothing else of the timer.
#pragma once

#include <algorithm>

#include "machine/scheduler.hpp"

namespace machine {

class SpeakerLine {
  public:
    // Whoever measures the line: told at the tick the line's state is about to change, so that
    // it can measure up to there with the state the line had, and wait otherwise.
    class Watcher {
      public:
        virtual void line_changing(Tick now) = 0;
        // Up to here the watcher has taken the line's state already (measured it, or noted it
        // to measure later): a change at or before it (a sample clock's handler writing at the
        // tick the watcher last took it to) needs no word.
        Tick seen_until() const { return seen_until_; }

      protected:
        ~Watcher() = default;
        Tick seen_until_ = 0;
    };

    // How many ticks of [from, to) the line is high, for the state the timer and port 61h now
    // have (any change to them comes through a port write, which tells the watcher first).
    // Nearly always the line is one step (a sample player's pulse, a line at rest), answered
    // here; only a counter running periodically is asked for.
    Tick high_ticks(Tick from, Tick to) const {
        if (!step_) return periodic_line_high_ticks(from, to);
        return step_high_ticks(rise_, from, to);
    }
    // The same for a line that is one step rising at `rise`.
    static Tick step_high_ticks(Tick rise, Tick from, Tick to) {
        if (to <= rise) return 0;
        return to - std::max(from, rise);
    }
    // Whether the line is one step now, and where it rises (NEVER: low throughout).
    bool is_step() const { return step_; }
    Tick rise() const { return rise_; }
    void set_watcher(Watcher* watcher) { watcher_ = watcher; }

  protected:
    ~SpeakerLine() = default;
    void line_changing(Tick now) const {
        if (watcher_ != nullptr && now > watcher_->seen_until()) watcher_->line_changing(now);
    }
    // The line's state, set after every change to it: one step, low before `rise` and high
    // from it on (0: high throughout; NEVER: low throughout), or else periodic.
    void set_step(Tick rise) {
        step_ = true;
        rise_ = rise;
    }
    void set_periodic() { step_ = false; }
    // high_ticks for a line that is not one step.
    virtual Tick periodic_line_high_ticks(Tick from, Tick to) const = 0;

  private:
    Watcher* watcher_ = nullptr;
    bool step_ = true;
    Tick rise_ = NEVER;
};

}  // namespace machine
