#include "machine/speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

#include "machine/pit.hpp"
#include "tests/machine/fake_irq_line.hpp"

namespace machine {
namespace {

// The timer, the interrupt controller and the speaker, with the test as the program: at every
// interrupt of counter 0 it writes the next pulse width to counter 2, as a sample player does.
struct SpeakerBench {
    HostSink sink;
    Scheduler scheduler;
    FakeIrqLine irq0{scheduler};
    Pit pit{scheduler, irq0};
    AudioStream stream{sink, SoundOutput::off};
    Speaker speaker{pit, stream.add_input()};
    std::vector<Speaker::Window> windows;

    SpeakerBench() {
        speaker.set_window_tap([this](const Speaker::Window& w) { windows.push_back(w); });
    }
    void out(uint16_t port, uint8_t value) {
        speaker.render_until(scheduler.now());
        pit.port_write(port, value);
    }
    // The player's speaker set-up: gate and speaker on, counter 2 in mode 0 with single bytes.
    void speaker_on() {
        out(0x61, static_cast<uint8_t>(pit.system_control() | 0x03));
        out(0x43, 0xB0);
        out(0x42, 0x00);
        out(0x42, 0x00);
        out(0x43, 0x90);
    }
    // Runs to `limit`, sending the next count at each interrupt while there is one.
    void run(const std::vector<uint8_t>& counts, Tick limit) {
        size_t next = 0;
        while (Timer* due = scheduler.take_due(limit)) {
            speaker.render_until(scheduler.now());
            const size_t edges = irq0.rises.size();
            Scheduler::fire(*due);
            if (irq0.rises.size() != edges && next < counts.size()) out(0x42, counts[next++]);
        }
        scheduler.set_now(limit);
    }
    // The same, and the run ends at `limit`.
    void play(const std::vector<uint8_t>& counts, Tick limit) {
        run(counts, limit);
        speaker.finish(limit);
    }
};

// Checks that the windows follow one another from tick 0 without a tick lost or counted twice,
// and gives where each window shorter than WINDOW_TICKS ends.
std::vector<Tick> short_window_ends(const std::vector<Speaker::Window>& windows) {
    std::vector<Tick> ends;
    Tick expected_start = 0;
    for (const Speaker::Window& w : windows) {
        EXPECT_EQ(w.start, expected_start);
        EXPECT_GT(w.length, 0u);
        EXPECT_LE(w.length, Speaker::WINDOW_TICKS);
        expected_start = w.start + w.length;
        if (w.length != Speaker::WINDOW_TICKS) ends.push_back(expected_start);
    }
    return ends;
}

TEST(Speaker, EachSamplePeriodBecomesOneLevelFromThePulseWidthWhereverTheClockStarts) {
    // The first pulse after the line's rest starts the windows afresh, so that they fall on the
    // sample clock's periods wherever its edges fall in the virtual time.
    for (const Tick programmed_at : {Tick{53}, Tick{20}, Tick{1000}}) {
        SpeakerBench bench;
        bench.speaker_on();
        bench.scheduler.set_now(programmed_at);
        bench.pit.program(0, 3, 54);
        // The clock's first period begins one tick after it is programmed and a period later.
        const Tick first = programmed_at + 1 + 54;
        bench.play({32, 65, 1}, first + 3 * 54);
        struct Expected {
            Tick start;
            Tick high_ticks;
        };
        // A count c holds the line low for c + 1 ticks of the 54; 65 holds it low throughout.
        const std::vector<Expected> expected{{first, 21}, {first + 54, 0}, {first + 2 * 54, 52}};
        std::vector<Expected> seen;
        for (const Speaker::Window& w : bench.windows) {
            if (w.start >= first) seen.push_back({w.start, w.high >> Speaker::HIGH_BITS});
            // Each of these windows holds one pulse, whole.
            if (w.start >= first) {
                EXPECT_EQ(w.high % (uint64_t{1} << Speaker::HIGH_BITS), 0u) << programmed_at;
            }
        }
        ASSERT_EQ(seen.size(), expected.size()) << programmed_at;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].start, expected[i].start) << programmed_at;
            EXPECT_EQ(seen[i].high_ticks, expected[i].high_ticks) << programmed_at << " " << i;
        }
        // Before it, the windows of the resting line, the last cut short where the pulse starts
        // (none where the clock's period already falls on a window).
        const std::vector<Tick> cut = short_window_ends(bench.windows);
        const std::vector<Tick> expected_cut =
            first % 54 == 0 ? std::vector<Tick>{} : std::vector<Tick>{first};
        EXPECT_EQ(cut, expected_cut) << programmed_at;
    }
}

