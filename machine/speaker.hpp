// The PC speaker: the line from counter 2 and port 61h (machine/speaker_line.hpp), heard through
// a small cone.
//
// A program that plays samples on it writes one pulse width to counter 2 (mode 0) at every
// interrupt of its sample clock: from that write to the next the line is low for the count
// and then high, and what the ear hears of the sample is the share of that stretch, the
// pulse, in which the line is high. The speaker cannot see the clock; it has its own: windows
// of WINDOW_TICKS (22,096 Hz, the rate sample players on it use), each turned into one level,
// the line's plain average over the window, in which every pulse counts by the share of the
// window it covers. A pulse's high ticks are spread evenly over its stretch, so a window that
// straddles two pulses holds each pulse's average by the part of it it holds: the level is
// linear in the samples, wherever the clock's edges fall in the windows.
// A line that holds still for longer than SPREAD_TICKS_MAX (a line at rest, a slow tone) is
// no pulse: it is counted tick by tick, as it is.
//
// The windows run from tick 0, and begin afresh with the first pulse (the line low, then high
// within one stretch) after the line has rested: held still for longer than SPREAD_TICKS_MAX,
// or held low for good (port 61h turning the speaker off). The window open at that pulse's
// start ends there, short, and the next ones follow from it: they fall on the player's own
// sample clock wherever in virtual time it started, so with a clock of WINDOW_TICKS each
// window holds one pulse whole and its level is the sample itself, in every run alike. A clock
// that merely slips (an interrupt held up) moves no windows: the speaker chases no clock.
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
    // The longest stretch between two changes of the line that is heard as one pulse: four
    // windows, a sample clock of 5.5 kHz.
    static constexpr Tick SPREAD_TICKS_MAX = 4 * WINDOW_TICKS;
    // A window's high ticks are counted in 1 / 2^HIGH_BITS of a tick.
    static constexpr int HIGH_BITS = 16;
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
        Tick length = 0;    // WINDOW_TICKS, or less for the one that ends where they begin afresh
        uint64_t high = 0;  // the line's high ticks in it, in 1 / 2^HIGH_BITS of a tick
    };

    Speaker(SpeakerLine& line, AudioStream::Input& output);
    ~Speaker() override;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Hands over the windows the line's pulses have filled by `now`. A pulse is measured when
    // it ends (at the line's next change), so the windows it covers wait for it; only a line
    // holding still for longer than a pulse is measured up to `now` as it stands.
    void render_until(Tick now) override;
    // The end of the run at `now`: the pulse still open ends here.
    void finish(Tick now);
    // Sees every window as it is measured, before any filtering (tests, tools). Set it before
    // the run: without a tap or a listener the line is not measured at all, and a tap set
    // later sees windows from the one holding the first tick the speaker is asked at, that
    // first one only in part.
    void set_window_tap(std::function<void(const Window&)> tap);

  private:
    // The line is about to change at `now`: the pulse since the last change ends.
    void line_changing(Tick now) override;
    // The pulse from pulse_start_ to `end` measured into the windows it covers.
    void end_pulse(Tick end);
    // [pulse_start_, to) counted tick by tick, whole windows of a line at rest at once.
    void measure_as_it_stands(Tick to);
    // `high` ticks spread evenly over [pulse_start_, to).
    void spread(Tick to, Tick high);
    // The open window is complete after `length` ticks (short only where the windows begin
    // afresh): its level goes to the stream (and the window to the tap).
    void finish_window(Tick length = WINDOW_TICKS);
    // With nobody listening and no tap, stops measuring for good; says whether it did.
    bool stop_if_unheard();
    // Measuring begins where the speaker is first asked after a late tap.
    void begin_at(Tick now);
    void plan_render();

    SpeakerLine& line_;
    AudioStream::Input& output_;
    std::function<void(const Window&)> tap_;
    bool idle_ = false;          // nobody listens and no tap watches: nothing is measured
    bool begin_late_ = false;    // a tap came while idle: measuring begins where next asked
    Tick pulse_start_ = 0;       // the line's last change: everything before it is measured
    bool as_it_stands_ = false;  // the line has held still too long to be a pulse
    Tick window_start_ = 0;
    // The line has rested since the windows last began afresh (or has never moved): the next
    // pulse starts them anew.
    bool windows_wait_for_pulse_ = true;
    uint64_t window_high_ = 0;
    // The filters' states, in levels x 2^LEVEL_BITS.
    static constexpr int LEVEL_BITS = 16;
    static constexpr int64_t LOW_INPUT = -(int64_t{AMPLITUDE} << LEVEL_BITS);
    static constexpr int64_t HIGH_INPUT = int64_t{AMPLITUDE} << LEVEL_BITS;
    static constexpr int64_t REST = 16;  // closer to zero than this is zero
    struct Cone {
        int64_t previous_input = LOW_INPUT;  // the line rests low
        int64_t dc_blocked = 0;
        int64_t output_level = 0;
        // The level a window of `length` ticks with the line high for `high` (in
        // 1 / 2^HIGH_BITS of a tick) of it makes.
        int32_t level_after(uint64_t high, Tick length);
        bool at_rest() const {
            return (previous_input == LOW_INPUT || previous_input == HIGH_INPUT) &&
                   dc_blocked == 0 && output_level == 0;
        }
    };
    Cone cone_;
};

}  // namespace machine
