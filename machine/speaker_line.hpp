// The one wire the PC speaker has: counter 2's output ANDed with bit 1 of port 61h, as the
// board joins them. The speaker sees this line and nothing else of the timer.
#pragma once

#include "machine/scheduler.hpp"

namespace machine {

class SpeakerLine {
  public:
    // Whoever measures the line: told at the tick the line's state is about to change, so that
    // it can measure up to there with the state the line had, and wait otherwise.
    class Watcher {
      public:
        virtual void line_changing(Tick now) = 0;

      protected:
        ~Watcher() = default;
    };

    // How many ticks of [from, to) the line is high, for the state the timer and port 61h now
    // have (any change to them comes through a port write, which tells the watcher first).
    virtual Tick high_ticks(Tick from, Tick to) const = 0;
    void set_watcher(Watcher* watcher) { watcher_ = watcher; }

  protected:
    ~SpeakerLine() = default;
    bool watched() const { return watcher_ != nullptr; }
    void line_changing(Tick now) const {
        if (watcher_ != nullptr) watcher_->line_changing(now);
    }

  private:
    Watcher* watcher_ = nullptr;
};

}  // namespace machine
