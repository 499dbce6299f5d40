// The whole demo, headless, playing its first scene's song through each output path, against
// what `frostwick-mod render` makes of the same file: the Sound Blaster must play exactly the
// mixer's bytes, and the PC speaker must play the same music, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "demo/program.hpp"
#include "machine/machine.hpp"
#include "player/player.hpp"
#include "tests/player/module_builder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_machine.hpp"

namespace sound_test {
namespace {

#ifdef FROSTWICK_MOD_PROGRAM
constexpr const char* TOOL = FROSTWICK_MOD_PROGRAM;
#else
constexpr const char* TOOL = nullptr;
#endif

constexpr machine::Tick SECOND = machine::TICKS_PER_SECOND;
constexpr uint16_t ENTER_KEY = 0x1C0D;
constexpr machine::Tick KEY_AT = SECOND;
constexpr machine::Tick RUN_FOR = 6 * SECOND;

// A song that keeps all four channels busy: a looping square wave and a looping ramp, notes
// on every fourth row, volume changes and a speed change.
player_test::ModuleBuilder busy_song() {
    std::string square;
    for (int i = 0; i < 64; ++i) square += static_cast<char>(i < 32 ? 90 : -90);
    std::string ramp;
    for (int i = 0; i < 256; ++i) ramp += static_cast<char>(i - 128);
    player_test::ModuleBuilder module;
    module.title("sound end to end")
        .orders({0, 1, 0, 1})
        .sample(1, {.data = square, .volume = 48, .loop_start = 0, .loop_length = 32})
        .sample(2, {.data = ramp, .volume = 64, .loop_start = 0, .loop_length = 128});
    const uint16_t periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < 64; row += 4) {
            const int step = row / 4 + pattern * 3;
            module.cell(pattern, row, 0, {.period = periods[step % 8], .sample = 1});
            module.cell(pattern, row, 1, {.period = periods[(step + 2) % 8], .sample = 2});
            module.cell(pattern, row + 2, 2,
                        {.period = static_cast<uint16_t>(periods[(step + 4) % 8] * 2),
                         .sample = 1,
                         .effect = 0x0C,
                         .param = static_cast<uint8_t>(20 + row / 2)});
            module.cell(
                pattern, row + 1, 3,
                {.period = periods[(step + 5) % 8], .sample = 2, .effect = 0x0A, .param = 0x02});
        }
    }
    module.cell(1, 0, 0, {.period = 428, .sample = 1, .effect = 0x0F, .param = 5});
    return module;
}

class SoundEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (TOOL == nullptr) GTEST_SKIP() << "frostwick-mod is not part of this build";
        folder_.write("HereClas.MOD", busy_song().bytes());
    }

    // Runs the demo as a headless run does: the intro left with Enter at 1 s, then the first
    // scene with its song until RUN_FOR.
    void run_demo(machine::MachineConfig config,
                  const std::function<void(machine::Machine&)>& tap) {
        config.current_directory = folder_.path();
        machine::Machine pc(config);
        pc.load_program(frostwick_program_image());
        tap(pc);
        pc.at(KEY_AT, [&pc] { pc.keyboard().push(ENTER_KEY); });
        pc.at(RUN_FOR, [&pc] { pc.request_exit(0); });
        pc.run();
        speaker_table_.assign(player_state().speaker_table, player_state().speaker_table + 256);
        pc_was_stereo_ = pc.sound_blaster() != nullptr && pc.sound_blaster()->stereo();
    }

    // The bytes frostwick-mod renders of the song: the half player_start mixes, then a half
    // per tick.
    std::string rendered() {
        const std::filesystem::path wav = folder_.path() / "render.wav";
        const test_support::ProgramRun run =
            test_support::run_program(TOOL,
                                      {"render", (folder_.path() / "HereClas.MOD").string(), "-o",
                                       wav.string(), "--seconds", "8"},
                                      folder_.path());
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        const std::string bytes = test_support::read_file(wav);
        return bytes.size() > 44 ? bytes.substr(44) : std::string();
    }

    // The song as the player mixes it with stereo off, on a virtual PC of its own: the half
    // player_start mixes, then a half per tick, ticked as timer output ticks it.
    std::string mono_rendered(int ticks) {
        test_support::ProgramMachine reference(
            {.current_directory = folder_.path(), .sound_card = machine::SoundCard::none});
        const platform::FarPtr name(platform::dos_allocate(1).value, 0);
        for (uint16_t i = 0; i < sizeof "HereClas.MOD"; ++i) {
            platform::poke8(name + i, static_cast<uint8_t>("HereClas.MOD"[i]));
        }
        EXPECT_EQ(mod_load(name), 0);
        player_state().stereo = 0;
        player_state().loop_song = 0xFF;
        player_prepare_output();
        song_init();
        std::string bytes;
        const auto take_half = [&bytes](uint16_t half) {
            const uint8_t* at = platform::address_of(platform::data_address(
                static_cast<uint16_t>(player_state().out_buffer_start + half)));
            bytes.append(reinterpret_cast<const char*>(at), HALF_BUFFER_LEN);
        };
        take_half(HALF_BUFFER_LEN);
        for (int tick = 0; tick < ticks; ++tick) {
            player_tick();
            take_half(player_state().mix_half);
        }
        return bytes;
    }

    test_support::TemporaryFolder folder_;
    std::vector<uint8_t> speaker_table_;
    bool pc_was_stereo_ = false;  // the card's mixer at the end of the run
};

