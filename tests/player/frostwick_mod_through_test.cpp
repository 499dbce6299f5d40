// frostwick-mod --through: each of the three songs through the virtual PC's Sound Blaster Pro
// and PC speaker is what the demo's own headless WAV holds for that song through the same
// device, once the two are lined up (to a twentieth of a frame), over its first 20 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace {

#if defined(FROSTWICK_MOD_PROGRAM) && defined(FROSTWICK_PROGRAM)
constexpr const char* TOOL = FROSTWICK_MOD_PROGRAM;
constexpr const char* DEMO = FROSTWICK_PROGRAM;
#else
constexpr const char* TOOL = nullptr;
constexpr const char* DEMO = nullptr;
#endif

constexpr std::size_t RATE_HZ = 48000;
constexpr std::size_t BLOCK = RATE_HZ / 100;  // 10 ms, for finding the song
constexpr std::size_t COMPARED = 20 * RATE_HZ;

// A 16-bit stereo WAV's frames as one side's levels summed with the other's.
std::vector<double> wav_levels(const std::filesystem::path& path) {
    const std::string bytes = test_support::read_file(path);
    std::vector<double> levels;
    if (bytes.size() < 44) return levels;
    for (std::size_t at = 44; at + 3 < bytes.size(); at += 4) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                               static_cast<uint8_t>(bytes[at + 1]) << 8);
        const auto right = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 2]) |
                                                static_cast<uint8_t>(bytes[at + 3]) << 8);
        levels.push_back(static_cast<double>(left) + static_cast<double>(right));
    }
    return levels;
}

// Each 10 ms block's loudness, from `from` on.
std::vector<double> loudness(const std::vector<double>& levels, std::size_t from,
                             std::size_t blocks) {
    std::vector<double> out(blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < BLOCK && from + b * BLOCK + i < levels.size(); ++i) {
            out[b] += std::abs(levels[from + b * BLOCK + i]);
        }
    }
    return out;
}

double correlation(const std::vector<double>& a, std::size_t a_from, const std::vector<double>& b,
                   std::size_t b_from, std::size_t count) {
    double ab = 0;
    double aa = 0;
    double bb = 0;
    double sum_a = 0;
    double sum_b = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum_a += a[a_from + i];
        sum_b += b[b_from + i];
    }
    const double mean_a = sum_a / static_cast<double>(count);
    const double mean_b = sum_b / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = a[a_from + i] - mean_a;
        const double y = b[b_from + i] - mean_b;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The song's sound `shift` frames later, between its frames: a windowed sinc over 32 frames.
std::vector<double> shifted(const std::vector<double>& levels, double shift, std::size_t from,
                            std::size_t count) {
    constexpr int HALF = 16;
    std::vector<double> weights(2 * HALF);
    for (int k = 0; k < 2 * HALF; ++k) {
        const double x = static_cast<double>(k - HALF + 1) - shift;  // taps around the point
        const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
        const double window = 0.5 + 0.5 * std::cos(M_PI * x / (HALF + 1));
        weights[static_cast<std::size_t>(k)] = sinc * window;
    }
    std::vector<double> out(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(from + i);
        double sum = 0;
        for (int k = 0; k < 2 * HALF; ++k) {
            const std::ptrdiff_t j = at + k - HALF + 1;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(levels.size())) {
                sum += levels[static_cast<std::size_t>(j)] * weights[static_cast<std::size_t>(k)];
            }
        }
        out[i] = sum;
    }
    return out;
}

// Where the song's first 20 seconds stand in the demo's sound: found by their loudness block
// by block, then to the frame, then to a twentieth of a frame (where the player started
// between two of the 48000 Hz frames differs between the two runs), and how alike the two
// are there.
double best_correlation(const std::vector<double>& song, const std::vector<double>& demo) {
    if (song.size() < COMPARED || demo.size() < COMPARED) return 0;
    const std::size_t blocks = COMPARED / BLOCK;
    const std::vector<double> song_loudness = loudness(song, 0, blocks);
    const std::vector<double> demo_loudness = loudness(demo, 0, demo.size() / BLOCK);
    std::size_t best_block = 0;
    double best = -2;
    for (std::size_t at = 0; at + blocks <= demo_loudness.size(); ++at) {
        const double alike = correlation(song_loudness, 0, demo_loudness, at, blocks);
        if (alike > best) {
            best = alike;
            best_block = at;
        }
    }
    // To the frame, over the first two seconds that are not silent.
    std::size_t sounding = 0;
    while (sounding < song.size() && std::abs(song[sounding]) < 64) ++sounding;
    const std::size_t probe = std::min(sounding, song.size() - COMPARED);
    const std::size_t centre = best_block * BLOCK;
    std::size_t best_at = centre;
    best = -2;
    for (std::size_t at = centre > 2 * BLOCK ? centre - 2 * BLOCK : 0;
         at <= centre + 2 * BLOCK && at + probe + 2 * RATE_HZ <= demo.size(); ++at) {
        const double alike = correlation(song, probe, demo, at + probe, 2 * RATE_HZ);
        if (alike > best) {
            best = alike;
            best_at = at;
        }
    }
    if (best_at + COMPARED > demo.size()) return 0;
    double best_shift = 0;
    best = -2;
    for (int twentieths = -10; twentieths <= 10; ++twentieths) {
        const double shift = twentieths / 20.0;
        const double alike = correlation(shifted(song, shift, probe, 2 * RATE_HZ), 0, demo,
                                         best_at + probe, 2 * RATE_HZ);
        if (alike > best) {
            best = alike;
            best_shift = shift;
        }
    }
    return correlation(shifted(song, best_shift, 0, COMPARED), 0, demo, best_at, COMPARED);
}

TEST(FrostwickModThrough, EachSongIsWhatTheDemoPlaysThroughTheSameDevice) {
    if (TOOL == nullptr) GTEST_SKIP() << "the tool or the demo is not part of this build";
    const test_support::TemporaryFolder folder;
    const std::filesystem::path songs = std::filesystem::path(FROSTWICK_BINARY_DIR) / "songs";
    for (const auto& [device, demo_options] :
         {std::pair<std::string, std::vector<std::string>>{"card", {}}, {"speaker", {"--no-sb"}}}) {
        std::vector<std::string> arguments = {"--headless", "--wav", "demo.wav"};
        arguments.insert(arguments.end(), demo_options.begin(), demo_options.end());
        const test_support::ProgramRun demo =
            test_support::run_program(DEMO, arguments, folder.path());
        ASSERT_EQ(demo.exit_code, 0) << demo.errors;
        const std::vector<double> demo_sound = wav_levels(folder.path() / "demo.wav");
        for (const char* song : {"HereClas.MOD", "MyJBels3.MOD", "Sleigh.MOD"}) {
            const test_support::ProgramRun run = test_support::run_program(
                TOOL, {"render", (songs / song).string(), "-o", "song.wav", "--through", device},
                folder.path());
            ASSERT_EQ(run.exit_code, 0) << run.errors;
            const double alike =
                best_correlation(wav_levels(folder.path() / "song.wav"), demo_sound);
            EXPECT_GE(alike, 0.999) << song << " through the " << device;
            std::printf("%s through the %s: correlation %.6f\n", song, device.c_str(), alike);
        }
    }
}

}  // namespace
