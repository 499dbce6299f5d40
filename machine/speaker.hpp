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

    // Renders the windows that ended by `now`. The window still open is measured when it ends
    // or when the line is about to change, whichever comes first: until then the line's state
    // holds, so measuring it later gives the same ticks.
    void render_until(Tick now) override {
        if (idle_) {
            if (now > measured_until_) measured_until_ = now;
            return;
        }
        if (now >= window_start_ + WINDOW_TICKS) line_changing(now);
    }
    // Sees every window as it is measured, before any filtering (tests, tools). Set it before
    // the run: without a tap or a listener the line is not measured at all.
    void set_window_tap(std::function<void(const Window&)> tap) {
        tap_ = std::move(tap);
        idle_ = false;
        render_from_ = window_start_ + WINDOW_TICKS;
        line_.set_watcher(this);
    }

  private:
    // Measures up to `now` (or, with nobody listening, only keeps up with time).
    void line_changing(Tick now) override;
    // Out of line, so that a render with nothing to measure costs no register saves.
    [[gnu::noinline]] void measure_until(Tick now);
    // Any stretch, window by window (a tap, a resting line, a late start, a slow clock).
    [[gnu::noinline]] void measure_by_windows(Tick now);
    // Turns the window ending at `end` into its level (and shows it to the tap).
    void finish_window(Tick high_ticks, Tick end);
    // The same with no tap: inline, as the short path of measure_until ends one window at
    // nearly every sample.
    [[gnu::always_inline]] inline void filter_window(Tick high_ticks, Tick end);
    bool at_rest() const {
        return (previous_input_ == LOW_INPUT || previous_input_ == HIGH_INPUT) &&
               dc_blocked_ == 0 && output_level_ == 0;
    }

    SpeakerLine& line_;
    AudioStream::Input& output_;
    std::function<void(const Window&)> tap_;
    bool idle_ = false;  // nobody listens and no tap watches: nothing is measured
    Tick window_start_ = 0;
    Tick high_ticks_ = 0;
    // The filters' states, in levels x 2^LEVEL_BITS.
    static constexpr int LEVEL_BITS = 16;
    static constexpr int64_t LOW_INPUT = -(int64_t{AMPLITUDE} << LEVEL_BITS);
    static constexpr int64_t HIGH_INPUT = int64_t{AMPLITUDE} << LEVEL_BITS;
    static constexpr int64_t REST = 16;   // closer to zero than this is zero
    int64_t previous_input_ = LOW_INPUT;  // the line rests low
    int64_t dc_blocked_ = 0;
    int64_t output_level_ = 0;
};

}  // namespace machine
