#include "host/sound/audio_output.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace host {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr uint64_t RATE = 48000;

// A sound device on a fake clock: it takes a buffer of frames from its queue whenever the
// last one has played, as a real device does, and stops when `stalled`. With `stamps` it says
// when it took the last buffer, as SDL's device does.
struct FakeDevice final : AudioDevice {
    size_t queued = 0;
    size_t buffer = 512;
    bool stalled = false;
    bool stamps = false;
    TimePoint clock{};
    TimePoint next_take{};
    std::optional<TimePoint> last_take;

    void queue(const int16_t*, size_t frame_count) override { queued += frame_count; }
    size_t queued_frames() const override { return queued; }
    size_t buffer_frames() const override { return buffer; }
    QueueState queue_state() const override { return {queued, stamps ? last_take : std::nullopt}; }

    void advance(microseconds time) {
        const TimePoint end = clock + time;
        while (!stalled && next_take <= end) {
            clock = next_take;
            if (queued > 0) last_take = clock;
            queued -= std::min(queued, buffer);
            next_take += microseconds(buffer * 1000000 / RATE);
        }
        clock = end;
    }
    RealTime real_time() {
        return RealTime{[this] { return clock; }, [this](microseconds time) { advance(time); }};
    }
    // The same, counting its sleeps in `sleeps`.
    RealTime counting_sleeps(unsigned& sleeps) {
        RealTime counted = real_time();
        counted.sleep = [this, &sleeps](microseconds time) {
            ++sleeps;
            advance(time);
        };
        return counted;
    }
    double clock_ms() const {
        return std::chrono::duration<double, std::milli>(clock - TimePoint{}).count();
    }
};

machine::Tick tick_of_ms(uint64_t ms) {
    return ms * machine::TICKS_PER_SECOND / 1000;
}

void queue_seconds(AudioOutput& output, double seconds) {
    const std::vector<int16_t> block(2 * 480, 0);
    const auto blocks = static_cast<uint64_t>(seconds * 100);
    for (uint64_t i = 0; i < blocks; ++i) {
        output.audio(block.data(), 480,
                     machine::RationalPeriod{machine::TICKS_PER_SECOND, 48000}.at(0, i * 480));
    }
}

TEST(AudioOutput, AWaitEndsWhenTheSoundOfItsMomentIsHeard) {
    FakeDevice device;
    AudioOutput output(device, device.real_time());
    queue_seconds(output, 1.0);
    device.advance(microseconds{0});  // the device takes its first buffer at once
    for (uint64_t ms : {100, 250, 251, 480}) {
        output.wait_until(tick_of_ms(ms));
        const double real_ms = device.clock_ms();
        EXPECT_NEAR(real_ms, static_cast<double>(ms), 2.0) << ms;
    }
    const AudioStats stats = output.stats();
    EXPECT_EQ(stats.pictures, 4u);
    EXPECT_LT(stats.offset_p99_ms, 2.0);
    // A moment already heard is not waited for.
    const TimePoint before = device.clock;
    output.wait_until(tick_of_ms(300));
    EXPECT_EQ(device.clock, before);
}

// A picture every 70th of a second, as the machine gives them: each wait ends on its moment
// and sleeps only a few times, since a wakeup costs as much as a small frame's drawing.
TEST(AudioOutput, WaitsAtThePictureRateEndOnTimeWithFewSleeps) {
    FakeDevice device;
    unsigned sleeps = 0;
    AudioOutput output(device, device.counting_sleeps(sleeps));
    queue_seconds(output, 3.0);
    device.advance(microseconds{0});
    constexpr unsigned PICTURES = 140;
    for (unsigned picture = 1; picture <= PICTURES; ++picture) {
        const machine::Tick tick = machine::RationalPeriod{machine::TICKS_PER_SECOND, 70}.at(
            machine::TICKS_PER_SECOND / 10, picture);
        output.wait_until(tick);
        const double real_ms = device.clock_ms();
        ASSERT_NEAR(real_ms, 100.0 + picture * 1000.0 / 70, 2.0) << picture;
    }
    EXPECT_LT(output.stats().offset_p99_ms, 2.0);
    // Sleeping to just before the device's next take, a step to see it, then the rest.
    EXPECT_LE(sleeps, 4 * PICTURES);
}

