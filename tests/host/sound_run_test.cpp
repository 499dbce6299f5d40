// The frostwick program's sound end to end: --wav headless on both paths, and a window with no
// sound device or with SDL's dummy one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

// The frames of a 48000 Hz 16-bit stereo WAV the program wrote, after checking its header.
std::vector<int16_t> wav_frames(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = read_bytes(file);
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    const auto u32 = [&bytes](size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
    };
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(40), bytes.size() - 44);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    }
    return samples;
}

double loudness(const std::vector<int16_t>& samples, size_t first_frame, size_t frames) {
    double sum = 0;
    for (size_t i = 2 * first_frame; i < 2 * (first_frame + frames) && i < samples.size(); ++i) {
        sum += std::abs(samples[i]);
    }
    return sum / static_cast<double>(2 * frames);
}

// FNV-1a over the samples: the exact output, which integer arithmetic makes the same on every
// compiler and build.
uint64_t samples_hash(const std::vector<int16_t>& samples) {
    uint64_t hash = 14695981039346656037u;
    for (const int16_t sample : samples) {
        for (const uint8_t byte :
             {static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)}) {
            hash = (hash ^ byte) * 1099511628211u;
        }
    }
    return hash;
}

TEST(SoundRun, WavHoldsTheMusicOnTheTimeLineTheSameOnEveryRun) {
    struct Case {
        std::vector<std::string> card;
        uint64_t hash;
    };
    for (const Case& c : {Case{{}, 12738350230709864617u}, Case{{"--no-sb"}, 10454905565152233709u},
                          Case{{"--sb", "240,5"}, 4839904405148972168u}}) {
        test_support::TemporaryFolder folder;
        std::vector<std::string> arguments{"--headless", "--keys", "1:enter", "--max-seconds",
                                           "3",          "--wav",  "a.wav"};
        arguments.insert(arguments.end(), c.card.begin(), c.card.end());
        ASSERT_EQ(run_frostwick(arguments, folder.path()).exit_code, 0);
        arguments[6] = "b.wav";
        ASSERT_EQ(run_frostwick(arguments, folder.path()).exit_code, 0);
        const std::vector<int16_t> first = wav_frames(folder.path() / "a.wav");
        // Three seconds of virtual time, frame for frame.
        EXPECT_EQ(first.size(), 2u * 3 * 48000);
        EXPECT_TRUE(first == wav_frames(folder.path() / "b.wav")) << "the runs differ";
        EXPECT_EQ(samples_hash(first), c.hash) << std::hex << samples_hash(first);
        // The intro is silent; the first scene's song plays from a little after the key.
        EXPECT_EQ(loudness(first, 0, 48000), 0.0);
        EXPECT_GT(loudness(first, 2 * 48000, 48000), 300.0);
    }
}

TEST(SoundRun, AWavThatCannotBeWrittenIsOneLineAndExitCode1) {
    test_support::TemporaryFolder folder;
    const Outcome outcome =
        run_frostwick({"--headless", "--max-seconds", "1", "--wav", "/dev/full"}, folder.path());
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1);
    EXPECT_NE(outcome.errors.find("cannot write /dev/full: No space left on device"),
              std::string::npos)
        << outcome.errors;
}

class SoundWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_run_ = find_on_path("xvfb-run");
        if (!xvfb_run_) GTEST_SKIP() << "xvfb-run is not installed";
    }
    // A windowed run on a virtual display with SDL's audio driver set to `driver`.
    Outcome windowed(const std::string& driver, std::vector<std::string> arguments) {
        const char* old = std::getenv("SDL_AUDIODRIVER");
        const std::string kept = old != nullptr ? old : "";
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        const std::string options =
            std::string(std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "") +
            ":detect_leaks=0";  // the libraries under SDL keep a few blocks to the end
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        arguments.insert(arguments.begin(),
                         {"-a", "-s", "-screen 0 800x600x24", frostwick_binary().string()});
        Outcome outcome = run_program(*xvfb_run_, arguments, folder_.path());
        if (old != nullptr) {
            setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        return outcome;
    }
    std::optional<std::filesystem::path> xvfb_run_;
    test_support::TemporaryFolder folder_;
};

TEST_F(SoundWindow, WithNoSoundDeviceTheRunIsSilentAfterOneWarning) {
    const Outcome outcome =
        windowed("no-such-driver", {"--keys", "", "--max-seconds", "0.5", "--wav", "out.wav"});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    std::istringstream lines(outcome.errors);
    std::string line;
    int warnings = 0;
    while (std::getline(lines, line)) {
        if (line.find("no sound device") != std::string::npos) {
            ++warnings;
            EXPECT_EQ(line.rfind("frostwick: no sound device", 0), 0u) << line;
        } else {
            // Nothing else but the time bound's line: no library's own complaints.
            EXPECT_NE(line.find("time bound"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(warnings, 1);
    // The machine's sound is still recorded.
    EXPECT_EQ(wav_frames(folder_.path() / "out.wav").size(), 2u * 24000);
}

TEST_F(SoundWindow, ASoundDevicePacesTheRunAndStatsReportTheOffset) {
    const Outcome outcome = windowed("dummy", {"--keys", "", "--max-seconds", "0.5", "--stats"});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("no sound device"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("picture to sound offset over"), std::string::npos)
        << outcome.errors;
    EXPECT_NE(outcome.errors.find("sound queue"), std::string::npos) << outcome.errors;
}

}  // namespace
}  // namespace host_test
