#include "machine/speaker.hpp"

#include <algorithm>
#include <cstdlib>

namespace machine {

Speaker::Speaker(SpeakerLine& line, AudioStream::Input& output) : line_(line), output_(output) {
    render_from_ = window_start_ + WINDOW_TICKS;
    line_.set_watcher(this);
}

Speaker::~Speaker() {
    line_.set_watcher(nullptr);
}

void Speaker::line_changing(Tick now) {
    // Measured up to here already: a sample clock's handler changes the line at the very tick
    // its interrupt came, which is where the machine last let the streams render.
    if (now <= measured_until_) return;
    if (!tap_ && !output_.heard()) {
        // Nobody takes the levels (a run with no listener) and nobody watches the windows:
        // nothing to measure. Nobody can start listening later; a tap set later sees windows
        // from the one holding where the measuring begins, that first one only in part. Until
        // a tap is set, nobody needs to hear of the line's changes.
        if (now > measured_until_) measured_until_ = now;
        idle_ = true;
        render_from_ = 0;  // only keeps up with time
        line_.set_watcher(nullptr);
        return;
    }
    measure_until(now);
}

void Speaker::measure_until(Tick now) {
    // Nearly always (a sample clock as fast as the windows) the open window has ended and the
    // next is still open: one window to finish, and no resting line to pass.
    const Tick window_end = window_start_ + WINDOW_TICKS;
    if (measured_until_ < window_end && window_end <= now && now < window_end + WINDOW_TICKS &&
        !tap_ && (measured_until_ != window_start_ || !at_rest())) {
        const Tick high = high_ticks_ + line_.high_ticks(measured_until_, window_end);
        window_start_ = window_end;
        high_ticks_ = line_.high_ticks(window_end, now);
        measured_until_ = now;
        render_from_ = window_end + WINDOW_TICKS;
        filter_window(high, window_end);
        return;
    }
    measure_by_windows(now);
}

void Speaker::measure_by_windows(Tick now) {
    if (measured_until_ >= window_start_ + WINDOW_TICKS) {
        // Measuring begins (a tap set late): in the window that holds where it stands.
        window_start_ = measured_until_ - measured_until_ % WINDOW_TICKS;
        high_ticks_ = 0;
    }
    Tick window_end = window_start_ + WINDOW_TICKS;
    while (now >= window_end) {
        // A line resting, low or high, into a settled cone makes silence until it moves (the
        // Sound Blaster path, a pause): whole windows of it pass at once. A tap still sees
        // every window.
        if (measured_until_ == window_start_ && at_rest() && !tap_) {
            const Tick last_window_end = now - now % WINDOW_TICKS;
            const Tick resting_high =
                previous_input_ == HIGH_INPUT ? last_window_end - measured_until_ : 0;
            if (line_.high_ticks(measured_until_, last_window_end) == resting_high) {
                output_.level_until(last_window_end, 0, 0);
                measured_until_ = last_window_end;
                window_start_ = last_window_end;
                window_end = last_window_end + WINDOW_TICKS;
                break;
            }
        }
        finish_window(high_ticks_ + line_.high_ticks(measured_until_, window_end), window_end);
        measured_until_ = window_end;
        window_start_ = window_end;
        high_ticks_ = 0;
        window_end += WINDOW_TICKS;
    }
    // The window still open, measured up to now.
    if (now > measured_until_) {
        high_ticks_ += line_.high_ticks(measured_until_, now);
        measured_until_ = now;
    }
    render_from_ = window_end;
}

void Speaker::finish_window(Tick high_ticks, Tick end) {
    if (tap_) tap_(Window{window_start_, WINDOW_TICKS, high_ticks});
    filter_window(high_ticks, end);
}

void Speaker::filter_window(Tick high_ticks, Tick end) {
    if (!output_.heard()) return;
    // The line's level over the window, -AMPLITUDE (low throughout) to +AMPLITUDE.
    const auto high = static_cast<int64_t>(high_ticks);
    constexpr auto length = static_cast<int64_t>(WINDOW_TICKS);
    const int64_t input = ((2 * high - length) * (int64_t{AMPLITUDE} << LEVEL_BITS)) / length;
    // Arithmetic shifts round down, the same on every build; a resting line settles within a
    // few 2^-16 of a level of zero.
    dc_blocked_ = (DC_BLOCK * (dc_blocked_ + input - previous_input_)) >> FILTER_BITS;
    previous_input_ = input;
    output_level_ += (CONE_LOW_PASS * (dc_blocked_ - output_level_)) >> FILTER_BITS;
    // Rounding down leaves a resting line a few 2^-16 of a level from zero for ever; that is
    // rest, and the level rounds to 0 either way.
    if (std::abs(dc_blocked_) < REST) dc_blocked_ = 0;
    if (std::abs(output_level_) < REST) output_level_ = 0;
    const auto level =
        static_cast<int32_t>((output_level_ + (int64_t{1} << (LEVEL_BITS - 1))) >> LEVEL_BITS);
    output_.level_until(end, level);
}

}  // namespace machine
