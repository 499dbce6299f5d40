// The three songs as the demo's player sounds them, rendered by frostwick-mod: loud but never
// at the limits, and never silent for long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace {

constexpr int SILENCE = 128;              // an unsigned 8-bit sample at rest
constexpr size_t FRAMES_PER_BLOCK = 440;  // one player tick at 22000 frames a second
constexpr size_t BLOCKS_PER_SECOND = 50;

struct Render {
    std::vector<uint8_t> frames;  // first side, second side, ...
    uint32_t rate = 0;
};

uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes.at(at + i);
    return value;
}

// The data of an 8-bit stereo WAV file, found by walking its chunks.
Render read_wav(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    Render render;
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return render;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at) + 4);
        const size_t size = little_endian(bytes, at + 4, 4);
        if (id == "fmt ") {
            EXPECT_EQ(little_endian(bytes, at + 10, 2), 2u) << "channels";
            EXPECT_EQ(little_endian(bytes, at + 22, 2), 8u) << "bits";
            render.rate = little_endian(bytes, at + 12, 4);
        } else if (id == "data") {
            const size_t end = std::min(bytes.size(), at + 8 + size);
            render.frames.assign(bytes.begin() + static_cast<long>(at) + 8,
                                 bytes.begin() + static_cast<long>(end));
        }
        at += 8 + size + (size & 1);
    }
    return render;
}

class SongSound : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const std::filesystem::path binary(FROSTWICK_BINARY_DIR);
        const std::filesystem::path tool = binary / "tools" / "frostwick-mod" / "frostwick-mod";
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "frostwick-mod is not built";
        const std::filesystem::path module = binary / "songs" / GetParam();
        ASSERT_TRUE(std::filesystem::exists(module)) << module;
        const std::filesystem::path wav = folder_.path() / "song.wav";
        const test_support::ProgramRun run = test_support::run_program(
            tool, {"render", module.string(), "-o", wav.string()}, folder_.path());
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        render_ = read_wav(wav);
        ASSERT_EQ(render_.rate, FRAMES_PER_BLOCK * BLOCKS_PER_SECOND);
        ASSERT_GT(render_.frames.size(), 2 * FRAMES_PER_BLOCK * BLOCKS_PER_SECOND * 60);
    }

    test_support::TemporaryFolder folder_;
    Render render_;
};

// The whole render, byte for byte: the mixer's speed work must never change a byte of what
// the songs sound like. A change here must come with a reason in the change that makes it.
TEST_P(SongSound, HoldsExactlyTheBytesThePlayerHasAlwaysMixed) {
    const struct {
        const char* song;
        size_t bytes;
        uint64_t fnv1a;
    } expected[] = {
        {"HereClas.MOD", 4371840, 0x11136cc013f61e7dull},
        {"MyJBels3.MOD", 5075840, 0x544646080ab33229ull},
        {"Sleigh.MOD", 3513840, 0xe3483102af23b349ull},
    };
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : render_.frames) hash = (hash ^ byte) * 0x100000001b3ull;
    for (const auto& song : expected) {
        if (std::string(GetParam()) != song.song) continue;
        EXPECT_EQ(render_.frames.size(), song.bytes);
        EXPECT_EQ(hash, song.fnv1a) << std::hex << hash;
    }
}

// A few samples at a limit may be a peak; more in a row are the flat top of a clipped wave.
TEST_P(SongSound, NeverHoldsAtTheLimits) {
    for (size_t side = 0; side < 2; ++side) {
        size_t run = 0;
        size_t longest = 0;
        for (size_t i = side; i < render_.frames.size(); i += 2) {
            const int value = render_.frames[i];
            run = (value <= 1 || value >= 254) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 3u) << "side " << side + 1;
    }
}

TEST_P(SongSound, PeaksNearButUnderFullScale) {
    int peak = 0;
    for (const uint8_t value : render_.frames) peak = std::max(peak, std::abs(value - SILENCE));
    EXPECT_GE(peak, 64) << "quieter than half of full scale";
    EXPECT_LE(peak, 126) << "at full scale";
}

// A tick's worth of frames counts as silent when neither side moves by more than a couple of
// steps; the player's rounding leaves a small offset even in silence, so the test is of
// movement, not of the level.
TEST_P(SongSound, IsNeverSilentForTwoSeconds) {
    const size_t block_bytes = 2 * FRAMES_PER_BLOCK;
    size_t quiet_blocks = 0;
    size_t longest = 0;
    size_t longest_end = 0;
    for (size_t start = 0; start + block_bytes <= render_.frames.size(); start += block_bytes) {
        bool quiet = true;
        for (size_t side = 0; side < 2; ++side) {
            int low = 255;
            int high = 0;
            for (size_t i = start + side; i < start + block_bytes; i += 2) {
                low = std::min<int>(low, render_.frames[i]);
                high = std::max<int>(high, render_.frames[i]);
            }
            quiet = quiet && high - low <= 4;
        }
        quiet_blocks = quiet ? quiet_blocks + 1 : 0;
        if (quiet_blocks > longest) {
            longest = quiet_blocks;
            longest_end = start / block_bytes;
        }
    }
    EXPECT_LE(longest, 2 * BLOCKS_PER_SECOND)
        << "silent for " << longest / 50.0 << " s, ending at " << longest_end / 50.0 << " s";
}

INSTANTIATE_TEST_SUITE_P(Demo, SongSound,
                         ::testing::Values("HereClas.MOD", "MyJBels3.MOD", "Sleigh.MOD"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
