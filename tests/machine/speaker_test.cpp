#include "machine/speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    // Runs to `limit`, sending the next count at each interrupt.
    void play(const std::vector<uint8_t>& counts, Tick limit) {
        size_t next = 0;
        while (Timer* due = scheduler.take_due(limit)) {
            speaker.render_until(scheduler.now());
            const size_t edges = irq0.rises.size();
            Scheduler::fire(*due);
            if (irq0.rises.size() != edges && next < counts.size()) out(0x42, counts[next++]);
        }
        scheduler.set_now(limit);
        speaker.render_until(limit);
    }
};

TEST(Speaker, EachSamplePeriodOnTheSpeakersClockBecomesOneLevelFromThePulseWidth) {
    SpeakerBench bench;
    bench.speaker_on();
    // A sample clock whose periods fall on the speaker's own windows: programmed at tick 53,
    // its first period begins at tick 108.
    bench.scheduler.set_now(53);
    bench.pit.program(0, 3, 54);
    bench.play({32, 65, 1}, 108 + 3 * 54);
    struct Expected {
        Tick start;
        Tick high_ticks;
    };
    // A count c holds the line low for c + 1 ticks of the 54; 65 holds it low throughout.
    const std::vector<Expected> expected{{108, 21}, {162, 0}, {216, 52}};
    std::vector<Expected> seen;
    for (const Speaker::Window& w : bench.windows) {
        if (w.start >= 108) seen.push_back({w.start, w.high_ticks});
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, expected[i].start);
        EXPECT_EQ(seen[i].high_ticks, expected[i].high_ticks) << i;
    }
}

TEST(Speaker, ItsWindowsAreItsOwnClockAndTogetherHoldEveryHighTick) {
    // Whatever counter 0 does (a sample clock out of step with the speaker's, slower ones), the
    // windows are WINDOW_TICKS long from tick 0 on, and they lose and add nothing of the line.
    for (const uint32_t clock : {54u, 100u, 77u}) {
        SpeakerBench bench;
        bench.speaker_on();
        bench.scheduler.set_now(7);
        bench.pit.program(0, 3, clock);
        const Tick end = 54 * 400;
        bench.play(std::vector<uint8_t>(400, 20), end);
        Tick high = 0;
        Tick expected_start = 0;
        for (const Speaker::Window& w : bench.windows) {
            EXPECT_EQ(w.start, expected_start) << clock;
            EXPECT_EQ(w.length, Speaker::WINDOW_TICKS) << clock;
            expected_start += Speaker::WINDOW_TICKS;
            high += w.high_ticks;
        }
        EXPECT_EQ(expected_start, end) << clock;
        // Programmed at tick 7, the clock's first edge is at 8 + clock; at each edge the count
        // 20 holds the line low for 21 ticks, and it is high until the next edge.
        Tick line_high = 0;
        for (Tick edge = 8 + clock; edge < end; edge += clock) {
            const Tick next = std::min<Tick>(edge + clock, end);
            if (next > edge + 21) line_high += next - (edge + 21);
        }
        EXPECT_EQ(high, line_high) << clock;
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
        EXPECT_EQ(w.high_ticks, 0u);  // port 61h bit 1 clear: the speaker hears nothing
    }
    bench.windows.clear();
    bench.out(0x61, 0x03);
    bench.play({}, 2000 + 54 * 20);
    Tick high = 0;
    for (const Speaker::Window& w : bench.windows) high += w.high_ticks;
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
        speaker.render_until(end);
        stream.finish(end);
    }
};

TEST(Speaker, ChangesNotedAndMeasuredLaterSoundAsChangesMeasuredAtOnce) {
    // Without a tap the speaker notes the line's changes and measures them when the stream
    // takes its batch; a tap makes it measure at every change. The two must sound the same:
    // on the speaker's own clock, off it, slower, and faster than its windows (more changes
    // than its notes hold between two batches).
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

}  // namespace
}  // namespace machine
