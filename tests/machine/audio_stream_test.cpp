#include "machine/audio_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace machine {
namespace {

struct Block {
    Tick tick;
    size_t frames;
};

struct RecordingSink final : HostSink {
    std::vector<int16_t> samples;
    std::vector<Block> blocks;
    void audio(const int16_t* frames, size_t frame_count, Tick tick) override {
        samples.insert(samples.end(), frames, frames + frame_count * 2);
        blocks.push_back({tick, frame_count});
    }
};

constexpr Tick SECOND = TICKS_PER_SECOND;

// A busy signal of uneven steps: a square wave whose level and period wander.
void feed_wandering_square(AudioStream::Input& input, Tick end) {
    Tick t = 0;
    uint32_t state = 12345;
    while (t < end) {
        state = state * 1103515245u + 12345u;
        const auto level = static_cast<int32_t>((state >> 8) % 40000) - 20000;
        t += 20 + (state >> 20) % 90;
        input.level_until(t, level, -level / 2);
    }
}

TEST(AudioStream, AConstantLevelComesOutConstantOnceSettled) {
    RecordingSink sink;
    AudioStream stream(sink, SoundOutput::resampled);
    AudioStream::Input& input = stream.add_input();
    input.level_until(SECOND, 8192, -12000);
    stream.render_until(SECOND);
    stream.finish(SECOND);
    ASSERT_EQ(sink.samples.size(), 2u * 48000);
    // Past the first few milliseconds (the filter meeting the start of the signal) and
    // before the cut at the end, every frame holds the level.
    for (size_t frame = 480; frame < 48000 - 480; ++frame) {
        ASSERT_NEAR(sink.samples[2 * frame], 8192, 1) << frame;
        ASSERT_NEAR(sink.samples[2 * frame + 1], -12000, 1) << frame;
    }
}

TEST(AudioStream, OutputKeepsStepWithVirtualTime) {
    RecordingSink sink;
    AudioStream stream(sink, SoundOutput::resampled);
    AudioStream::Input& input = stream.add_input();
    // Silence, then a step at exactly half a second.
    input.level_until(SECOND / 2, 0, 0);
    input.level_until(SECOND, 16000, 16000);
    stream.render_until(SECOND);
    stream.finish(SECOND);
    // The step's midpoint falls on frame 24000, at 0.5 s.
    EXPECT_LT(sink.samples[2 * 23998], 8000);
    EXPECT_GT(sink.samples[2 * 24001], 8000);
    EXPECT_NEAR(sink.samples[2 * 24000], 8000, 400);
    // Every block carries the tick of its first frame: frame n is n / 48000 s.
    size_t frame = 0;
    for (const Block& block : sink.blocks) {
        EXPECT_EQ(block.tick, RationalPeriod({SECOND, 48000}).at(0, frame));
        frame += block.frames;
    }
}

TEST(AudioStream, TheSameInputGivesTheSameSamplesBitForBit) {
    RecordingSink first_sink;
    RecordingSink second_sink;
    for (RecordingSink* sink : {&first_sink, &second_sink}) {
        AudioStream stream(*sink, SoundOutput::resampled);
        AudioStream::Input& input = stream.add_input();
        AudioStream::Input& other = stream.add_input();
        feed_wandering_square(input, 3 * SECOND);
        other.level_until(3 * SECOND, 1000, 1000);
        stream.render_until(3 * SECOND);
        stream.finish(3 * SECOND + 7);
    }
    EXPECT_EQ(first_sink.samples.size(), 2u * 144000);
    EXPECT_EQ(first_sink.samples, second_sink.samples);
}

TEST(AudioStream, InputsAreMixedAndTheSlowestDecidesHowFarTheOutputGoes) {
    RecordingSink sink;
    AudioStream stream(sink, SoundOutput::resampled);
    AudioStream::Input& fast = stream.add_input();
    AudioStream::Input& slow = stream.add_input();
    fast.level_until(SECOND, 4000, 0);
    stream.render_until(SECOND);
    EXPECT_TRUE(sink.samples.empty());  // the slow input has not said what it played
    slow.level_until(SECOND, 3000, -5000);
    stream.render_until(SECOND);
    ASSERT_GT(sink.samples.size(), 2u * 40000);
    EXPECT_NEAR(sink.samples[2 * 24000], 7000, 1);
    EXPECT_NEAR(sink.samples[2 * 24000 + 1], -5000, 1);
}

}  // namespace
}  // namespace machine