TEST(Speaker, ItsWindowsBeginWithTheFirstPulseAndTogetherHoldEveryHighTick) {
    // Whatever counter 0 does (a sample clock of the windows' length, slower ones), the windows
    // are WINDOW_TICKS long from tick 0 on, but for the one cut short where the first pulse
    // starts, and they lose and add nothing of the line.
    for (const uint32_t clock : {54u, 100u, 77u}) {
        SpeakerBench bench;
        bench.speaker_on();
        bench.scheduler.set_now(7);
        bench.pit.program(0, 3, clock);
        // Programmed at tick 7, the clock's first edge is at 8 + clock; at each edge the count
        // 20 holds the line low for 21 ticks, and it is high until the next edge.
        const Tick first_pulse = 8 + clock;
        const Tick end = first_pulse + 54 * 380;
        bench.play(std::vector<uint8_t>(400, 20), end);
        const std::vector<Tick> cut = short_window_ends(bench.windows);
        // None where the first pulse falls on a window of the resting line already.
        const std::vector<Tick> expected_cut =
            first_pulse % 54 == 0 ? std::vector<Tick>{} : std::vector<Tick>{first_pulse};
        EXPECT_EQ(cut, expected_cut) << clock;
        ASSERT_FALSE(bench.windows.empty());
        EXPECT_EQ(bench.windows.back().start + bench.windows.back().length, end) << clock;
        Tick high = 0;
        for (const Speaker::Window& w : bench.windows) high += w.high;
        Tick line_high = 0;
        for (Tick edge = first_pulse; edge < end; edge += clock) {
            const Tick next = std::min<Tick>(edge + clock, end);
            if (next > edge + 21) line_high += next - (edge + 21);
        }
        EXPECT_EQ(high, line_high << Speaker::HIGH_BITS) << clock;
    }
}

TEST(Speaker, ARestStartsItsWindowsAfreshWithTheNextPulse) {
    // A sample clock of the windows' length stops after 50 samples (its last pulse starts at
    // tick 2708) and starts again out of step with them, after a rest or without one. Only a
    // rest starts the windows afresh: a clock that merely slips (an interrupt held up) keeps
    // them, as the speaker has no clock to chase. The samples alternate between two pulse
    // widths, so that a window holding parts of two pulses shows.
    enum class Between : uint8_t { nothing, speaker_off, pause };
    struct Case {
        const char* name;
        Between between;
        Tick resumes_at;  // where counter 0 is programmed again
        bool afresh;
    };
    const Case cases[] = {
        // 137 ticks from the last pulse's start to the next: one long pulse, not a rest.
        {"a clock that slips", Between::nothing, 2790, false},
        // Port 61h holds the line low for good for 20 ticks: a rest, however short, though
        // the line changes again 65 ticks before the next pulse.
        {"the speaker off for a moment", Between::speaker_off, 2790, true},
        // The line holding still for 677 ticks, longer than any pulse.
        {"a pause", Between::pause, 3330, true},
    };
    for (const Case& c : cases) {
        SpeakerBench bench;
        bench.speaker_on();
        bench.scheduler.set_now(7);
        bench.pit.program(0, 3, 54);
        std::vector<uint8_t> counts(50);
        for (size_t i = 0; i < counts.size(); ++i) counts[i] = i % 2 == 0 ? 20 : 40;
        bench.run(counts, 2760);
        if (c.between == Between::speaker_off) {
            // As a player stops and starts again: gate and speaker off, then its set-up.
            bench.out(0x61, static_cast<uint8_t>(bench.pit.system_control() & ~0x03));
            bench.run({}, 2780);
            bench.speaker_on();
        }
        bench.run({}, c.resumes_at);
        bench.pit.program(0, 3, 54);
        const Tick resumed = c.resumes_at + 1 + 54;
        bench.play(counts, resumed + 50 * 54);
        // The first pulse of all, at tick 62, started the windows once already.
        const std::vector<Tick> cut = short_window_ends(bench.windows);
        const std::vector<Tick> expected_cut =
            c.afresh ? std::vector<Tick>{62, resumed} : std::vector<Tick>{62};
        EXPECT_EQ(cut, expected_cut) << c.name;
        size_t after = 0;
        for (const Speaker::Window& w : bench.windows) {
            if (w.start < resumed) continue;
            ++after;
            // Afresh, each window holds one of the new pulses whole (33 or 13 ticks high); kept,
            // each holds parts of two of them.
            const bool whole = w.high == uint64_t{33} << Speaker::HIGH_BITS ||
                               w.high == uint64_t{13} << Speaker::HIGH_BITS;
            EXPECT_EQ(w.start % 54 == resumed % 54, c.afresh) << c.name << " " << w.start;
            EXPECT_EQ(whole, c.afresh) << c.name << " " << w.start;
        }
        EXPECT_GT(after, 40u) << c.name;
    }
}

