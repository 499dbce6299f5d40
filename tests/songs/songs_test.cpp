// The demo's three built songs, read back from their files: the format as every player of it
// reads it, only what the demo's player implements, a length of one to two and a half minutes
// as the player plays them, and a first channel that beats steadily from start to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t HEADER_SIZE = 1084;
constexpr size_t PATTERN_SIZE = 1024;
constexpr int TICKS_PER_SECOND = 50;
constexpr std::array<uint16_t, 36> PERIODS = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct SampleHeader {
    size_t length_bytes;
    uint8_t finetune;
    uint8_t volume;
    uint16_t loop_start;
    uint16_t loop_words;
};

struct Cell {
    uint8_t sample;
    uint16_t period;
    uint8_t effect;
    uint8_t parameter;
};

struct Module {
    std::vector<uint8_t> bytes;
    std::array<SampleHeader, 31> samples{};
    uint8_t song_length = 0;
    uint8_t restart = 0;
    std::array<uint8_t, 128> order{};
    std::string tag;
    size_t pattern_count = 0;
    size_t sample_data_start = 0;

    Cell cell(size_t pattern, size_t row, size_t channel) const {
        const uint8_t* b = &bytes[HEADER_SIZE + pattern * PATTERN_SIZE + row * 16 + channel * 4];
        return {static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4)),
                static_cast<uint16_t>((b[0] & 0x0F) << 8 | b[1]), static_cast<uint8_t>(b[2] & 0x0F),
                b[3]};
    }
};

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

Module read_module(const std::filesystem::path& path) {
    Module module;
    std::ifstream file(path, std::ios::binary);
    module.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (module.bytes.size() < HEADER_SIZE) return module;
    size_t sample_total = 0;
    for (size_t i = 0; i < 31; ++i) {
        const size_t at = 20 + 30 * i;
        module.samples[i] = {2u * word_at(module.bytes, at + 22), module.bytes[at + 24],
                             module.bytes[at + 25], word_at(module.bytes, at + 26),
                             word_at(module.bytes, at + 28)};
        sample_total += module.samples[i].length_bytes;
    }
    module.song_length = module.bytes[950];
    module.restart = module.bytes[951];
    std::copy_n(module.bytes.begin() + 952, 128, module.order.begin());
    module.tag.assign(module.bytes.begin() + 1080, module.bytes.begin() + 1084);
    module.pattern_count = (module.bytes.size() - HEADER_SIZE - sample_total) / PATTERN_SIZE;
    module.sample_data_start = HEADER_SIZE + module.pattern_count * PATTERN_SIZE;
    return module;
}

// The song as the demo's player plays it: a row every `speed` ticks (6 at the start, the new
// speed counting from the next row), breaks to the next position, jumps, to the end of the order.
struct Playback {
    int ticks = 0;
    std::vector<int> first_channel_beats;  // tick of each row whose channel 1 names a sample
    bool ended = false;
};

Playback play(const Module& module) {
    Playback playback;
    int speed = 6;
    size_t position = 0;
    size_t row = 0;
    // A song that keeps jumping back would never end; give up after every row of every
    // position has played many times over.
    for (int rows_played = 0; rows_played < 128 * 64 * 8; ++rows_played) {
        const size_t pattern = module.order[position];
        int break_row = -1;
        int jump = -1;
        const int row_ticks = speed;
        for (size_t channel = 0; channel < 4; ++channel) {
            const Cell cell = module.cell(pattern, row, channel);
            if (channel == 0 && cell.sample != 0)
                playback.first_channel_beats.push_back(playback.ticks);
            if (cell.effect == 0xF && cell.parameter < 0x20) speed = cell.parameter;
            if (cell.effect == 0xD) {
                const int target = (cell.parameter >> 4) * 10 + (cell.parameter & 0x0F);
                if (target <= 63) break_row = target;
            }
            if (cell.effect == 0xB && cell.parameter < module.song_length) jump = cell.parameter;
        }
        playback.ticks += row_ticks == 0 ? 256 : row_ticks;
        if (jump >= 0) {
            position = static_cast<size_t>(jump);
            row = break_row >= 0 ? static_cast<size_t>(break_row) : 0;
        } else if (break_row >= 0 || row == 63) {
            ++position;
            row = break_row >= 0 ? static_cast<size_t>(break_row) : 0;
        } else {
            ++row;
        }
        if (position >= module.song_length) {
            playback.ended = true;
            return playback;
        }
    }
    return playback;
}

class Song : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const std::filesystem::path path =
            std::filesystem::path(FROSTWICK_BINARY_DIR) / "songs" / GetParam();
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        module_ = read_module(path);
        ASSERT_GE(module_.bytes.size(), HEADER_SIZE);
    }
    Module module_;
};

TEST_P(Song, IsAFourChannelModuleEveryPlayerReadsAlike) {
    EXPECT_EQ(module_.tag, "M.K.");
    ASSERT_GE(module_.song_length, 1);
    ASSERT_LE(module_.song_length, 128);
    // The song ends at the end of its order list instead of looping to a restart position.
    EXPECT_GE(module_.restart, module_.song_length);

    // The file holds exactly the patterns up to the highest in the order, so a player that
    // counts patterns by the order and one that counts them by the file's size agree.
    size_t sample_total = 0;
    for (const SampleHeader& sample : module_.samples) sample_total += sample.length_bytes;
    EXPECT_EQ((module_.bytes.size() - HEADER_SIZE - sample_total) % PATTERN_SIZE, 0u);
    const uint8_t highest = *std::max_element(module_.order.begin(), module_.order.end());
    EXPECT_EQ(module_.pattern_count, highest + 1u);

    for (size_t i = 0; i < module_.samples.size(); ++i) {
        const SampleHeader& sample = module_.samples[i];
        if (sample.length_bytes == 0) continue;
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        EXPECT_EQ(sample.finetune, 0);
        EXPECT_GE(sample.volume, 1);
        EXPECT_LE(sample.volume, 64);
        EXPECT_LT(sample.length_bytes, 65536u);
        // A one-shot, or a loop over the whole sample from its first byte.
        EXPECT_EQ(sample.loop_start, 0);
        EXPECT_TRUE(sample.loop_words <= 1 || 2u * sample.loop_words == sample.length_bytes)
            << sample.loop_words;
    }
}

