/*
 * Maps virtual ticks to steady-clock moments by their distance from an anchor, which both waits
 * may move when they ask for the due moment, before they decide whether to sleep.
 */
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

std::chrono::steady_clock::time_point WallClockPacing::due(
    machine::Tick tick, std::chrono::steady_clock::time_point now) {
    if (!anchor_ || tick < anchor_->tick) {
        anchor_ = Anchor{now, tick};
        return now;
    }
    const auto due = anchor_->wall + virtual_duration(anchor_->tick, tick);
    // A tick due 300 ms ago moves the anchor to now; one 200 ms late keeps it, so later waits
    // return at once until the lag is made up.
    if (due + MAX_LAG < now) {
        anchor_ = Anchor{now, tick};
        return now;
    }
    return due;
}

void WallClockPacing::wait_until(machine::Tick tick) {
    const auto now = std::chrono::steady_clock::now();
    const auto moment = due(tick, now);
    if (moment > now) std::this_thread::sleep_until(moment);
}

void WallClockPacing::keep_up(machine::Tick tick) {
    const auto now = std::chrono::steady_clock::now();
    const auto moment = due(tick, now);
    if (moment > now + RUN_AHEAD) std::this_thread::sleep_until(moment);
}

}  // namespace host
