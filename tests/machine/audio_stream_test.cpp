#include "machine/audio_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// The stream as a plain model would make it: the inputs' summed level at every tick, each
// grid bin its exact mean (rounded half up, clipped), and the bins through the resampler at
// once. `inputs` holds, per input, its (until, left, right) reports in order.
struct Report {
    Tick until;
    int32_t left;
    int32_t right;
};
std::vector<int16_t> plain_stream(const std::vector<std::vector<Report>>& inputs, Tick end) {
    const Tick grid = AudioStream::GRID_TICKS;
    const Tick half = AudioStream::HALF_BIN;
    const auto bins = static_cast<size_t>((end + half + grid - 1) / grid);
    std::vector<int64_t> summed[2] = {std::vector<int64_t>(bins * grid),
                                      std::vector<int64_t>(bins * grid)};
    for (const std::vector<Report>& reports : inputs) {
        // A report's level holds from where the input stood up to its tick (the first from 0);
        // it is silent past its last.
        Tick from = 0;
        for (const Report& r : reports) {
            for (Tick t = from; t < std::min(r.until, end); ++t) {
                summed[0][t + half] += r.left;
                summed[1][t + half] += r.right;
            }
            from = std::max(from, r.until);
        }
    }
    std::vector<int16_t> grid_levels[2];
    for (size_t side = 0; side < 2; ++side) {
        for (size_t b = 0; b < bins; ++b) {
            int64_t sum = static_cast<int64_t>(half);
            for (Tick t = 0; t < grid; ++t) sum += summed[side][b * grid + t];
            // Rounded down, for either sign.
            const auto ticks = static_cast<int64_t>(grid);
            const int64_t mean = sum >= 0 ? sum / ticks : -((-sum + ticks - 1) / ticks);
            grid_levels[side].push_back(
                static_cast<int16_t>(std::clamp<int64_t>(mean, -32768, 32767)));
        }
    }
    Resampler resampler;
    resampler.push(grid_levels[0].data(), grid_levels[1].data(), bins);
    std::vector<int16_t> frames;
    resampler.finish((end / SECOND) * 48000 + (end % SECOND) * 48000 / SECOND, frames);
    return frames;
}

// Inputs of every shape against the plain model, to the bit: a stereo card changing one side
// at a time (at times a few changes in one bin), a mono device on windows of one bin to many
// with levels past full scale, each next to a second input that is now ahead and now behind,
// and batches taken at odd ticks.
TEST(AudioStream, GivesTheResampledExactMeanOfTheSummedInputs) {
    struct Case {
        const char* name;
        Tick period;  // 0: a stereo card's uneven steps
        bool beside;
    };
    for (const Case c : {Case{"stereo steps", 0, true}, Case{"windows of 12", 12, false},
                         Case{"windows of 13", 13, true}, Case{"windows of 54", 54, false},
                         Case{"windows of 97", 97, true}}) {
        SCOPED_TRACE(c.name);
        uint32_t state = 4321;
        auto next_random = [&state] {
            state = state * 1103515245u + 12345u;
            return state >> 8;
        };
        const Tick end = SECOND / 2;
        std::vector<std::vector<Report>> reports(c.beside ? 2 : 1);
        int32_t held[2] = {0, 0};
        for (Tick t = 5; t < end - 400;) {
            if (c.period == 0) {
                held[next_random() % 3 == 0 ? 0 : 1] =
                    static_cast<int32_t>(next_random() % 60000) - 30000;
                t += 3 + next_random() % 40;
            } else {
                const uint32_t kind = next_random() % 10;
                const int32_t level = kind < 3 ? held[0]
                                      : kind < 9
                                          ? static_cast<int32_t>(next_random() % 40000) - 20000
                                          : (next_random() % 2 == 0 ? 45000 : -47000);
                held[0] = level;
                held[1] = level;
                t += c.period;
            }
            reports[0].push_back({t, held[0], held[1]});
        }
        if (c.beside) {
            for (Tick t = 0; t + 1000 < end;) {
                t += 100 + next_random() % 900;
                reports[1].push_back({t, static_cast<int32_t>(next_random() % 9000) - 4500,
                                      static_cast<int32_t>(next_random() % 3) * 500});
            }
        }
        RecordingSink sink;
        AudioStream stream(sink, SoundOutput::resampled);
        std::vector<AudioStream::Input*> inputs;
        for (size_t i = 0; i < reports.size(); ++i) inputs.push_back(&stream.add_input());
        // The inputs take turns, a few reports each, so that each is now ahead and now behind.
        std::vector<size_t> next(reports.size(), 0);
        for (bool left = true; left;) {
            left = false;
            for (size_t i = 0; i < reports.size(); ++i) {
                for (size_t k = 1 + next_random() % 40; k > 0 && next[i] < reports[i].size(); --k) {
                    const Report& r = reports[i][next[i]++];
                    inputs[i]->level_until(r.until, r.left, r.right);
                }
                left = left || next[i] < reports[i].size();
            }
            Tick covered = end;
            for (const AudioStream::Input* input : inputs)
                covered = std::min(covered, input->known_until());
            stream.render_until(covered - std::min<Tick>(covered, next_random() % 40));
        }
        stream.finish(end);
        const std::vector<int16_t> expected = plain_stream(reports, end);
        ASSERT_EQ(sink.samples.size(), 2u * 24000);
        EXPECT_TRUE(sink.samples == expected);
    }
}

}  // namespace
}  // namespace machine