TEST_P(Song, SamplesUseTheFullRangeWithoutClipping) {
    size_t at = module_.sample_data_start;
    for (size_t i = 0; i < module_.samples.size(); ++i) {
        const size_t length = module_.samples[i].length_bytes;
        if (length == 0) continue;
        ASSERT_LE(at + length, module_.bytes.size());
        int peak = 0;
        int run = 0;
        int longest_run_at_peak = 0;
        for (size_t n = at; n < at + length; ++n) {
            const int value = std::abs(static_cast<int>(static_cast<int8_t>(module_.bytes[n])));
            peak = std::max(peak, value);
            run = value >= 127 ? run + 1 : 0;
            longest_run_at_peak = std::max(longest_run_at_peak, run);
        }
        EXPECT_GE(peak, 120) << "sample " << i + 1;
        EXPECT_LE(longest_run_at_peak, 3) << "sample " << i + 1 << " is clipped";
        at += length;
    }
}

TEST_P(Song, CellsUseOnlyWhatTheDemosPlayerPlays) {
    std::map<int, int> effects_seen;
    for (size_t pattern = 0; pattern < module_.pattern_count; ++pattern) {
        for (size_t row = 0; row < 64; ++row) {
            for (size_t channel = 0; channel < 4; ++channel) {
                const Cell cell = module_.cell(pattern, row, channel);
                SCOPED_TRACE("pattern " + std::to_string(pattern) + " row " + std::to_string(row) +
                             " channel " + std::to_string(channel + 1));
                if (cell.period != 0) {
                    EXPECT_NE(std::find(PERIODS.begin(), PERIODS.end(), cell.period), PERIODS.end())
                        << cell.period;
                }
                if (cell.sample != 0) {
                    ASSERT_LE(cell.sample, 31);
                    EXPECT_GT(module_.samples[cell.sample - 1u].length_bytes, 0u);
                }
                ++effects_seen[cell.effect];
                switch (cell.effect) {
                    case 0x0:
                        EXPECT_EQ(cell.parameter, 0);
                        break;
                    case 0xA:
                        // One direction at a time, so every player slides the same way.
                        EXPECT_TRUE((cell.parameter & 0x0F) == 0 || (cell.parameter & 0xF0) == 0);
                        break;
                    case 0xB:
                        EXPECT_LT(cell.parameter, module_.song_length);
                        break;
                    case 0xC:
                        EXPECT_LE(cell.parameter, 64);
                        break;
                    case 0xD:
                        EXPECT_LE(cell.parameter, 0x63);
                        break;
                    case 0xF:
                        EXPECT_GE(cell.parameter, 1);
                        EXPECT_LT(cell.parameter, 0x20);
                        break;
                    default:
                        ADD_FAILURE() << "effect " << int(cell.effect);
                        break;
                }
            }
        }
    }
    // The song sets its own speed on its first row rather than relying on a player's default.
    bool speed_on_first_row = false;
    for (size_t channel = 0; channel < 4; ++channel) {
        speed_on_first_row |= module_.cell(module_.order[0], 0, channel).effect == 0xF;
    }
    EXPECT_TRUE(speed_on_first_row);
}

TEST_P(Song, LastsOneToTwoAndAHalfMinutesAndEndsByItself) {
    const Playback playback = play(module_);
    ASSERT_TRUE(playback.ended) << "the song never reaches the end of its order list";
    const double seconds = static_cast<double>(playback.ticks) / TICKS_PER_SECOND;
    EXPECT_GE(seconds, 60.0);
    EXPECT_LE(seconds, 150.0);
}

// Scene one's figure steps on every beat of channel 1 and the light shows flash on it: beats
// between 2 and 8 a second, evenly spaced, from the first second to the last.
TEST_P(Song, FirstChannelBeatsSteadilyFromStartToEnd) {
    const Playback playback = play(module_);
    const std::vector<int>& beats = playback.first_channel_beats;
    ASSERT_GE(beats.size(), 2u);
    EXPECT_LE(beats.front(), TICKS_PER_SECOND);
    EXPECT_GE(beats.back(), playback.ticks - TICKS_PER_SECOND);

    std::map<int, int> gap_counts;
    for (size_t i = 1; i < beats.size(); ++i) ++gap_counts[beats[i] - beats[i - 1]];
    const int usual_gap =
        std::max_element(gap_counts.begin(), gap_counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    EXPECT_GE(usual_gap, TICKS_PER_SECOND / 8);
    EXPECT_LE(usual_gap, TICKS_PER_SECOND / 2);
    for (const auto& [gap, count] : gap_counts) {
        // The first row lasts the player's starting speed (6 ticks) before the song's own
        // speed takes over, so the first gap may be a tick or two longer.
        EXPECT_LE(std::abs(gap - usual_gap), 2) << count << " gaps of " << gap << " ticks";
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, Song,
                         ::testing::Values("HereClas.MOD", "MyJBels3.MOD", "Sleigh.MOD"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