// Retraces with nothing to show let virtual time run ahead of the sound heard by at most
// RUN_AHEAD, waking only every few retraces; a picture to show after them still waits for its
// own moment, and they count in no figure.
TEST(AudioOutput, RetracesWithNothingToShowRunAheadABoundedWay) {
    FakeDevice device;
    device.stamps = true;
    unsigned sleeps = 0;
    AudioOutput output(device, device.counting_sleeps(sleeps));
    queue_seconds(output, 3.0);
    device.advance(microseconds{0});
    const auto retrace = [](unsigned number) {
        return machine::RationalPeriod{machine::TICKS_PER_SECOND, 70}.at(0, number);
    };
    const machine::Tick run_ahead = tick_of_ms(Pacing::RUN_AHEAD.count());
    constexpr unsigned RETRACES = 140;
    for (unsigned number = 1; number <= RETRACES; ++number) {
        output.keep_up(retrace(number));
        ASSERT_LE(retrace(number), output.heard() + run_ahead) << number;
    }
    // Two seconds of retraces, and virtual time is where the sound is, give or take RUN_AHEAD.
    EXPECT_GE(device.clock_ms(), 2000.0 - static_cast<double>(Pacing::RUN_AHEAD.count()) - 2.0);
    EXPECT_LE(device.clock_ms(), 2000.0 + 2.0);
    // One sleep a wait, and a wait only once the retraces after the last have used up
    // RUN_AHEAD (45 ms at 70 a second: three pass, the fourth waits).
    const auto passing = static_cast<unsigned>(Pacing::RUN_AHEAD.count() * 70 / 1000);
    EXPECT_LE(sleeps, RETRACES / (passing + 1) + 1);
    EXPECT_GE(sleeps, RETRACES / (passing + 2));
    EXPECT_EQ(output.stats().pictures, 0u);

    output.wait_until(retrace(RETRACES + 1));
    EXPECT_NEAR(device.clock_ms(), (RETRACES + 1) * 1000.0 / 70, 2.0);
    EXPECT_EQ(output.stats().pictures, 1u);
}

TEST(AudioOutput, NeverWaitsForSoundNotQueuedOrForADeviceThatStopped) {
    FakeDevice device;
    AudioOutput output(device, device.real_time());
    queue_seconds(output, 0.1);
    device.advance(microseconds{0});
    TimePoint before = device.clock;
    output.wait_until(tick_of_ms(500));  // beyond the queue: the machine must run on
    EXPECT_EQ(device.clock, before);
    device.stalled = true;
    output.wait_until(tick_of_ms(90));
    EXPECT_LE(device.clock - before, AudioOutput::MAX_WAIT + milliseconds{2});
    EXPECT_GE(device.clock - before, AudioOutput::MAX_WAIT);
}

struct PictureLog final : machine::HostSink {
    std::vector<machine::Tick> ticks;
    std::vector<uint8_t> first_pixels;
    void present(machine::FrameOffer& offer) override {
        ticks.push_back(offer.tick());
        first_pixels.push_back(offer.frame()->pixels()[0]);
    }
};

TEST(PictureDelay, PicturesWaitForTheirSoundAndComeOutInOrder) {
    FakeDevice device;
    AudioOutput output(device, device.real_time());
    PictureLog window;
    PictureDelay delay(window, output, milliseconds{30});
    for (const auto& [ms, first_pixel] : {std::pair{10, 1}, std::pair{24, 2}}) {
        auto frame = std::make_shared<machine::Frame>();
        frame->mode = machine::VideoMode::graphics;
        frame->screen[0] = static_cast<uint8_t>(first_pixel);
        frame->tick = tick_of_ms(ms);
        machine::FrameOffer offer(std::move(frame));
        delay.present(offer);
    }
    EXPECT_TRUE(window.ticks.empty());

    const std::vector<int16_t> block(2 * 480, 0);
    for (uint64_t ms = 0; ms < 60; ms += 10) {
        output.audio(block.data(), 480, tick_of_ms(ms));
        delay.audio(block.data(), 480, tick_of_ms(ms));
        // Sound up to ms + 10 is queued: pictures up to 30 ms before that may go.
        const size_t due = (ms + 10 >= 40 ? 1u : 0u) + (ms + 10 >= 54 ? 1u : 0u);
        EXPECT_EQ(window.ticks.size(), due) << ms;
    }
    EXPECT_EQ(window.ticks, (std::vector<machine::Tick>{tick_of_ms(10), tick_of_ms(24)}));
    EXPECT_EQ(window.first_pixels, (std::vector<uint8_t>{1, 2}));
}

}  // namespace
}  // namespace host