TEST(Speaker, TheGateBitsOfPort61hDecideWhatTheSpeakerHears) {
    SpeakerBench bench;
    bench.pit.program(0, 3, 0);  // 18.2 Hz
    bench.out(0x43, 0xB6);       // counter 2 as a square wave, as a beep would set it
    bench.out(0x42, 0x00);
    bench.out(0x42, 0x01);
    bench.play({}, 2000);
    ASSERT_FALSE(bench.windows.empty());
    for (const Speaker::Window& w : bench.windows) {
        EXPECT_EQ(w.high, 0u);  // port 61h bit 1 clear: the speaker hears nothing
    }
    bench.windows.clear();
    bench.out(0x61, 0x03);
    bench.play({}, 2000 + 54 * 20);
    Tick high = 0;
    for (const Speaker::Window& w : bench.windows) high += w.high >> Speaker::HIGH_BITS;
    // A square wave of 256 ticks: half of the time high.
    EXPECT_NEAR(static_cast<double>(high), 54.0 * 20 / 2, 128.0);
}

// What the stream hears, with the machine's order at every step of time: the speaker, then
// the stream, each only when it says it has something to do.
struct HeardSpeaker {
    struct Recording final : HostSink {
        std::vector<int16_t> samples;
        std::vector<std::pair<Tick, size_t>> blocks;
        void audio(const int16_t* frames, size_t frame_count, Tick tick) override {
            samples.insert(samples.end(), frames, frames + frame_count * 2);
            blocks.emplace_back(tick, frame_count);
        }
    };
    Recording sink;
    Scheduler scheduler;
    FakeIrqLine irq0{scheduler};
    Pit pit{scheduler, irq0};
    AudioStream stream{sink, SoundOutput::resampled};
    Speaker speaker{pit, stream.add_input()};

    void sync() {
        const Tick now = scheduler.now();
        if (speaker.render_due(now)) speaker.render_until(now);
        if (stream.render_due(now)) stream.render_until(now);
    }
    void out(uint16_t port, uint8_t value) {
        sync();
        pit.port_write(port, value);
        scheduler.set_now(scheduler.now() + 1);  // a port access takes its time
    }
    // A sample player on a clock of `clock` ticks, its pulse widths wandering, with a pause
    // (the line at rest) halfway; then the end of the run.
    void play(uint32_t clock, Tick end) {
        out(0x61, static_cast<uint8_t>(pit.system_control() | 0x03));
        out(0x43, 0xB0);
        out(0x42, 0x00);
        out(0x42, 0x00);
        out(0x43, 0x90);
        pit.program(0, 3, clock);
        uint32_t state = 99;
        while (Timer* due = scheduler.take_due(end)) {
            sync();
            const size_t edges = irq0.rises.size();
            Scheduler::fire(*due);
            if (irq0.rises.size() == edges) continue;
            state = state * 1103515245u + 12345u;
            const bool pause = scheduler.now() > end / 2 && scheduler.now() < end * 3 / 4;
            if (!pause) out(0x42, static_cast<uint8_t>(1 + (state >> 16) % 60));
        }
        scheduler.set_now(end);
        sync();
        speaker.finish(end);
        stream.finish(end);
    }
};

TEST(Speaker, ATapOnItsWindowsChangesNothingOfTheSound) {
    // Without a tap a line at rest passes whole windows at once, and the speaker is asked for
    // its levels only when the stream takes them; a tap sees every window. The two must sound
    // the same: on the speaker's own clock, off it, slower, and faster than its windows.
    for (const uint32_t clock : {54u, 77u, 130u, 17u}) {
        HeardSpeaker noted;
        HeardSpeaker at_once;
        at_once.speaker.set_window_tap([](const Speaker::Window&) {});
        const Tick end = TICKS_PER_SECOND / 5;
        noted.play(clock, end);
        at_once.play(clock, end);
        ASSERT_FALSE(at_once.sink.samples.empty());
        EXPECT_EQ(noted.sink.samples, at_once.sink.samples) << clock;
        EXPECT_EQ(noted.sink.blocks, at_once.sink.blocks) << clock;
    }
}

