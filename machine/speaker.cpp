#include "machine/speaker.hpp"

#include <algorithm>
#include <array>

namespace machine {

Speaker::Speaker(SpeakerLine& line, AudioStream::Input& output) : line_(line), output_(output) {
    // The first window's end: by then a run with nobody listening has stopped measuring.
    set_render_from(window_start_ + WINDOW_TICKS);
    line_.set_watcher(this);
}

Speaker::~Speaker() {
    line_.set_watcher(nullptr);
}

bool Speaker::stop_if_unheard() {
    if (tap_ || output_.heard()) return false;
    // Nobody takes the levels (a run with no listener) and nobody watches the windows: nothing
    // to measure. Nobody can start listening later; a tap set later sees windows from the one
    // holding where the measuring begins, that first one only in part. Until a tap is set,
    // nobody needs to hear of the line's changes.
    note_count_ = 0;
    idle_ = true;
    set_render_from(NEVER);
    line_.set_watcher(nullptr);
    return true;
}

void Speaker::line_changing(Tick now) {
    // The line tells of a change only past seen_until_: a sample clock's handler changes it at
    // the very tick its interrupt came, which is where the machine last let the streams render.
    if (!tap_ && line_.is_step()) {
        // Nearly always: a sample player's pulse. Noted now, measured with the rest (or, with
        // nobody listening, dropped when the measuring stops).
        notes_[note_count_] = Note{now, line_.rise()};
        seen_until_ = now;
        if (++note_count_ == NOTE_CAPACITY && !stop_if_unheard()) measure_notes();
        return;
    }
    catch_up(now);
}

void Speaker::catch_up(Tick now) {
    if (begin_late_) {
        begin_late_ = false;
        measured_until_ = std::max(measured_until_, now);
        seen_until_ = measured_until_;
    }
    if (stop_if_unheard()) return;
    measure_notes();
    if (now > measured_until_) measure_until(now, line_);
    if (now > seen_until_) seen_until_ = now;
    plan_render();
}

void Speaker::measure_notes() {
    size_t i = 0;
    while (i < note_count_) {
        i = measure_window_notes(i);
        if (i == note_count_) break;
        // One the loop leaves: a resting line, a note inside a window or past the next.
        measure_until(notes_[i].until, StepLine{notes_[i].rise});
        ++i;
    }
    note_count_ = 0;
}

size_t Speaker::measure_window_notes(size_t first) {
    if (tap_ || !output_.heard()) return first;
    // Each note ends the open window and lies in the next: measured as measure_until would,
    // in locals (the stores of the levels cannot touch them, so nothing is read back from
    // memory between notes). Past the first note the line is measured up to the note before,
    // inside the open window, so only the first can find it measured past the window's end.
    Tick window_end = window_start_ + WINDOW_TICKS;
    Tick measured = measured_until_;
    if (measured >= window_end) return first;
    Tick high_ticks = high_ticks_;
    Cone cone = cone_;
    const Tick first_end = window_end;
    std::array<int32_t, NOTE_CAPACITY> levels;
    int32_t* level = levels.data();
    const Note* note = notes_.data() + first;
    const Note* const notes_end = notes_.data() + note_count_;
    for (; note != notes_end; ++note) {
        const Tick until = note->until;
        // Before the window's end or past the next window's (unsigned: one compare for both).
        if (until - window_end >= WINDOW_TICKS) break;
        if (measured == window_end - WINDOW_TICKS && cone.at_rest()) break;
        const Tick rise = note->rise;
        *level++ =
            cone.level_after(high_ticks + SpeakerLine::step_high_ticks(rise, measured, window_end));
        high_ticks = SpeakerLine::step_high_ticks(rise, window_end, until);
        measured = until;
        window_end += WINDOW_TICKS;
    }
    window_start_ = window_end - WINDOW_TICKS;
    measured_until_ = measured;
    high_ticks_ = high_ticks;
    cone_ = cone;
    Tick until = first_end;
    for (const int32_t* l = levels.data(); l != level; ++l, until += WINDOW_TICKS) {
        output_.level_until(until, *l, *l);
    }
    return static_cast<size_t>(note - notes_.data());
}

template <typename Line>
void Speaker::measure_until(Tick now, const Line& line) {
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
                cone_.previous_input == HIGH_INPUT ? last_window_end - measured_until_ : 0;
            if (line.high_ticks(measured_until_, last_window_end) == resting_high) {
                output_.level_until(last_window_end, 0, 0);
                measured_until_ = last_window_end;
                window_start_ = last_window_end;
                window_end = last_window_end + WINDOW_TICKS;
                break;
            }
        }
        finish_window(high_ticks_ + line.high_ticks(measured_until_, window_end), window_end);
        measured_until_ = window_end;
        window_start_ = window_end;
        high_ticks_ = 0;
        window_end += WINDOW_TICKS;
    }
    // The window still open, measured up to now.
    if (now > measured_until_) {
        high_ticks_ += line.high_ticks(measured_until_, now);
        measured_until_ = now;
    }
}

void Speaker::finish_window(Tick high_ticks, Tick end) {
    if (tap_) tap_(Window{window_start_, WINDOW_TICKS, high_ticks});
    if (!output_.heard()) return;
    const int32_t level = cone_.level_after(high_ticks);
    output_.level_until(end, level, level);
}

namespace {

// The line's level over a window high for h of its ticks, -AMPLITUDE (low throughout) to
// +AMPLITUDE, in 2^-16 of a level: one per h, as the windows have one length.
constexpr auto WINDOW_LEVELS = [] {
    std::array<int64_t, Speaker::WINDOW_TICKS + 1> levels{};
    constexpr auto length = static_cast<int64_t>(Speaker::WINDOW_TICKS);
    for (int64_t high = 0; high <= length; ++high) {
        levels[static_cast<size_t>(high)] =
            ((2 * high - length) * (int64_t{Speaker::AMPLITUDE} << 16)) / length;
    }
    return levels;
}();

// Closer to zero than `rest` is zero.
constexpr int64_t settle(int64_t value, int64_t rest) {
    return static_cast<uint64_t>(value + rest - 1) < static_cast<uint64_t>(2 * rest - 1) ? 0
                                                                                         : value;
}

}  // namespace

int32_t Speaker::Cone::level_after(Tick high_ticks) {
    static_assert(LEVEL_BITS == 16);
    // A window holds no more high ticks than it has.
    const int64_t input = WINDOW_LEVELS[std::min<Tick>(high_ticks, WINDOW_TICKS)];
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

static_assert(settle(15, 16) == 0 && settle(-15, 16) == 0 && settle(16, 16) == 16 &&
              settle(-16, 16) == -16 && settle(0, 16) == 0);

}  // namespace machine
