#include "machine/speaker.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/pic.hpp"

namespace machine {
namespace {

// The timer, the interrupt controller and the speaker, with the test as the program: at every
// interrupt of counter 0 it writes the next pulse width to counter 2, as a sample player does.
struct SpeakerBench {
    HostSink sink;
    Scheduler scheduler;
    Pic pic;
    Pit pit{scheduler, IrqLine(pic, 0)};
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
            Scheduler::fire(*due);
            if ((pic.requests() & 1) != 0) {
                pic.acknowledge();
                pic.port_write(0x20, 0x20);
                if (next < counts.size()) out(0x42, counts[next++]);
            }
        }
        scheduler.set_now(limit);
        speaker.render_until(limit);
    }
};

TEST(Speaker, EachSamplePeriodOfCounter0BecomesOneLevelFromThePulseWidth) {
    SpeakerBench bench;
    bench.speaker_on();
    bench.pit.program(0, 3, 54);  // the first period begins at tick 55
    bench.play({32, 65, 1}, 55 + 3 * 54);
    struct Expected {
        Tick start;
        Tick high_ticks;
    };
    // A count c holds the line low for c + 1 ticks of the 54; 65 holds it low throughout.
    const std::vector<Expected> expected{{55, 21}, {109, 0}, {163, 52}};
    std::vector<Expected> seen;
    for (const Speaker::Window& w : bench.windows) {
        if (w.start >= 55) {
            EXPECT_EQ(w.length, 54u);
            seen.push_back({w.start, w.high_ticks});
        }
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, expected[i].start);
        EXPECT_EQ(seen[i].high_ticks, expected[i].high_ticks) << i;
    }
}

TEST(Speaker, AtTheBiosRateTheWindowsAreShortAndTheGateBitsDecide) {
    SpeakerBench bench;
    bench.pit.program(0, 3, 0);  // 18.2 Hz: no sample clock
    bench.out(0x43, 0xB6);       // counter 2 as a square wave, as a beep would set it
    bench.out(0x42, 0x00);
    bench.out(0x42, 0x01);
    bench.play({}, 2000);
    ASSERT_FALSE(bench.windows.empty());
    for (const Speaker::Window& w : bench.windows) {
        EXPECT_EQ(w.length, Speaker::IDLE_WINDOW_TICKS);
        EXPECT_EQ(w.high_ticks, 0u);  // port 61h bit 1 clear: the speaker hears nothing
    }
    bench.windows.clear();
    bench.out(0x61, 0x03);
    bench.play({}, 2000 + 54 * 20);
    Tick high = 0;
    for (const Speaker::Window& w : bench.windows) high += w.high_ticks;
    EXPECT_GT(high, 0u);
}

}  // namespace
}  // namespace machine
