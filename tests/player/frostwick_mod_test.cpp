// The frostwick-mod tool, run as a program: its WAV holds exactly what the mixer wrote, its
// trace lists the played rows, its info the module, and a bad file gets one line and code 1.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/player/player_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace player_test {
namespace {

#ifdef FROSTWICK_MOD_PROGRAM
constexpr const char* TOOL = FROSTWICK_MOD_PROGRAM;
#else
constexpr const char* TOOL = nullptr;
#endif

using test_support::read_file;
using ToolRun = test_support::ProgramRun;

class FrostwickMod : public PlayerTest {
  protected:
    void SetUp() override {
        if (TOOL == nullptr) GTEST_SKIP() << "the tool is not part of this build";
    }

    // Runs the tool without a shell, in the test's own output folder.
    ToolRun tool(const std::vector<std::string>& arguments) {
        return test_support::run_program(TOOL, arguments, output_folder_.path());
    }

    std::string module_path(const std::string& bytes, const std::string& name = "TUNE.MOD") {
        return folder_.write(name, bytes).string();
    }

    // The data bytes of a WAV file the tool wrote, after checking its format.
    std::string wav_data(const std::filesystem::path& path) {
        const std::string wav = read_file(path);
        EXPECT_GE(wav.size(), 44u);
        if (wav.size() < 44) return {};
        const auto word = [&wav](std::size_t at) {
            return static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8;
        };
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(word(20), 1) << "PCM";
        EXPECT_EQ(word(22), 2) << "stereo";
        EXPECT_EQ(word(24), 22000) << "mix_rate frames a second";
        EXPECT_EQ(word(34), 8) << "8-bit";
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(word(40) | word(42) << 16, static_cast<int>(wav.size() - 44));
        return wav.substr(44);
    }

    test_support::TemporaryFolder output_folder_;
};

ModuleBuilder two_row_song() {
    ModuleBuilder module;
    module.title("tool test")
        .orders({0, 0})
        .sample(1, {.data = ramp_bytes(3000), .volume = 40, .loop_start = 100, .loop_length = 500})
        .sample(2, {.data = constant_bytes(500, 60)})
        .cell(0, 0, 0, {.period = 428, .sample = 1})
        .cell(0, 0, 1, {.period = 214, .sample = 2, .effect = 0x0F, .param = 3})
        .cell(0, 1, 2, {.period = 300, .sample = 1, .effect = 0x0A, .param = 0x02})
        .cell(0, 2, 3, {.period = 856, .sample = 2, .effect = 0x0D, .param = 0x60});
    return module;
}

TEST_F(FrostwickMod, RenderHoldsEveryHalfTheMixerWroteInOrder) {
    const ModuleBuilder module = two_row_song();
    const std::filesystem::path wav = output_folder_.path() / "out.wav";
    const ToolRun run = tool({"render", module_path(module.bytes()), "-o", wav.string()});
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    // The same song in this process: the half player_start mixes, then one half a tick, up to
    // and including the tick that ends the song.
    ASSERT_EQ(load(module.bytes()), 0);
    player_prepare_output();
    state().loop_song = 0xFF;
    song_init();
    std::string expected;
    const auto take = [&] {
        const std::vector<uint8_t> half = output_half(state().mix_half);
        expected.append(half.begin(), half.end());
    };
    take();
    while (state().song_end_count == 0) {
        player_tick();
        take();
    }
    const std::string data = wav_data(wav);
    EXPECT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data == expected) << "the WAV holds the mixer's bytes";
}

TEST_F(FrostwickMod, LoopsAndSecondsBoundTheRender) {
    const std::string file = module_path(two_row_song().bytes());
    const std::filesystem::path wav = output_folder_.path() / "out.wav";
    ASSERT_EQ(tool({"render", file, "-o", wav.string()}).exit_code, 0);
    // The first pass ends on tick 26; the next ones start at speed 3 and take 21 ticks each.
    EXPECT_EQ(wav_data(wav).size(), (1u + 27) * 880);
    ASSERT_EQ(tool({"render", file, "-o", wav.string(), "--loops", "3"}).exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), (1u + 27 + 21 + 21) * 880);

    ASSERT_EQ(tool({"render", file, "-o", wav.string(), "--seconds", "0.5"}).exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), 25u * 880) << "whole ticks up to half a second";

    // A song that never ends stops at the bound, and says so.
    ModuleBuilder endless;
    endless.sample(1, {.data = ramp_bytes(100)}).cell(0, 0, 0, {.effect = 0x0B, .param = 0});
    const ToolRun run = tool({"render", module_path(endless.bytes(), "ENDLESS.MOD"), "-o",
                              wav.string(), "--seconds", "2"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), 100u * 880);
    EXPECT_NE(run.errors.find("before the song ended"), std::string::npos) << run.errors;
}

