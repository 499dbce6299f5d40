// How a windowed run keeps virtual time in step with the real world: before a picture is shown,
// the host waits until the moment of virtual time it belongs to has come. The sound device's
// queue paces when there is one (AudioOutput); otherwise the wall clock does.
//
// A retrace with nothing to show needs no moment of its own: virtual time may run on past it,
// up to RUN_AHEAD ahead of the real world, and only there does it wait. So a window whose
// picture stands still wakes every fourth retrace instead of at each one (a wake-up costs more
// than drawing a small change), while keys typed still reach the PC within three frames of the
// usual delay, and the sound queue grows by at most RUN_AHEAD. Three retraces and a little:
// the scenes change their picture every third or fourth retrace, and with less the retrace
// before a change would wait too, two wake-ups where the change's own wait is enough.
#pragma once

#include <chrono>
#include <optional>

#include "machine/scheduler.hpp"

namespace host {

class Pacing {
  public:
    virtual ~Pacing() = default;
    // Returns once virtual time `tick` is due in the real world, sleeping (never spinning)
    // until then. Ticks come in increasing order.
    virtual void wait_until(machine::Tick tick) = 0;
    // For a retrace that shows nothing: returns at once while `tick` is at most RUN_AHEAD in
    // the real world's future, else waits as `wait_until` does, so that the retraces after it
    // run on without a wait again.
    virtual void keep_up(machine::Tick tick) = 0;

    static constexpr std::chrono::milliseconds RUN_AHEAD{45};
};

// Virtual time at real speed by the steady clock, from the first tick it is asked for. When the
// machine falls behind by more than MAX_LAG (the window was dragged, the computer stalled), it
// starts again from now instead of racing to catch up.
class WallClockPacing final : public Pacing {
  public:
    static constexpr std::chrono::milliseconds MAX_LAG{250};

    void wait_until(machine::Tick tick) override;
    void keep_up(machine::Tick tick) override;

  private:
    // When `tick` is due by the steady clock; a new anchor (due now) when there is none yet or
    // the machine fell behind.
    std::chrono::steady_clock::time_point due(machine::Tick tick,
                                              std::chrono::steady_clock::time_point now);

    struct Anchor {
        std::chrono::steady_clock::time_point wall;
        machine::Tick tick;
    };
    std::optional<Anchor> anchor_;
};

// The wall-clock time from `from` to `to` ticks of virtual time.
std::chrono::nanoseconds virtual_duration(machine::Tick from, machine::Tick to);

}  // namespace host
