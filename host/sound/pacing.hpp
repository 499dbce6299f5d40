// How a windowed run keeps virtual time in step with the real world: before a picture is shown,
// the host waits until the moment of virtual time it belongs to has come. The sound device's
// queue paces when there is one (AudioOutput); otherwise the wall clock does.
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
};

// Virtual time at real speed by the steady clock, from the first tick it is asked for. When the
// machine falls behind by more than MAX_LAG (the window was dragged, the computer stalled), it
// starts again from now instead of racing to catch up.
class WallClockPacing final : public Pacing {
  public:
    static constexpr std::chrono::milliseconds MAX_LAG{250};

    void wait_until(machine::Tick tick) override;

  private:
    struct Anchor {
        std::chrono::steady_clock::time_point wall;
        machine::Tick tick;
    };
    std::optional<Anchor> anchor_;
};

// The wall-clock time from `from` to `to` ticks of virtual time.
std::chrono::nanoseconds virtual_duration(machine::Tick from, machine::Tick to);

}  // namespace host
