// The PC speaker: the line from counter 2 and port 61h (machine/speaker_line.hpp), heard through
// a small cone.
//
// A program that plays samples on it writes one pulse width to counter 2 (mode 0) at every
// interrupt of its sample clock, so what the ear hears of one sample is the share of the
// sample's period in which the line is high. The speaker cannot see that clock; it has its own:
// it measures the line over windows of WINDOW_TICKS (22,096 Hz, the rate sample players on it
// use), from tick 0 on, and turns each into one level, the share of the window the line was
// high. A window as long as the carrier's period holds one whole period wherever it starts, so
// the carrier at the sample rate cancels and the samples come through; a window that straddles
// two samples weighs them by how much of each it holds, which is what the cone does too.
//
// The levels then pass a DC blocker (the cone does not hold a steady push) and a gentle
// low-pass (a small cone's top end) before they join the audio stream, in integers, so the
// sound is the same on every build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "machine/audio_stream.hpp"
#include "machine/speaker_line.hpp"
#include "machine/stream.hpp"

namespace machine {

class Speaker final : public StreamingDevice, private SpeakerLine::Watcher {
  public:
    static constexpr Tick WINDOW_TICKS = 54;  // 22,096 Hz
    // A line high for a whole window swings this far above the middle, low as far below.
    static constexpr int32_t AMPLITUDE = AudioStream::LEVEL_FULL_SCALE / 2;
    static constexpr double DC_BLOCK_HZ = 30.0;
    static constexpr double CONE_LOW_PASS_HZ = 6000.0;
    // The filters' coefficients for one window, in 1 / 2^FILTER_BITS: exp(-2 pi 30 Hz x 54 /
    // 1193182 s) and 1 - exp(-2 pi 6000 Hz x 54 / 1193182 s). Written out, so no library's
    // exp decides the sound; a test ties them to the frequencies.
    static constexpr int FILTER_BITS = 24;
    static constexpr int64_t DC_BLOCK = 16634702;
    static constexpr int64_t CONE_LOW_PASS = 13731098;

    // One measured window of the speaker line.
    struct Window {
        Tick start = 0;
        Tick length = 0;
        Tick high_ticks = 0;
    };

    Speaker(SpeakerLine& line, AudioStream::Input& output);
    ~Speaker() override;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Renders the windows that ended by `now`. Between the stream's batches the speaker only
    // notes how the line changes (see line_changing) and measures the notes when the stream is
    // about to take its levels, or now when asked at any other tick: measuring later gives the
    // same ticks, as each note holds the state the line had up to it.
    void render_until(Tick now) override {
        if (!idle_) catch_up(now);
    }
    // Sees every window as it is measured, before any filtering (tests, tools). Set it before
    // the run: without a tap or a listener the line is not measured at all, and a tap set
    // later sees windows from the one holding the first tick the speaker is asked at, that
    // first one only in part.
    void set_window_tap(std::function<void(const Window&)> tap) {
        measure_notes();
        tap_ = std::move(tap);
        if (idle_) {
            idle_ = false;
            begin_late_ = true;
            set_render_from(0);
        } else {
            set_render_from(window_start_ + WINDOW_TICKS);
        }
        line_.set_watcher(this);
    }

  private:
    // The line up to a note: one step rising at `rise`, as SpeakerLine::high_ticks answers it.
    struct StepLine {
        Tick rise;
        Tick high_ticks(Tick from, Tick to) const {
            return SpeakerLine::step_high_ticks(rise, from, to);
        }
    };
    // The line is about to change at `now`: a line that is one step is noted (its rise, up to
    // `now`), anything else measured at once.
    void line_changing(Tick now) override;
    // Measures up to `now` (render_until, or a change with a tap watching).
    [[gnu::noinline]] void catch_up(Tick now);
    // Measures every note, in order (out of line: the note's path stays short).
    [[gnu::noinline]] void measure_notes();
    // From note `first` on, the notes that each end one window, measured as measure_until
    // would, with the cone's state in registers and the levels handed on at once; returns the
    // first note it leaves.
    size_t measure_window_notes(size_t first);
    // Where render_until next has work: the end of the open window for a tap; else the tick
    // from which the stream may take its next batch, which needs every level up to it.
    void plan_render() {
        set_render_from(tap_ ? window_start_ + WINDOW_TICKS : output_.wanted_from());
    }
    // With nobody listening and no tap, stops measuring for good; says whether it did.
    bool stop_if_unheard();
    // Measures [measured_until_, now) of `line`, window by window (a tap, a resting line, a
    // late start, a slow clock, the line up to now when the stream takes its batch).
    template <typename Line>
    [[gnu::noinline]] void measure_until(Tick now, const Line& line);
    // Turns the window ending at `end` into its level (and shows it to the tap).
    void finish_window(Tick high_ticks, Tick end);
    bool at_rest() const { return cone_.at_rest(); }

    SpeakerLine& line_;
    AudioStream::Input& output_;
    std::function<void(const Window&)> tap_;
    bool idle_ = false;        // nobody listens and no tap watches: nothing is measured
    bool begin_late_ = false;  // a tap came while idle: measuring begins where next asked
    // The line's changes not measured yet: each note holds the line's rise up to its tick.
    // About a stream batch's worth (one change a window); a full list is measured at once.
    struct Note {
        Tick until;
        Tick rise;
    };
    static constexpr size_t NOTE_CAPACITY = 256;
    std::array<Note, NOTE_CAPACITY> notes_;
    size_t note_count_ = 0;
    Tick measured_until_ = 0;  // the line is measured up to here; noted up to seen_until_
    Tick window_start_ = 0;
    Tick high_ticks_ = 0;
    // The filters' states, in levels x 2^LEVEL_BITS.
    static constexpr int LEVEL_BITS = 16;
    static constexpr int64_t LOW_INPUT = -(int64_t{AMPLITUDE} << LEVEL_BITS);
    static constexpr int64_t HIGH_INPUT = int64_t{AMPLITUDE} << LEVEL_BITS;
    static constexpr int64_t REST = 16;  // closer to zero than this is zero
    struct Cone {
        int64_t previous_input = LOW_INPUT;  // the line rests low
        int64_t dc_blocked = 0;
        int64_t output_level = 0;
        // The level a window with the line high for `high_ticks` of it makes.
        [[gnu::always_inline]] inline int32_t level_after(Tick high_ticks);
        bool at_rest() const {
            return (previous_input == LOW_INPUT || previous_input == HIGH_INPUT) &&
                   dc_blocked == 0 && output_level == 0;
        }
    };
    Cone cone_;
};

}  // namespace machine
