#include "host/sound/pacing.hpp"

#include <thread>

namespace host {

std::chrono::nanoseconds virtual_duration(machine::Tick from, machine::Tick to) {
    if (to <= from) return std::chrono::nanoseconds{0};
    // Whole seconds and the rest apart, so that a long run cannot overflow the product.
    const uint64_t ticks = to - from;
    const uint64_t seconds = ticks / machine::TICKS_PER_SECOND;
    const uint64_t rest = ticks % machine::TICKS_PER_SECOND;
    return std::chrono::seconds{seconds} +
           std::chrono::nanoseconds{rest * 1'000'000'000 / machine::TICKS_PER_SECOND};
}

void WallClockPacing::wait_until(machine::Tick tick) {
    const auto now = std::chrono::steady_clock::now();
    if (!anchor_ || tick < anchor_->tick) {
        anchor_ = Anchor{now, tick};
        return;
    }
    const auto due = anchor_->wall + virtual_duration(anchor_->tick, tick);
    if (due + MAX_LAG < now) {
        anchor_ = Anchor{now, tick};
        return;
    }
    std::this_thread::sleep_until(due);
}

}  // namespace host
