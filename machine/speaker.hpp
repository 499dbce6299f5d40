// The PC speaker: counter 2's output, gated by bit 1 of port 61h, heard through a small cone.
//
// A program that plays samples on it writes one pulse width to counter 2 (mode 0) at every
// interrupt of counter 0, so what the ear hears of one sample is the share of counter 0's
// period in which the line is high. The speaker therefore measures the line over windows that
// are exactly counter 0's periods, from one rising edge of its output to the next, and turns
// each into one level: the carrier at the sample rate vanishes and the samples come through
// as they were meant. While counter 0 runs at the BIOS's 18.2 Hz it is no sample clock, and
// the windows are IDLE_WINDOW_TICKS long instead.
//
// The levels then pass a DC blocker (the cone does not hold a steady push) and a gentle
// low-pass (a small cone's top end) before they join the audio stream.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/audio_stream.hpp"
#include "machine/pit.hpp"
#include "machine/stream.hpp"

namespace machine {

class Speaker final : public StreamingDevice {
  public:
    static constexpr Tick IDLE_WINDOW_TICKS = 54;  // about 22 kHz
    // A line high for a whole window swings this far above the middle, low as far below.
    static constexpr int32_t AMPLITUDE = AudioStream::LEVEL_FULL_SCALE / 2;
    static constexpr double DC_BLOCK_HZ = 30.0;
    static constexpr double CONE_LOW_PASS_HZ = 6000.0;

    // One measured window of the speaker line.
    struct Window {
        Tick start = 0;
        Tick length = 0;
        Tick high_ticks = 0;
    };

    Speaker(const Pit& pit, AudioStream::Input& output);

    void render_until(Tick now) override;
    // Sees every window as it is measured, before any filtering (tests, tools). Set it before
    // the run: without a tap or a listener the line is not measured at all.
    void set_window_tap(std::function<void(const Window&)> tap) { tap_ = std::move(tap); }

  private:
    // Out of line, so that a render with nothing to measure costs no register saves.
    [[gnu::noinline]] void measure_until(Tick now);
    Tick window_end_after(Tick t) const;
    void finish_window();

    const Pit& pit_;
    AudioStream::Input& output_;
    std::function<void(const Window&)> tap_;
    Tick rendered_ = 0;  // the line is measured up to here
    Tick window_start_ = 0;
    Tick window_end_ = 0;
    Tick high_ticks_ = 0;
    // The filters, and the window length their coefficients were computed for.
    Tick coefficients_length_ = 0;
    double dc_block_ = 0.0;
    double low_pass_ = 0.0;
    double previous_input_ = -AMPLITUDE;  // the line rests low
    double dc_blocked_ = 0.0;
    double output_level_ = 0.0;
};

}  // namespace machine