TEST_F(FrostwickMod, TraceListsEachPlayedRowAfterItPlayed) {
    const ToolRun run = tool({"trace", module_path(two_row_song().bytes())});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // Position 0 plays rows 0-2, its break sends position 1 to row 60, and row 63 ends the song.
    ASSERT_EQ(rows.size(), 1u + 3 + 4);
    EXPECT_EQ(
        rows[0],
        "tick\torder\tpattern\trow\tspeed\tsample1\tvolume1\tsample2\tvolume2\tsample3\tvolume3"
        "\tsample4\tvolume4");
    EXPECT_EQ(rows[1], "5\t0\t0\t0\t3\t1\t40\t2\t64\t0\t64\t0\t64");
    EXPECT_EQ(rows[2], "11\t0\t0\t1\t3\t1\t40\t2\t64\t1\t38\t0\t64");
    EXPECT_EQ(rows[3], "14\t0\t0\t2\t3\t1\t40\t2\t64\t1\t34\t2\t64");
    EXPECT_EQ(rows[4], "17\t1\t0\t60\t3\t1\t40\t2\t64\t1\t34\t2\t64");
    // The last row ends the song, and starting over (the loop flag is on) sets every volume
    // to 64 in the same tick.
    EXPECT_EQ(rows[7], "26\t1\t0\t63\t3\t1\t64\t2\t64\t1\t64\t2\t64");

    const ToolRun bounded = tool({"trace", module_path(two_row_song().bytes()), "--ticks", "12"});
    EXPECT_EQ(std::count(bounded.out.begin(), bounded.out.end(), '\n'), 1 + 2);
}

TEST_F(FrostwickMod, InfoDescribesTheModuleAsLoaded) {
    const ToolRun run = tool({"info", module_path(two_row_song().bytes())});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    for (const char* expected :
         {"title: tool test\n", "format tag: M.K.\n", "song length: 2\n", "patterns: 1\n",
          "orders: 0 0\n", "     1    3000      40         0         100          500\n",
          "     2     500      64         0           -            -\n"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
}

TEST_F(FrostwickMod, BadFilesGetOneLineNamingThemAndCodeOne) {
    std::filesystem::create_directory(folder_.path() / "FOLDER.MOD");
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {(folder_.path() / "NOSUCH.MOD").string(), "no such file"},
        {(folder_.path() / "FOLDER.MOD").string(), "not a regular file"},
        {module_path(""), "too short for a module"},
        {module_path(std::string(900, 'x'), "SHORT.MOD"), "too short for a module (900 bytes"},
        {module_path(two_row_song().bytes(), "a long module name.mod"), "8.3"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"info", c.path},
              {"trace", c.path},
              {"render", c.path, "-o", (output_folder_.path() / "bad.wav").string()}}) {
            const ToolRun run = tool(command);
            EXPECT_EQ(run.exit_code, 1) << command[0] << " " << c.path;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_NE(run.errors.find(c.path + ": "), std::string::npos) << run.errors;
            EXPECT_NE(run.errors.find(c.problem), std::string::npos) << run.errors;
        }
    }
}

TEST_F(FrostwickMod, UsageErrorsAndHelp) {
    EXPECT_EQ(tool({"--help"}).exit_code, 0);
    EXPECT_EQ(tool({"render", "--help"}).exit_code, 0);
    EXPECT_EQ(tool({}).exit_code, 2);
    EXPECT_EQ(tool({"render", "TUNE.MOD"}).exit_code, 2) << "no output file";
    EXPECT_EQ(tool({"render", "TUNE.MOD", "-o", "x.wav", "--loops", "0"}).exit_code, 2);
    EXPECT_EQ(tool({"play", "TUNE.MOD"}).exit_code, 2);
}

}  // namespace
}  // namespace player_test