// What the speaker's own windows saw: each window, and how far into a period of counter 0 (the
// sample clock) it begins.
struct SeenWindow {
    machine::Speaker::Window window;
    machine::Tick into_period;
};

// Taps the speaker's windows of a run, with where each begins in the sample clock's period.
std::function<void(machine::Machine&)> tap_speaker(std::vector<SeenWindow>& windows) {
    return [&windows](machine::Machine& pc) {
        pc.speaker().set_window_tap([&windows, &pc](const machine::Speaker::Window& w) {
            const machine::Tick period = pc.pit().period_start(0, w.start);
            windows.push_back({w, period == machine::NEVER ? 0 : w.start - period});
        });
    };
}

// What each rendered frame becomes on the line: the two sides combined, a pulse of count + 1
// low ticks, and the rest of the 54-tick period high.
std::vector<machine::Tick> low_ticks(const std::string& render,
                                     const std::vector<uint8_t>& speaker_table) {
    std::vector<machine::Tick> low;
    for (size_t frame = 0; 2 * frame + 1 < render.size(); ++frame) {
        const auto first = static_cast<uint8_t>(render[2 * frame]);
        const auto second = static_cast<uint8_t>(render[2 * frame + 1]);
        const uint8_t count = speaker_table[((first + second) >> 1) ^ 0x80];
        low.push_back(std::min<machine::Tick>(count + 1u, 54));
    }
    return low;
}

// The speaker's own windows are as long as the sample clock's periods but need not begin with
// them: a window d ticks into period k holds that period's last 54 - d ticks and the next one's
// first d, and each pulse's high ticks count by the share of its period the window holds. Where the
// music begins in the windows is found by the music itself: the first window from which `compared`
// in a row match the rendered frames. (Its first interrupt sends the last frame of a half that was
// never mixed; the next starts on the half player_start mixed, the render's first.) Checks that
// they all match and that the music started with the scene about a second in.
void expect_speaker_plays(const std::vector<SeenWindow>& windows,
                          const std::vector<machine::Tick>& low, size_t compared) {
    const auto expected = [&low](size_t frame, machine::Tick d) {
        // Each part counted from its pulse's start, as the speaker counts it.
        const uint64_t one = uint64_t{1} << machine::Speaker::HIGH_BITS;
        const uint64_t first = (54 - low[frame]) * one;
        const uint64_t second = (54 - low[frame + 1]) * one;
        return first - first * d / 54 + second * d / 54;
    };
    ASSERT_GT(windows.size(), compared + machine::TICKS_PER_SECOND / 54);
    ASSERT_GT(low.size(), compared + 1);
    const auto matches_from = [&](size_t start, size_t count) {
        size_t matches = 0;
        for (size_t i = 0; i < count; ++i) {
            const SeenWindow& seen = windows[start + i];
            matches += seen.window.high == expected(i, seen.into_period);
        }
        return matches;
    };
    size_t start = 0;
    while (start + compared < windows.size() && matches_from(start, 300) != 300) ++start;
    ASSERT_LT(start + compared, windows.size()) << "the music never appears";
    EXPECT_EQ(matches_from(start, compared), compared);
    EXPECT_NEAR(static_cast<double>(windows[start].window.start) / machine::TICKS_PER_SECOND, 1.0,
                0.1);
}