TEST(Speaker, TheFiltersIntegersAreTheirFrequencies) {
    const double window = static_cast<double>(Speaker::WINDOW_TICKS) / TICKS_PER_SECOND;
    const double unit = static_cast<double>(int64_t{1} << Speaker::FILTER_BITS);
    EXPECT_NEAR(static_cast<double>(Speaker::DC_BLOCK) / unit,
                std::exp(-2 * std::numbers::pi * Speaker::DC_BLOCK_HZ * window), 1.0 / unit);
    EXPECT_NEAR(static_cast<double>(Speaker::CONE_LOW_PASS) / unit,
                1 - std::exp(-2 * std::numbers::pi * Speaker::CONE_LOW_PASS_HZ * window),
                1.0 / unit);
}

// --- fidelity against the line itself ------------------------------------------------------

// The opening of a carol as a sample player would send it: two voices (a square-wave tune,
// each note fading, over a triangle bass) mixed into 8-bit samples at the sample clock's
// rate, each turned into a pulse width of 1 (loud) to 65 (quiet) counts.
std::vector<uint8_t> carol_opening_counts(size_t samples) {
    constexpr double rate = static_cast<double>(TICKS_PER_SECOND) / 54;
    // The tune's notes in semitones above middle C, an eighth of a second each (0: a rest).
    const int tune[] = {4, 4, 4, 0, 4, 4, 4, 0, 4, 7, 0, 2, 4, 4, 0, 0,
                        5, 5, 5, 5, 5, 4, 4, 4, 4, 2, 2, 4, 2, 0, 7, 0};
    const int bass[] = {-20, -20, -13, -13, -15, -15, -8, -8};
    std::vector<uint8_t> counts;
    for (size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto note = static_cast<size_t>(t * 8);
        const double into = t * 8 - static_cast<double>(note);
        const int pitch = tune[note % std::size(tune)];
        double value = 0;
        if (pitch != 0) {
            const double f = 261.63 * std::pow(2.0, pitch / 12.0);
            value += (std::fmod(t * f, 1.0) < 0.5 ? 1.0 : -1.0) * 50 * (1 - 0.7 * into);
        }
        const double fb = 261.63 * std::pow(2.0, bass[(note / 4) % std::size(bass)] / 12.0);
        const double phase = std::fmod(t * fb, 1.0);
        value += (phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase) * 60;
        const int sample = std::clamp(static_cast<int>(std::lround(value)), -128, 127);
        counts.push_back(static_cast<uint8_t>(33 - sample / 4));
    }
    return counts;
}

// Solves the normal equations a x = b in place (a symmetric and positive definite).
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        double sum = b[k];
        for (size_t j = k + 1; j < n; ++j) sum -= a[k][j] * x[j];
        x[k] = sum / a[k][k];
    }
    return x;
}

// How far `heard` is from any linear filtering of `line`, in dB below `heard`'s power: the
// residual after the best filter of `taps` taps centred on each frame (least squares).
double residual_after_best_filter_db(const std::vector<double>& line,
                                     const std::vector<double>& heard, size_t first, size_t last,
                                     int taps) {
    const int half = taps / 2;
    std::vector<std::vector<double>> a(static_cast<size_t>(taps), std::vector<double>(taps));
    std::vector<double> b(static_cast<size_t>(taps));
    for (size_t n = first; n < last; ++n) {
        for (int i = 0; i < taps; ++i) {
            const double xi = line[n + static_cast<size_t>(i) - static_cast<size_t>(half)];
            b[static_cast<size_t>(i)] += xi * heard[n];
            for (int j = 0; j < taps; ++j) {
                a[static_cast<size_t>(i)][static_cast<size_t>(j)] +=
                    xi * line[n + static_cast<size_t>(j) - static_cast<size_t>(half)];
            }
        }
    }
    const std::vector<double> filter = solve(a, b);
    double residual = 0;
    double power = 0;
    for (size_t n = first; n < last; ++n) {
        double fitted = 0;
        for (int i = 0; i < taps; ++i) {
            fitted += filter[static_cast<size_t>(i)] *
                      line[n + static_cast<size_t>(i) - static_cast<size_t>(half)];
        }
        residual += (heard[n] - fitted) * (heard[n] - fitted);
        power += heard[n] * heard[n];
    }
    return 10 * std::log10(residual / power);
}

