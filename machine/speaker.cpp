#include "machine/speaker.hpp"

#include <algorithm>

namespace machine {

Speaker::Speaker(SpeakerLine& line, AudioStream::Input& output) : line_(line), output_(output) {
    // The first window's end: by then a run with nobody listening has stopped measuring.
    set_render_from(WINDOW_TICKS);
    line_.set_watcher(this);
}

Speaker::~Speaker() {
    line_.set_watcher(nullptr);
}

void Speaker::set_window_tap(std::function<void(const Window&)> tap) {
    tap_ = std::move(tap);
    if (idle_) {
        idle_ = false;
        begin_late_ = true;
        line_.set_watcher(this);
    }
    set_render_from(0);
}

bool Speaker::stop_if_unheard() {
    if (tap_ || output_.heard()) return false;
    // Nobody takes the levels (a run with no listener) and nobody watches the windows: nothing
    // to measure, and nobody can start listening later. Until a tap is set, nobody needs to
    // hear of the line's changes.
    idle_ = true;
    set_render_from(NEVER);
    line_.set_watcher(nullptr);
    return true;
}

void Speaker::begin_at(Tick now) {
    // What the line did before `now` is not known here: it is measured as it stands from now
    // on, in the window that holds `now`.
    begin_late_ = false;
    pulse_start_ = now;
    seen_until_ = now;
    window_start_ = now - now % WINDOW_TICKS;
    window_high_ = 0;
    as_it_stands_ = true;
}

void Speaker::line_changing(Tick now) {
    if (begin_late_) begin_at(now);
    if (stop_if_unheard()) return;
    end_pulse(now);
    // A second change at this tick ends a pulse of no length: it needs no word.
    seen_until_ = now;
    plan_render();
}

void Speaker::render_until(Tick now) {
    if (idle_) return;
    if (begin_late_) begin_at(now);
    if (stop_if_unheard()) return;
    if (now - pulse_start_ > SPREAD_TICKS_MAX) as_it_stands_ = true;
    if (as_it_stands_) measure_as_it_stands(now);
    plan_render();
}

void Speaker::finish(Tick now) {
    if (idle_) return;
    if (begin_late_) begin_at(now);
    end_pulse(now);
}

void Speaker::plan_render() {
    // A pulse is measured when it ends, and the line's change tells the speaker of that
    // itself. Only a line holding still past a pulse's length needs asking for: from then on
    // whenever the stream wants its levels (a tap: at every window's end).
    if (!as_it_stands_) {
        set_render_from(pulse_start_ + SPREAD_TICKS_MAX + 1);
    } else {
        set_render_from(tap_ ? window_start_ + WINDOW_TICKS : output_.wanted_from());
    }
}

void Speaker::end_pulse(Tick end) {
    const bool held_still =
        as_it_stands_ || (end > pulse_start_ && end - pulse_start_ > SPREAD_TICKS_MAX);
    // A line that has held still past a pulse's length (measured up to here already or not),
    // or that is held low for good (port 61h has turned the speaker off, or counter 2 does not
    // count), has rested: its next pulse begins the windows afresh.
    if (held_still || (line_.is_step() && line_.rise() == NEVER)) windows_wait_for_pulse_ = true;
    if (end > pulse_start_) {
        if (held_still) {
            measure_as_it_stands(end);
        } else {
            if (windows_wait_for_pulse_ && line_.is_step() && line_.rise() > pulse_start_ &&
                line_.rise() < end) {
                // The first pulse after a rest (low, then high): the windows begin afresh with
                // it, on the program's own sample clock.
                windows_wait_for_pulse_ = false;
                if (pulse_start_ > window_start_) finish_window(pulse_start_ - window_start_);
            }
            spread(end, line_.high_ticks(pulse_start_, end));
        }
    }
    pulse_start_ = std::max(pulse_start_, end);
    as_it_stands_ = false;
}

void Speaker::spread(Tick to, Tick high) {
    const Tick from = pulse_start_;
    const Tick length = to - from;
    const uint64_t total = uint64_t{high} << HIGH_BITS;
    uint64_t given = 0;
    while (pulse_start_ < to) {
        const Tick window_end = window_start_ + WINDOW_TICKS;
        const Tick until = std::min(to, window_end);
        // Each window's part by the share of the pulse it holds, counted from the pulse's
        // start, so that the parts add up to the pulse's high ticks exactly.
        const uint64_t upto = until == to ? total : total * (until - from) / length;
        window_high_ += upto - given;
        given = upto;
        pulse_start_ = until;
        if (until == window_end) finish_window();
    }
}

void Speaker::measure_as_it_stands(Tick to) {
    while (pulse_start_ < to) {
        const Tick window_end = window_start_ + WINDOW_TICKS;
        // A line resting, low or high, into a settled cone makes silence until it moves (the
        // Sound Blaster path, a pause): whole windows of it pass at once. A tap still sees
        // every window.
        if (pulse_start_ == window_start_ && to >= window_end && !tap_ && cone_.at_rest() &&
            line_.is_step()) {
            const Tick last_end = to - (to - window_start_) % WINDOW_TICKS;
            const bool resting = cone_.previous_input == HIGH_INPUT ? line_.rise() <= pulse_start_
                                                                    : line_.rise() >= last_end;
            if (resting) {
                output_.level_until(last_end, 0, 0);
                window_start_ = last_end;
                pulse_start_ = last_end;
                continue;
            }
        }
        const Tick until = std::min(to, window_end);
        window_high_ += uint64_t{line_.high_ticks(pulse_start_, until)} << HIGH_BITS;
        pulse_start_ = until;
        if (until == window_end) finish_window();
    }
}

void Speaker::finish_window(Tick length) {
    const Tick end = window_start_ + length;
    if (tap_) tap_(Window{window_start_, length, window_high_});
    if (output_.heard()) {
        const int32_t level = cone_.level_after(window_high_, length);
        output_.level_until(end, level, level);
    }
    window_start_ = end;
    window_high_ = 0;
}

namespace {

// Closer to zero than `rest` is zero.
constexpr int64_t settle(int64_t value, int64_t rest) {
    return static_cast<uint64_t>(value + rest - 1) < static_cast<uint64_t>(2 * rest - 1) ? 0
                                                                                         : value;
}

static_assert(settle(15, 16) == 0 && settle(-15, 16) == 0 && settle(16, 16) == 16 &&
              settle(-16, 16) == -16 && settle(0, 16) == 0);

}  // namespace

int32_t Speaker::Cone::level_after(uint64_t high, Tick length) {
    static_assert(LEVEL_BITS == 16 && HIGH_BITS == 16);
    // The line's level over the window, -AMPLITUDE (low throughout) to +AMPLITUDE, in 2^-16 of
    // a level; a window holds no more high ticks than it has.
    const auto whole = static_cast<int64_t>(length << HIGH_BITS);
    const auto held = static_cast<int64_t>(std::min<uint64_t>(high, whole));
    const int64_t input = ((2 * held - whole) * AMPLITUDE) / static_cast<int64_t>(length);
    // A window cut short (the one before a rest's first pulse) is still one step of the
    // filters: the line was at rest in it, so the cone's input barely moves over the step,
    // and its length hardly matters.
    // Arithmetic shifts round down, the same on every build; a resting line settles within a
    // few 2^-16 of a level of zero.
    dc_blocked = (DC_BLOCK * (dc_blocked + input - previous_input)) >> FILTER_BITS;
    previous_input = input;
    output_level += (CONE_LOW_PASS * (dc_blocked - output_level)) >> FILTER_BITS;
    // Rounding down leaves a resting line a few 2^-16 of a level from zero for ever; that is
    // rest, and the level rounds to 0 either way.
    dc_blocked = settle(dc_blocked, REST);
    output_level = settle(output_level, REST);
    return static_cast<int32_t>((output_level + (int64_t{1} << (LEVEL_BITS - 1))) >> LEVEL_BITS);
}

}  // namespace machine