TEST_F(SoundEndToEnd, TheSoundBlasterPlaysExactlyTheMixersBytes) {
    std::vector<uint8_t> played;
    run_demo({}, [&played](machine::Machine& pc) {
        pc.sound_blaster()->set_byte_tap(
            [&played](machine::Tick, uint8_t b) { played.push_back(b); });
    });
    const std::string render = rendered();
    // About 5 s of scene at 45454 bytes a second.
    ASSERT_GT(played.size(), 200000u);
    // The two blocks that play before the first tick's half arrives are silence; the half
    // player_start mixed is overwritten by them (it is silence too: no note has started).
    for (size_t i = 0; i < OUT_BUFFER_LEN; ++i) ASSERT_EQ(played[i], 0x80) << i;
    const size_t compared = played.size() - OUT_BUFFER_LEN;
    ASSERT_GT(render.size(), HALF_BUFFER_LEN + compared);
    size_t mismatches = 0;
    for (size_t i = 0; i < compared; ++i) {
        mismatches +=
            played[OUT_BUFFER_LEN + i] != static_cast<uint8_t>(render[HALF_BUFFER_LEN + i]);
    }
    EXPECT_EQ(mismatches, 0u);
    // And it is music, not silence.
    size_t loud = 0;
    for (uint8_t b : played) loud += b < 0x60 || b > 0xA0;
    EXPECT_GT(loud, played.size() / 20);
}

TEST_F(SoundEndToEnd, ThePcSpeakerPlaysTheSameMusicOneFrameAPeriod) {
    machine::MachineConfig config;
    config.sound_card = machine::SoundCard::none;
    std::vector<SeenWindow> windows;
    run_demo(config, tap_speaker(windows));
    expect_speaker_plays(windows, low_ticks(rendered(), speaker_table_), 100000);
}

// Mono (the stereo setting off) on both paths, against the mixer's own mono halves: the same
// bytes at the same pitch and tempo as stereo.
TEST_F(SoundEndToEnd, MonoPlaysTheMixersBytesAtFullRateOnTheSoundBlaster) {
    std::vector<std::pair<machine::Tick, uint8_t>> played;
    run_demo({}, [&played](machine::Machine& pc) {
        player_state().stereo = 0;
        pc.sound_blaster()->set_byte_tap(
            [&played](machine::Tick at, uint8_t b) { played.emplace_back(at, b); });
    });
    const std::string render = mono_rendered(400);
    ASSERT_GT(played.size(), 200000u);
    // Two bytes a frame at 22000 frames a second: 1000000 / 22 bytes a second, as in stereo.
    const double seconds = static_cast<double>(played.back().first - played.front().first) / SECOND;
    EXPECT_NEAR(static_cast<double>(played.size() - 1) / seconds, 1000000.0 / 22, 50);
    for (size_t i = 0; i < OUT_BUFFER_LEN; ++i) ASSERT_EQ(played[i].second, 0x80) << i;
    const size_t compared = played.size() - OUT_BUFFER_LEN;
    ASSERT_GT(render.size(), HALF_BUFFER_LEN + compared);
    size_t mismatches = 0;
    for (size_t i = 0; i < compared; ++i) {
        mismatches +=
            played[OUT_BUFFER_LEN + i].second != static_cast<uint8_t>(render[HALF_BUFFER_LEN + i]);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(pc_was_stereo_) << "the card's mixer is set to mono";
}

TEST_F(SoundEndToEnd, MonoPlaysOneFrameAPeriodOnThePcSpeaker) {
    machine::MachineConfig config;
    config.sound_card = machine::SoundCard::none;
    std::vector<SeenWindow> windows;
    const auto tap = tap_speaker(windows);
    run_demo(config, [&tap](machine::Machine& pc) {
        player_state().stereo = 0;
        tap(pc);
    });
    expect_speaker_plays(windows, low_ticks(mono_rendered(400), speaker_table_), 100000);
}

}  // namespace
}  // namespace sound_test