TEST(Speaker, WhatItMakesOfASongIsALinearFilteringOfTheLine) {
    // The line itself: each sample's pulse held over its period of the sample clock (low for
    // count + 1 ticks, then high), averaged over each output frame's 1 / 48000 s; against
    // it, what the speaker and the stream make of the same pulses. What no linear filter of
    // the line explains (the cone, the windows and the resampler are all linear) is the
    // speaker's own distortion.
    HeardSpeaker heard;
    const std::vector<uint8_t> counts = carol_opening_counts(22096 * 3 / 2);
    heard.out(0x61, 0x03);
    heard.out(0x43, 0xB0);
    heard.out(0x42, 0x00);
    heard.out(0x42, 0x00);
    heard.out(0x43, 0x90);
    heard.pit.program(0, 3, 54);
    std::vector<Tick> edges;
    const Tick end = TICKS_PER_SECOND * 3 / 2;
    while (Timer* due = heard.scheduler.take_due(end)) {
        heard.sync();
        const size_t before = heard.irq0.rises.size();
        Scheduler::fire(*due);
        if (heard.irq0.rises.size() == before || edges.size() == counts.size()) continue;
        edges.push_back(heard.scheduler.now());
        heard.out(0x42, counts[edges.size() - 1]);
    }
    heard.scheduler.set_now(end);
    heard.sync();
    heard.speaker.finish(end);
    heard.stream.finish(end);

    // The line as its samples make it: each pulse's level (-1 low throughout, +1 high
    // throughout, the share of its ticks it is high between), held over its period, resting
    // low before the first; taken at 4 x 48000 Hz (each point the exact mean of its stretch) and
    // cut to the audible band (a windowed sinc at 20 kHz) at every fourth.
    constexpr size_t over = 4;
    const size_t frames = heard.sink.samples.size() / 2;
    std::vector<double> held(over * frames, -1.0);
    size_t pulse = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        const Tick from = Tick{i} * TICKS_PER_SECOND / (48000 * over);
        const Tick to = std::min<Tick>(Tick{i + 1} * TICKS_PER_SECOND / (48000 * over), end);
        double sum = 0;
        for (Tick t = from; t < to; ++t) {
            while (pulse + 1 < edges.size() && edges[pulse + 1] <= t) ++pulse;
            if (edges.empty() || t < edges[0]) {
                sum -= 1.0;
                continue;
            }
            const double low = std::min<double>(counts[pulse] + 1.0, 54.0);
            sum += (54.0 - 2 * low) / 54.0;
        }
        if (to > from) held[i] = sum / static_cast<double>(to - from);
    }
    constexpr int cut_taps = 129;
    std::vector<double> cut(cut_taps);
    for (int j = 0; j < cut_taps; ++j) {
        const double x = j - (cut_taps - 1) / 2.0;
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * j / (cut_taps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * j / (cut_taps - 1));
        const double fc = 20000.0 / (48000.0 * over);
        cut[static_cast<size_t>(j)] =
            w *
            (x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x));
    }
    std::vector<double> line(frames);
    std::vector<double> output(frames);
    for (size_t n = 0; n < frames; ++n) {
        double sum = 0;
        for (int j = 0; j < cut_taps; ++j) {
            const auto i = static_cast<std::ptrdiff_t>(over * n) + j - (cut_taps - 1) / 2;
            sum += cut[static_cast<size_t>(j)] *
                   (i < 0 || i >= static_cast<std::ptrdiff_t>(held.size())
                        ? -1.0
                        : held[static_cast<size_t>(i)]);
        }
        line[n] = sum;
        output[n] = heard.sink.samples[2 * n];
    }
    // The cone holds no steady push: the line loses its own below 30 Hz the same way (a
    // filter too long for the fitted taps to make).
    const double dc_block = std::exp(-2 * std::numbers::pi * Speaker::DC_BLOCK_HZ / 48000);
    double previous = -1.0;
    double blocked = 0;
    for (double& x : line) {
        blocked = dc_block * (blocked + x - previous);
        previous = x;
        x = blocked;
    }
    const double residual = residual_after_best_filter_db(line, output, 4800, frames - 4800, 48);
    EXPECT_LE(residual, -41.5);
}
}  // namespace
}  // namespace machine
