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

// A stereo device's samples (each changing one side, at times a few in one bin), fed sample by
// sample, in runs, or in each side's steps, next to a second input that is now ahead of it and
// now behind: the three must give the same samples to the bit.
TEST(AudioStream, RunsAndOneSideStepsGiveWhatSampleBySampleGives) {
    struct Event {
        Tick at;
        size_t side;
        int32_t level;
    };
    std::vector<Event> events;
    uint32_t state = 4321;
    for (Tick t = 5; t < 2 * SECOND;) {
        state = state * 1103515245u + 12345u;
        events.push_back({t, (state >> 7) % 3 == 0 ? size_t{0} : size_t{1},
                          static_cast<int32_t>((state >> 9) % 60000) - 30000});
        t += 3 + (state >> 24) % 40;
    }
    enum class Feed { sample_by_sample, runs, steps };
    std::vector<int16_t> results[3];
    for (const Feed feed : {Feed::sample_by_sample, Feed::runs, Feed::steps}) {
        RecordingSink sink;
        AudioStream stream(sink, SoundOutput::resampled);
        AudioStream::Input& card = stream.add_input();
        AudioStream::Input& other = stream.add_input();
        int32_t held[2] = {0, 0};
        size_t next = 0;
        Tick other_until = 0;
        for (size_t run = 0; next < events.size(); ++run) {
            const size_t count = std::min(events.size() - next, 1 + run % 37);
            // A run reports a little past its last sample, never past the next one's tick.
            Tick run_end = events[next + count - 1].at + run % 5;
            if (next + count < events.size()) {
                run_end = std::min(run_end, events[next + count].at - 1);
            }
            // The other input: at times with changes well ahead of the card, at times behind
            // it.
            const bool ahead = run % 40 < 20;
            for (const Tick to : {ahead ? run_end + 400 : run_end - 300, run_end + 900}) {
                if (to <= other_until || (!ahead && to > run_end)) continue;
                other.level_until(to, static_cast<int32_t>((run + to) % 7) * 1000 - 3000,
                                  static_cast<int32_t>(run % 3) * 500);
                other_until = to;
            }
            std::vector<Tick> until;
            std::vector<int32_t> left;
            std::vector<int32_t> right;
            std::vector<Tick> side_at[2];
            std::vector<int32_t> side_level[2];
            if (feed == Feed::steps) card.level_until(events[next].at, held[0], held[1]);
            for (size_t i = next; i < next + count; ++i) {
                until.push_back(events[i].at);
                left.push_back(held[0]);
                right.push_back(held[1]);
                if (feed == Feed::sample_by_sample)
                    card.level_until(events[i].at, held[0], held[1]);
                held[events[i].side] = events[i].level;
                side_at[events[i].side].push_back(events[i].at);
                side_level[events[i].side].push_back(events[i].level);
            }
            if (feed == Feed::runs)
                card.levels_until(until.data(), left.data(), right.data(), count);
            if (feed == Feed::steps) {
                for (size_t side = 0; side < 2; ++side) {
                    card.steps(side, side_at[side].data(), side_level[side].data(),
                               side_at[side].size());
                }
            }
            card.level_until(run_end, held[0], held[1]);
            next += count;
            stream.render_until(std::min(run_end, other_until));
        }
        const Tick end = events.back().at + 1000;
        other.level_until(end, 0, 0);
        card.level_until(end, held[0], held[1]);
        stream.finish(end);
        results[static_cast<size_t>(feed)] = sink.samples;
    }
    ASSERT_GT(results[0].size(), 2u * 90000);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

// A mono device's windows (the speaker's), fed window by window or in runs of windows, with
// the device now and then moving on by an odd stretch between runs, batches taken at odd
// ticks and, in some cases, a second input beside it: both feeds must give the same samples
// to the bit, for windows of one bin to many and levels past full scale.
TEST(AudioStream, WindowRunsGiveWhatWindowByWindowGives) {
    struct Case {
        Tick period;
        bool alone;
    };
    for (const Case c : {Case{12, true}, Case{13, true}, Case{54, true}, Case{97, true},
                         Case{200, true}, Case{54, false}, Case{31, false}}) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << (c.alone ? "" : ", beside"));
        std::vector<int16_t> results[2];
        for (const bool in_runs : {false, true}) {
            RecordingSink sink;
            AudioStream stream(sink, SoundOutput::resampled);
            AudioStream::Input& device = stream.add_input();
            AudioStream::Input* other = c.alone ? nullptr : &stream.add_input();
            uint32_t state = 777;
            auto next_random = [&state] {
                state = state * 1103515245u + 12345u;
                return state >> 8;
            };
            Tick at = 0;
            int32_t last = 0;
            std::vector<int32_t> levels;
            for (size_t run = 0; at < SECOND; ++run) {
                levels.clear();
                const size_t count = 1 + next_random() % 300;
                for (size_t i = 0; i < count; ++i) {
                    // Runs of one level, small steps, and now and then far past full scale.
                    const uint32_t kind = next_random() % 10;
                    if (kind < 3) {
                        levels.push_back(last);
                    } else if (kind < 9) {
                        levels.push_back(static_cast<int32_t>(next_random() % 40000) - 20000);
                    } else {
                        levels.push_back(next_random() % 2 == 0 ? 45000 : -47000);
                    }
                    last = levels.back();
                }
                if (in_runs) {
                    device.mono_window_levels(at + c.period, c.period, levels.data(), count);
                } else {
                    for (size_t i = 0; i < count; ++i) {
                        device.level_until(at + (i + 1) * c.period, levels[i]);
                    }
                }
                at += count * c.period;
                if (run % 4 == 3) {
                    at += 1 + next_random() % 70;
                    device.level_until(at, static_cast<int32_t>(next_random() % 2000));
                }
                if (other != nullptr) {
                    other->level_until(at + next_random() % 500,
                                       static_cast<int32_t>(next_random() % 9000) - 4500);
                }
                if (run % 3 == 0) stream.render_until(at - next_random() % 40);
            }
            const Tick end = at + 777;
            device.level_until(end, 100);
            if (other != nullptr) other->level_until(end, 0);
            stream.finish(end);
            results[in_runs ? 1 : 0] = sink.samples;
        }
        ASSERT_GT(results[0].size(), 2u * 48000);
        EXPECT_EQ(results[1], results[0]);
    }
}

}  // namespace
}  // namespace machine
