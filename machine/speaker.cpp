#include "machine/speaker.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace machine {

Speaker::Speaker(const Pit& pit, AudioStream::Input& output) : pit_(pit), output_(output) {}

Tick Speaker::window_end_after(Tick t) const {
    const Pit::CounterView clock = pit_.counter(0);
    if (clock.reload != 0 && clock.reload < 0x10000) {
        const Tick start = pit_.period_start(0, t);
        if (start != NEVER) return start + clock.reload;
    }
    return (t / IDLE_WINDOW_TICKS + 1) * IDLE_WINDOW_TICKS;
}

void Speaker::render_until(Tick now) {
    if (!tap_ && !output_.heard()) {
        // Nobody takes the levels (a run with no listener) and nobody watches the windows:
        // nothing to measure. Nobody can start listening later; a tap set later sees a first
        // window that begins where the measuring does.
        if (now > rendered_) rendered_ = now;
        return;
    }
    measure_until(now);
}

void Speaker::measure_until(Tick now) {
    while (rendered_ < now) {
        if (rendered_ >= window_end_) {
            window_start_ = rendered_;
            window_end_ = window_end_after(rendered_);
            high_ticks_ = 0;
        }
        // Counter 2 and port 61h hold their present state over this stretch: any change to
        // them comes through a port write, before which the machine renders up to its tick.
        const Tick end = std::min(now, window_end_);
        high_ticks_ += pit_.speaker_high_ticks(rendered_, end);
        rendered_ = end;
        if (rendered_ == window_end_) finish_window();
    }
}

void Speaker::finish_window() {
    const Tick length = window_end_ - window_start_;
    if (tap_) tap_(Window{window_start_, length, high_ticks_});
    if (!output_.heard()) return;
    if (length != coefficients_length_) {
        const double seconds = static_cast<double>(length) / TICKS_PER_SECOND;
        dc_block_ = std::exp(-2.0 * std::numbers::pi * DC_BLOCK_HZ * seconds);
        low_pass_ = 1.0 - std::exp(-2.0 * std::numbers::pi * CONE_LOW_PASS_HZ * seconds);
        coefficients_length_ = length;
    }
    const double high_share = static_cast<double>(high_ticks_) / static_cast<double>(length);
    const double input = (2.0 * high_share - 1.0) * AMPLITUDE;
    dc_blocked_ = dc_block_ * (dc_blocked_ + input - previous_input_);
    previous_input_ = input;
    output_level_ += low_pass_ * (dc_blocked_ - output_level_);
    // A resting line decays toward zero for ever; stop before the values turn denormal.
    if (std::abs(dc_blocked_) < 1e-9) dc_blocked_ = 0.0;
    if (std::abs(output_level_) < 1e-9) output_level_ = 0.0;
    const auto level = static_cast<int32_t>(std::lrint(output_level_));
    output_.level_until(window_end_, level, level);
}

}  // namespace machine
