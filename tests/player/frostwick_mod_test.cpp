// The frostwick-mod tool, run as a program: its WAV holds exactly what the mixer wrote, its
// trace lists the played rows, its info the module, and a bad file gets one line and code 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
// Without a program path from the build TOOL is null, and SetUp skips each test before tool()
// could use it.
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
        // The tool runs inside the output folder, so a relative name such as x.wav in the usage
        // tests would appear there.
        return test_support::run_program(TOOL, arguments, output_folder_.path());
    }

    // The default name matters: the test of writing over the module spells out TUNE.MOD itself.
    std::string module_path(const std::string& bytes, const std::string& name = "TUNE.MOD") {
        return folder_.write(name, bytes).string();
    }

    // The data bytes of a WAV file the tool wrote, after checking its format.
    std::string wav_data(const std::filesystem::path& path) {
        const std::string wav = read_file(path);
        EXPECT_GE(wav.size(), 44u);
        // EXPECT_GE does not end the function, so this return keeps the header reads below inside
        // the string.
        if (wav.size() < 44) return {};
        // Reads a little-endian 16-bit field. The casts to uint8_t stop bytes above 127 from being
        // extended as negative numbers.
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
        // The data size is a 32-bit field, put together from its low and high words. It has to
        // count exactly the bytes after the 44-byte header.
        EXPECT_EQ(word(40) | word(42) << 16, static_cast<int>(wav.size() - 44));
        return wav.substr(44);
    }

    // A song in this process, from order position `start`: the half player_start mixes, then
    // one half a tick, up to the tick that ends the song, and on to the end of the row it was
    // playing.
    std::string mixed_in_process(const ModuleBuilder& module, int16_t start) {
        EXPECT_EQ(load(module.bytes()), 0);
        player_prepare_output();
        state().loop_song = 0xFF;
        song_init();
        if (start != 0) song_set_position(start, 0);
        std::string mixed;
        const auto take = [&] {
            const std::vector<uint8_t> half = output_half(state().mix_half);
            mixed.append(half.begin(), half.end());
        };
        take();
        while (state().song_end_count == 0) {
            player_tick();
            take();
        }
        for (bool row_over = false; !row_over;) {
            row_over = state().tick_countdown == 1;
            player_tick();
            take();
        }
        return mixed;
    }

    test_support::TemporaryFolder output_folder_;
};

// Both positions use pattern 0, and seven rows are played: 0 to 2, where the break 0x60 leads to
// row 60, then 60 to 63. Row 0 sets speed 3, which counts from row 1. The tick counts, sizes and
// volumes expected in the tests below all follow from these cells, so a change here changes them
// too.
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

    // The same song in this process.
    const std::string expected = mixed_in_process(module, 0);
    const std::string data = wav_data(wav);
    EXPECT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data == expected) << "the WAV holds the mixer's bytes";
}

// --start ORDER: the song from that order position on, as the player's own jump takes it there;
// a position the song does not have is a usage mistake.
TEST_F(FrostwickMod, StartBeginsAtAnOrderPosition) {
    const ModuleBuilder module = two_row_song();
    const std::string file = module_path(module.bytes());
    const ToolRun run = tool({"render", file, "-o", "start.pcm", "--raw", "--start", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    const std::string expected = mixed_in_process(module, 1);
    const std::string bytes = read_file(output_folder_.path() / "start.pcm");
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
    EXPECT_LT(bytes.size(), (1u + 30) * 880) << "shorter than the whole song";

    const ToolRun beyond = tool({"render", file, "-o", "start.pcm", "--raw", "--start", "2"});
    EXPECT_EQ(beyond.exit_code, 2);
    EXPECT_NE(beyond.errors.find("--start 2: the song has 2 order positions (0 to 1)"),
              std::string::npos)
        << beyond.errors;
}

TEST_F(FrostwickMod, LoopsAndSecondsBoundTheRender) {
    const std::string file = module_path(two_row_song().bytes());
    const std::filesystem::path wav = output_folder_.path() / "out.wav";
    // One half is 880 bytes: 440 frames of two 8-bit samples, or 0.02 seconds at 22000 frames a
    // second. One pass is thus 31 * 880 = 27280 bytes.
    ASSERT_EQ(tool({"render", file, "-o", wav.string()}).exit_code, 0);
    // The first pass ends on tick 26 and its last row plays out to tick 29; the next passes
    // start at speed 3 and take 21 ticks each.
    EXPECT_EQ(wav_data(wav).size(), (1u + 30) * 880);
    ASSERT_EQ(tool({"render", file, "-o", wav.string(), "--loops", "3"}).exit_code, 0);
    // A later pass is seven rows of 3 ticks, with no lead-in and no row at speed 6.
    EXPECT_EQ(wav_data(wav).size(), (1u + 30 + 21 + 21) * 880);

    // The half mixed at the start counts towards the bound: 0.5 / 0.02 is 25 halves in all, not 1
    // + 25.
    ASSERT_EQ(tool({"render", file, "-o", wav.string(), "--seconds", "0.5"}).exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), 25u * 880) << "whole ticks up to half a second";
}

// A song that jumps back on itself ends where it comes back to a row it has played, once the
// row before is played out; the bound still holds when more passes are asked for than fit.
TEST_F(FrostwickMod, ASongEndsWhereItComesBackToAPlayedRow) {
    ModuleBuilder jumps_back;
    // Position 0 plays rows 0-63 of pattern 0; position 1 plays rows 0 and 1 of pattern 1,
    // whose row 1 jumps back to position 0.
    jumps_back.orders({0, 1})
        .sample(1, {.data = ramp_bytes(100)})
        .cell(0, 0, 0, {.period = 428, .sample = 1, .effect = 0x0F, .param = 2})
        .cell(1, 1, 0, {.effect = 0x0B, .param = 0});
    const std::string file = module_path(jumps_back.bytes(), "JUMPS.MOD");
    const std::filesystem::path wav = output_folder_.path() / "out.wav";
    // Row 0 starts at tick 5 and lasts 6 ticks (its speed counts from the next row), row r of
    // the 66 rows at 11 + 2(r - 1); the 67th row start, tick 141, finds position 0 row 0
    // again: its half is the last of the pass. The second pass is 66 rows of 2 ticks.
    const ToolRun once = tool({"render", file, "-o", wav.string()});
    ASSERT_EQ(once.exit_code, 0) << once.errors;
    EXPECT_EQ(wav_data(wav).size(), (1u + 142) * 880);
    ASSERT_EQ(tool({"render", file, "-o", wav.string(), "--loops", "2"}).exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), (1u + 142 + 132) * 880);

    const ToolRun info = tool({"info", file});
    // The duration covers the same halves as the render: 143 * 0.02 = 2.86 seconds.
    EXPECT_NE(info.out.find("duration: 0:02.9 (2.86 s, one pass)"), std::string::npos) << info.out;

    // Two seconds are 100 halves, fewer than the 143 of a single pass, so the time bound stops the
    // render. That is still a success, with a note on the error output.
    const ToolRun bounded =
        tool({"render", file, "-o", wav.string(), "--loops", "1000", "--seconds", "2"});
    EXPECT_EQ(bounded.exit_code, 0);
    EXPECT_EQ(wav_data(wav).size(), 100u * 880);
    EXPECT_NE(bounded.errors.find(
                  "stopped at the bound of 2 seconds before the song had ended 1000 times"),
              std::string::npos)
        << bounded.errors;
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
    // The speed column already shows 3, though row 0 still lasts 6 ticks and row 1 starts at 5 + 6
    // = 11. Channels that have played nothing show sample 0 and volume 64.
    EXPECT_EQ(rows[1], "5\t0\t0\t0\t3\t1\t40\t2\t64\t0\t64\t0\t64");
    // Channel 3 starts sample 1 at volume 40 and slides by 2 on the row's own tick, giving 38. Two
    // more ticks make it 34 when row 2 is listed.
    EXPECT_EQ(rows[2], "11\t0\t0\t1\t3\t1\t40\t2\t64\t1\t38\t0\t64");
    EXPECT_EQ(rows[3], "14\t0\t0\t2\t3\t1\t40\t2\t64\t1\t34\t2\t64");
    EXPECT_EQ(rows[4], "17\t1\t0\t60\t3\t1\t40\t2\t64\t1\t34\t2\t64");
    // The last row ends the song, and starting over (the loop flag is on) sets every volume
    // to 64 in the same tick.
    EXPECT_EQ(rows[7], "26\t1\t0\t63\t3\t1\t64\t2\t64\t1\t64\t2\t64");

    // Twelve ticks are 0 to 11, which just takes in the rows at ticks 5 and 11; the other line is
    // the header.
    const ToolRun bounded = tool({"trace", module_path(two_row_song().bytes()), "--ticks", "12"});
    EXPECT_EQ(std::count(bounded.out.begin(), bounded.out.end(), '\n'), 1 + 2);
}

TEST_F(FrostwickMod, InfoDescribesTheModuleAsLoaded) {
    std::string bytes = two_row_song().bytes();
    // Sample names start after the 20-byte title. The new text has to be exactly as long as the 7
    // bytes it replaces, or everything behind it would shift.
    bytes.replace(20, 7, "lead in");  // sample 1's name
    const ToolRun run = tool({"info", module_path(bytes)});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // The loop columns hold start and length, with dashes for a sample without a loop. Only one
    // pattern is counted, since both orders name pattern 0, and 31 halves of 0.02 seconds make
    // 0.62.
    for (const char* expected :
         {"title: tool test\n", "format tag: M.K.\n", "song length: 2\n", "patterns: 1\n",
          "orders: 0 0\n", "     1    3000      40         0         100          500  lead in\n",
          "     2     500      64         0           -            -\n",
          "effects not performed: none\n", "duration: 0:00.6 (0.62 s, one pass)\n"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
}

// Each effect passed over, with the rows of one pass that use it (a row once, however many of
// its cells do), most rows first.
TEST_F(FrostwickMod, InfoCountsTheRowsOfEachEffectThisPlayerPassesOver) {
    ModuleBuilder module;
    module.sample(1, {.data = ramp_bytes(100)})
        .cell(0, 0, 0, {.period = 428, .sample = 1, .effect = 0x03, .param = 0x10})
        .cell(0, 1, 1, {.effect = 0x0E, .param = 0x62})
        .cell(0, 2, 2, {.effect = 0x0F, .param = 0x7D})
        .cell(0, 3, 3, {.effect = 0x0A, .param = 0x01})  // performed
        .cell(0, 4, 0, {.effect = 0x00, .param = 0x00})  // no effect at all
        .cell(0, 5, 0, {.effect = 0x04, .param = 0x44})
        .cell(0, 5, 1, {.effect = 0x04, .param = 0x44})
        .cell(0, 6, 2, {.effect = 0x04, .param = 0x21})
        .cell(0, 7, 3, {.effect = 0x0D, .param = 0x00})  // a break: the rows after it never play
        .cell(0, 8, 0, {.effect = 0x07, .param = 0x11});
    const ToolRun run = tool({"info", module_path(module.bytes())});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.out.find("effects not performed (rows of one pass that use each, of 8):\n"
                           "  4xy vibrato: 2\n"
                           "  3xx tone portamento: 1\n"
                           "  E6x pattern loop: 1\n"
                           "  Fxx tempo (played as the nearest speed): 1\n"
                           "duration:"),
              std::string::npos)
        << run.out;
}

// DOS sees exactly the file named, whatever its name: never a sibling that DOS's own name
// rules would take for it.
TEST_F(FrostwickMod, OpensExactlyTheNamedFileWhateverItsName) {
    // The title is the only thing that differs between these modules, so it tells which file was
    // really opened.
    const auto titled = [](const std::string& title) {
        ModuleBuilder module = two_row_song();
        module.title(title);
        return module.bytes();
    };
    // The names are chosen to collide: two share their first eight letters, two differ only in
    // case, and the others have spaces or no extension.
    const struct {
        const char* name;
        const char* title;
    } files[] = {
        {"LONGNAME.MOD", "short name"},
        {"LONGNAME1.MOD", "longer name"},
        {"SONG.MOD", "upper case"},
        {"song.mod", "lower case"},
        {"a song, with spaces.mod", "spaced"},
        {"tune", "no extension"},
    };
    // All files exist before the first is opened, so every run has the siblings it could confuse.
    for (const auto& file : files) module_path(titled(file.title), file.name);
    // The private folders go where the tool is told temporaries go, to be counted after.
    const test_support::TemporaryFolder temporaries;
    // Set after the folder is made and before the tool runs, so that the child process inherits
    // it.
    setenv("TMPDIR", temporaries.path().c_str(), 1);
    for (const auto& file : files) {
        const ToolRun run = tool({"info", (folder_.path() / file.name).string()});
        EXPECT_EQ(run.exit_code, 0) << file.name << ": " << run.errors;
        EXPECT_NE(run.out.find(std::string("title: ") + file.title + "\n"), std::string::npos)
            << file.name << " opened another file:\n"
            << run.out;
    }
    // Several files in one command, each named before its description.
    const ToolRun both = tool(
        {"info", (folder_.path() / "SONG.MOD").string(), (folder_.path() / "song.mod").string()});
    ASSERT_EQ(both.exit_code, 0);
    const auto upper = both.out.find("title: upper case");
    const auto lower = both.out.find("title: lower case");
    ASSERT_NE(upper, std::string::npos);
    ASSERT_NE(lower, std::string::npos);
    EXPECT_LT(upper, lower);
    EXPECT_NE(both.out.find("file: " + (folder_.path() / "song.mod").string() + "\n"),
              std::string::npos);
    unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(temporaries.path())) << "a private folder was left";
}

TEST_F(FrostwickMod, BadFilesGetOneLineNamingThemAndCodeOne) {
    std::filesystem::create_directory(folder_.path() / "FOLDER.MOD");
    const auto tagged = [](const std::string& tag) {
        ModuleBuilder module = two_row_song();
        module.tag(tag);
        return module.bytes();
    };
    // The 2000-byte fakes reach past offset 1080, where a 31-sample module has its tag, so they
    // are refused for what they are and not for their length. The 900-byte file ends before it.
    std::string s3m(2000, '\0');
    s3m.replace(44, 4, "SCRM");
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {(folder_.path() / "NOSUCH.MOD").string(), "no such file"},
        {(folder_.path() / "FOLDER.MOD").string(), "not a regular file"},
        {module_path(""), "too short for a module"},
        {module_path(std::string(900, 'x'), "SHORT.MOD"), "too short for a module (900 bytes"},
        {module_path(tagged("6CHN"), "SIX.MOD"), "a 6-channel module (tag 6CHN)"},
        {module_path(tagged("8CHN"), "EIGHT.MOD"), "a 8-channel module (tag 8CHN)"},
        {module_path(tagged("FLT8"), "FLT8.MOD"), "a 8-channel module (tag FLT8)"},
        {module_path(tagged("12CH"), "TWELVE.MOD"), "a 12-channel module (tag 12CH)"},
        {module_path("Extended Module: tune" + std::string(2000, '\0'), "XM.MOD"), "an XM module"},
        {module_path(s3m, "S3M.MOD"), "an S3M module"},
        {module_path("IMPM" + std::string(2000, '\0'), "IT.MOD"), "an IT module"},
        {module_path(std::string(2000, 'a'), "TEXT.MOD"), "no four-channel 31-sample tag"},
    };
    for (const Case& c : cases) {
        // Only the first list names its type; the element type of the range is deduced from it,
        // and the other two are converted.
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
    // A module that is refused must not leave even an empty output behind.
    EXPECT_FALSE(std::filesystem::exists(output_folder_.path() / "bad.wav"));
    // The four-channel 31-sample tags are played.
    for (const char* tag : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
        EXPECT_EQ(tool({"info", module_path(tagged(tag), "OK.MOD")}).exit_code, 0) << tag;
    }
    // A bad file among good ones is reported, and the good ones still described.
    const ToolRun mixed = tool(
        {"info", module_path(tagged("M.K."), "OK.MOD"), (folder_.path() / "NOSUCH.MOD").string()});
    EXPECT_EQ(mixed.exit_code, 1);
    EXPECT_NE(mixed.out.find("title: tool test"), std::string::npos);
}

TEST_F(FrostwickMod, SixteenBitAndResampledRenders) {
    const std::string file = module_path(two_row_song().bytes());
    const std::filesystem::path plain = output_folder_.path() / "plain.wav";
    const std::filesystem::path wide = output_folder_.path() / "wide.wav";
    const std::filesystem::path resampled = output_folder_.path() / "48k.wav";
    ASSERT_EQ(tool({"render", file, "-o", plain.string()}).exit_code, 0);
    ASSERT_EQ(tool({"render", file, "-o", wide.string(), "--bits", "16"}).exit_code, 0);
    // These options are written with an equals sign and the others with a space, so both spellings
    // are exercised.
    ASSERT_EQ(
        tool({"render", file, "-o", resampled.string(), "--rate=48000", "--bits=16"}).exit_code, 0);
    const std::string bytes = wav_data(plain);
    // Reads a little-endian number of `size` bytes, starting from its last byte: 48000 is 0xBB80,
    // stored as 80 BB, and comes out as 0xBB << 8 | 0x80.
    const auto field = [](const std::string& wav, std::size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(wav[at + i]);
        return value;
    };
    // 16 bits at the mixing rate: each byte widened, exactly.
    const std::string widened = read_file(wide);
    ASSERT_EQ(widened.size(), 44 + 2 * bytes.size());
    EXPECT_EQ(field(widened, 34, 2), 16u);
    EXPECT_EQ(field(widened, 24, 4), 22000u);
    EXPECT_EQ(field(widened, 40, 4), 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto sample = static_cast<int16_t>(field(widened, 44 + 2 * i, 2));
        // 8-bit WAV samples are unsigned around 128 and 16-bit ones signed around 0: 128 becomes
        // 0, 0 becomes -32768 and 255 becomes 32512. ASSERT stops at the first wrong sample
        // instead of reporting thousands.
        ASSERT_EQ(sample, (static_cast<uint8_t>(bytes[i]) - 128) * 256) << "at " << i;
    }
    // Through the resampler: 48000 frames a second for as long, and the sound still there.
    const std::string high = read_file(resampled);
    ASSERT_GT(high.size(), 44u);
    EXPECT_EQ(field(high, 24, 4), 48000u);
    EXPECT_EQ(field(high, 34, 2), 16u);
    // An 8-bit stereo frame is 2 bytes, a 16-bit one 4. The 27280 bytes are 13640 frames, and
    // 13640 * 48000 / 22000 gives 29760 frames, with one frame of rounding allowed.
    const uint64_t frames_in = bytes.size() / 2;
    EXPECT_NEAR(field(high, 40, 4) / 4.0, frames_in * 48000.0 / 22000, 1.0);
    EXPECT_EQ(high.size() - 44, field(high, 40, 4));
    int peak = 0;
    for (std::size_t at = 44; at + 1 < high.size(); at += 2) {
        // The int16_t widens to int before std::abs, so even -32768 has a positive result.
        peak = std::max(peak, std::abs(static_cast<int16_t>(field(high, at, 2))));
    }
    EXPECT_GT(peak, 1000) << "the song is audible";
}

// The output's name chooses the file: each name, what it gives, or the usage mistake it is.
TEST_F(FrostwickMod, TheOutputsNameChoosesItsFormat) {
    const std::string file = module_path(two_row_song().bytes());
    const uint32_t mixed_bytes = (1u + 30) * 880;
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exit_code;
        const char* starts;  // the file's first bytes, or the error line's words
        std::size_t at = 0;  // where `starts` is found in the file
    } cases[] = {
        {"out.wav", {}, 0, "RIFF"},
        {"OUT.WAV", {"--bits", "16"}, 0, "RIFF"},
        {"out.flac", {}, 0, "fLaC"},
        {"out.ogg", {"--rate", "22000"}, 0, "OggS"},
        {"out.opus", {}, 0, "OpusHead", 28},
        {"out.mp3", {}, 0, "ID3"},
        {"frames.pcm", {"--raw"}, 0, ""},
        {"out.mp4", {}, 2, "-o out.mp4: no sound format by that name"},
        {"out", {}, 2, "no sound format by that name"},
        {"out.mp3", {"--rate", "22000"}, 2, ".mp3 holds no 22000 Hz sound"},
        {"out.opus", {"--rate", "22000"}, 2, ".opus holds no 22000 Hz sound"},
        {"out.flac", {"--bits", "8"}, 2, "--bits is for .wav and --raw outputs"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path out = output_folder_.path() / c.name;
        std::vector<std::string> arguments = {"render", file, "-o", c.name};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.errors;
        if (c.exit_code != 0) {
            EXPECT_NE(run.errors.find(c.starts), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
            continue;
        }
        const std::string bytes = read_file(out);
        EXPECT_EQ(bytes.substr(c.at, std::strlen(c.starts)), c.starts) << c.name;
        std::filesystem::remove(out);
    }
    // Bare frames are the mixer's bytes and nothing else; a WAV's are the same after its header.
    ASSERT_EQ(tool({"render", file, "-o", "frames.pcm", "--raw"}).exit_code, 0);
    ASSERT_EQ(tool({"render", file, "-o", "out.wav"}).exit_code, 0);
    const std::string raw = read_file(output_folder_.path() / "frames.pcm");
    EXPECT_EQ(raw.size(), mixed_bytes);
    EXPECT_TRUE(raw == wav_data(output_folder_.path() / "out.wav"));
    // Standard output stays WAV whatever else is asked, and bare frames when --raw says so.
    EXPECT_EQ(tool({"render", file, "-o", "-"}).out.substr(0, 4), "RIFF");
    EXPECT_TRUE(tool({"render", file, "-o", "-", "--raw"}).out == raw);

    // Without ffmpeg, an encoded format is one line naming what is missing, and nothing is left.
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", output_folder_.path().c_str(), 1);
    const ToolRun missing = tool({"render", file, "-o", "song.flac"});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.errors.find("song.flac: writing .flac needs the ffmpeg program"),
              std::string::npos)
        << missing.errors;
    EXPECT_EQ(std::count(missing.errors.begin(), missing.errors.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(output_folder_.path() / "song.flac"));
}

// --seconds S is at most S seconds to the frame, at either rate.
TEST_F(FrostwickMod, SecondsBoundTheSoundToTheFrame) {
    ModuleBuilder endless;
    endless.sample(1, {.data = ramp_bytes(100), .loop_length = 100})
        .cell(0, 0, 0, {.period = 428, .sample = 1});
    const std::string file = module_path(endless.bytes(), "LONG.MOD");
    const struct {
        std::vector<std::string> options;
        std::size_t bytes;
    } cases[] = {
        {{"--seconds", "1.001"}, 22022u * 2},
        {{"--seconds", "0.5"}, 11000u * 2},
        {{"--seconds", "1.001", "--bits", "16"}, 22022u * 4},
        {{"--seconds", "1.001", "--rate", "48000", "--bits", "16"}, 48048u * 4},
        {{"--seconds", "0.02", "--rate", "48000"}, 960u * 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"render", file, "-o", "out.pcm", "--raw"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = tool(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(read_file(output_folder_.path() / "out.pcm").size(), c.bytes) << c.options[1];
    }
}

// Through a device the song ends where its sound does: its last row's ticks played, and the two
// halves the device still held when the player mixed the last of them played out, nothing of
// the next pass after them. Only the last row sounds, for its three ticks, and the next pass
// silences it at once, so the sound is the render's tail, a row long. The same row plays out
// live. A tick's half lasts 880 of the card's bytes of 22 us, or 440 of the timer's
// interrupts of 54 counts.
TEST_F(FrostwickMod, ThroughADeviceTheLastRowPlaysOutToTheEnd) {
    ModuleBuilder last_row_sounds;
    std::string square = constant_bytes(16, 100) + constant_bytes(16, -100);
    last_row_sounds.sample(1, {.data = square, .loop_length = 16})
        .cell(0, 0, 0, {.effect = 0x0C, .param = 0})
        .cell(0, 0, 1, {.effect = 0x0F, .param = 3})
        .cell(0, 3, 0, {.period = 428, .sample = 1})
        .cell(0, 3, 1, {.effect = 0x0D, .param = 0});
    const std::string file = module_path(last_row_sounds.bytes(), "LASTROW.MOD");
    // One side's 16-bit levels of 48000 Hz stereo frames.
    const auto left_levels = [](const std::string& bytes, std::size_t from) {
        std::vector<int> levels;
        for (std::size_t at = from; at + 3 < bytes.size(); at += 4) {
            levels.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                  static_cast<uint8_t>(bytes[at + 1]) << 8));
        }
        return levels;
    };
    // The last stretch that sounds, with no more than a crossing of the square's quiet in it
    // (the speaker's thump as it is switched on comes long before): its first frame and one
    // past its last.
    const auto sounding = [](const std::vector<int>& levels) {
        const auto loud = [&levels](std::size_t i) { return std::abs(levels[i]) >= 2000; };
        std::size_t end = levels.size();
        while (end > 0 && !loud(end - 1)) --end;
        std::size_t first = end;
        for (std::size_t i = end; i > 0 && first - i < 64; --i) {
            if (loud(i - 1)) first = i - 1;
        }
        return std::pair<std::size_t, std::size_t>{first, end};
    };
    const struct {
        const char* device;
        double tick_frames;
    } devices[] = {{"card", 880 * 22e-6 * 48000}, {"speaker", 440 * 54.0 / 1193182 * 48000}};
    for (const auto& d : devices) {
        const std::filesystem::path wav = output_folder_.path() / "through.wav";
        const ToolRun render = tool({"render", file, "-o", wav.string(), "--through", d.device});
        ASSERT_EQ(render.exit_code, 0) << render.errors;
        const std::vector<int> levels = left_levels(read_file(wav), 44);
        const auto [first, end] = sounding(levels);
        ASSERT_LT(first, end) << d.device << ": the last row is heard";
        EXPECT_NEAR(static_cast<double>(end - first), 3 * d.tick_frames, 4) << d.device;
        EXPECT_LE(levels.size() - end, 4u) << d.device << ": the render ends with the row";

        const std::filesystem::path heard = output_folder_.path() / "heard.raw";
        std::filesystem::remove(heard);
        setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        const ToolRun play = tool({"play", file, "--through", d.device});
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        ASSERT_EQ(play.exit_code, 0) << play.errors;
        const auto [played_first, played_end] = sounding(left_levels(read_file(heard), 0));
        ASSERT_LT(played_first, played_end) << d.device << ": the last row is heard live";
        EXPECT_NEAR(static_cast<double>(played_end - played_first), 3 * d.tick_frames, 4)
            << d.device;
    }
}

// Every kind of module file a four-channel player is handed by mistake says what it is.
TEST_F(FrostwickMod, OtherModuleKindsAreNamedInTheirRefusal) {
    const auto padded = [](std::string head) {
        head.resize(2000, '\0');
        return head;
    };
    std::string s3m = padded("tune");
    s3m.replace(44, 4, "SCRM");
    std::string six69 = padded("if");
    six69[0x6E] = 8;  // samples
    six69[0x6F] = 1;  // patterns
    const struct {
        std::string bytes;
        const char* kind;
    } cases[] = {
        {padded("Extended Module: four channels"), "an XM module"},
        {s3m, "an S3M module"},
        {padded("IMPM"), "an IT module"},
        {padded("MTM\x10"), "an MTM module"},
        {six69, "a 669 module"},
        {padded("MMD1"), "a MED module"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool({"info", module_path(c.bytes, "OTHER.MOD")});
        EXPECT_EQ(run.exit_code, 1) << c.kind;
        EXPECT_NE(run.errors.find(std::string(c.kind) +
                                  ": this player reads four-channel ProTracker modules only\n"),
                  std::string::npos)
            << run.errors;
    }
}

// Files alone are played, as with any player; options may come first.
TEST_F(FrostwickMod, FilesAlonePlay) {
    const std::string file = module_path(two_row_song().bytes());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const ToolRun alone = tool({file, "--seconds", "0.1"});
    const ToolRun options_first = tool({"--seconds", "0.1", file, file});
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(alone.exit_code, 0) << alone.errors;
    EXPECT_EQ(options_first.exit_code, 0) << options_first.errors;
    // A bare word that names no file is still a mistyped command.
    const ToolRun typo = tool({"rendr", file});
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_NE(typo.errors.find("unknown command 'rendr'"), std::string::npos) << typo.errors;
}

TEST_F(FrostwickMod, WritesStandardOutputAndNeverOverTheModule) {
    const std::string file = module_path(two_row_song().bytes());
    const std::filesystem::path wav = output_folder_.path() / "out.wav";
    ASSERT_EQ(tool({"render", file, "-o", wav.string()}).exit_code, 0);
    const ToolRun piped = tool({"render", file, "-o", "-"});
    ASSERT_EQ(piped.exit_code, 0) << piped.errors;
    // The whole output is compared, header included, so the size fields must match those of the
    // file too.
    EXPECT_TRUE(piped.out == read_file(wav)) << "a seekable standard output gets its sizes";

    // The module itself, by its own name, a link or another spelling, is never written over.
    std::filesystem::create_symlink(file, output_folder_.path() / "alias.wav");
    // The three paths are different strings for one file, so comparing names alone would not be
    // enough to recognise the module.
    for (const std::string& output : {file, (output_folder_.path() / "alias.wav").string(),
                                      (folder_.path() / "." / "TUNE.MOD").string()}) {
        const ToolRun run = tool({"render", file, "-o", output});
        // Code 2 is also what usage errors give; outputs that cannot be written give code 1.
        EXPECT_EQ(run.exit_code, 2) << output;
        EXPECT_NE(run.errors.find("is the module itself"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(read_file(file), two_row_song().bytes());

    // Outputs that cannot be written: one line, code 1, nothing left behind.
    for (const std::string& output :
         {std::string("/dev/full"), (output_folder_.path() / "no" / "x.wav").string(),
          output_folder_.path().string()}) {
        const ToolRun run = tool({"render", file, "-o", output});
        EXPECT_EQ(run.exit_code, 1) << output;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find("cannot be written"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(test_support::read_file(wav).size(), 44 + (1u + 30) * 880) << "untouched";
    // The iterator also returns names that start with a dot, so a hidden partial file would show
    // up here. Its order is unspecified, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(output_folder_.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alias.wav", "out.wav"}));
    // The device must still be a device: a tool that deleted or replaced its output path after a
    // failure would have changed it.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(FrostwickMod, TextToAFullDeviceIsAFailure) {
    const std::string file = module_path(two_row_song().bytes());
    for (const std::string& arguments : std::vector<std::string>{
             "--help", "info '" + file + "'", "trace '" + file + "'", "--version"}) {
        // A shell is needed here for the redirection to the device. The quotes keep the paths
        // whole if they contain spaces.
        const std::string command =
            std::string("'") + TOOL + "' " + arguments + " >/dev/full 2>/dev/null";
        // std::system returns a wait status, not an exit code, so it has to be unpacked with the
        // same macros as after waitpid.
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << arguments;
    }
}

TEST_F(FrostwickMod, TraceSaysWhenItStopsAtItsLimit) {
    const ToolRun bounded = tool({"trace", module_path(two_row_song().bytes()), "--ticks", "12"});
    EXPECT_EQ(bounded.exit_code, 0);
    EXPECT_NE(bounded.errors.find("stopped at the limit of 12 ticks before the song ended"),
              std::string::npos)
        << bounded.errors;
    // A trace that reaches the end of the song writes nothing at all to the error output.
    const ToolRun whole = tool({"trace", module_path(two_row_song().bytes())});
    EXPECT_EQ(whole.errors, "");
}

TEST_F(FrostwickMod, UsageErrorsGetOneLineAndCodeTwo) {
    const std::string file = module_path(two_row_song().bytes());
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"sing", file}, "unknown command 'sing'"},
        {{"render", file}, "render needs -o"},
        {{"render", "-o", "x.wav"}, "render needs a module file"},
        {{"render", file, file, "-o", "x.wav"}, "render takes one module file"},
        {{"info", file, "--loops", "2"}, "info has no option --loops"},
        {{"render", file, "-o", "x.wav", "--loops", "0"},
         "--loops: expected a whole number of passes from 1 to 1000, got '0'"},
        {{"render", file, "-o", "x.wav", "--loops", "-1"}, "--loops: expected"},
        {{"render", file, "-o", "x.wav", "--loops", "99999999999"}, "--loops: expected"},
        {{"render", file, "-o", "x.wav", "--seconds", "nan"},
         "--seconds: expected a number of seconds from 0.02 to 86400, got 'nan'"},
        {{"render", file, "-o", "x.wav", "--seconds", "inf"}, "--seconds: expected"},
        {{"render", file, "-o", "x.wav", "--seconds", "-5"}, "--seconds: expected"},
        {{"render", file, "-o", "x.wav", "--seconds", "1e400"}, "--seconds: expected"},
        {{"render", file, "-o", "x.wav", "--seconds", "86401"}, "--seconds: expected"},
        {{"render", file, "-o", "x.wav", "--seconds", "0x10"}, "--seconds: expected"},
        {{"render", file, "-o", "x.wav", "--rate", "44100"}, "--rate: expected 22000"},
        {{"render", file, "-o", "x.wav", "--rate", "22000.0"},
         "--rate: expected 22000 (the mixing rate) or 48000 (the resampler's), got '22000.0'"},
        {{"render", file, "-o", "x.wav", "--rate", "48000x"}, "or 48000 (the resampler's)"},
        {{"render", file, "-o", "x.wav", "--bits", "24"}, "--bits: expected 8 or 16"},
        {{"render", file, "-o", "x.wav", "--rate", "48000", "--bits", "16", "--seconds", "86400"},
         "--seconds: at most 22369"},
        {{"trace", file, "--ticks", "0"},
         "--ticks: expected a whole number of ticks from 1 to 100000000"},
        {{"play", file, "--seconds"}, "--seconds needs a value"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.says;
        EXPECT_EQ(run.errors.rfind("frostwick-mod: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(output_folder_.path() / "x.wav"));
}

TEST_F(FrostwickMod, HelpFitsEightyColumnsAndVersionAnswers) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      {"render", "--help"},
                                                      {"play", "-h"},
                                                      {"trace", "--help"},
                                                      {"info", "--help"}}) {
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("Usage: frostwick-mod"), std::string::npos);
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    const ToolRun render_help = tool({"render", "--help"});
    EXPECT_NE(render_help.out.find("(a whole number, 1 to 1000; default 1)"), std::string::npos);
    const ToolRun version = tool({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("frostwick-mod ", 0), 0u) << version.out;
}

// Live play through SDL's own drivers: the file-writing one records what the device was
// given, the silent one plays nothing; a driver that is not there is one line and code 1.
TEST_F(FrostwickMod, PlaysThroughSdlAudioDrivers) {
    const std::string file = module_path(two_row_song().bytes());
    const std::filesystem::path heard = output_folder_.path() / "heard.raw";
    setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const ToolRun disk = tool({"play", file, "--seconds", "0.5"});
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const ToolRun silent = tool({"play", file, file, "--seconds", "0.2"});
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const ToolRun missing = tool({"play", file});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    EXPECT_EQ(disk.exit_code, 0) << disk.errors;
    // Half a second of 48000 Hz 16-bit stereo, give or take the device's buffers of silence
    // at either end.
    const auto size = std::filesystem::exists(heard) ? std::filesystem::file_size(heard) : 0;
    EXPECT_GE(size, 24000u * 4 - 16384);
    EXPECT_LE(size, 2 * 24000u * 4);
    const std::string raw = read_file(heard);
    int peak = 0;
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
        peak =
            std::max(peak, std::abs(static_cast<int16_t>(static_cast<uint8_t>(raw[at]) |
                                                         static_cast<uint8_t>(raw[at + 1]) << 8)));
    }
    EXPECT_GT(peak, 1000) << "the device was given the song";

    EXPECT_EQ(silent.exit_code, 0) << silent.errors;

    // Through the virtual PC's card and speaker, the device is given the song too.
    for (const char* device : {"card", "speaker"}) {
        std::filesystem::remove(heard);
        setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        const ToolRun through = tool({"play", file, "--seconds", "0.5", "--through", device});
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        EXPECT_EQ(through.exit_code, 0) << through.errors;
        const std::string sound = read_file(heard);
        int loudest = 0;
        for (std::size_t at = 0; at + 1 < sound.size(); at += 2) {
            loudest = std::max(
                loudest, std::abs(static_cast<int16_t>(static_cast<uint8_t>(sound[at]) |
                                                       static_cast<uint8_t>(sound[at + 1]) << 8)));
        }
        EXPECT_GT(loudest, 1000) << device;
        EXPECT_GE(sound.size(), 24000u * 4 - 16384) << device;
    }

    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.errors.rfind("frostwick-mod: no sound device", 0), 0u) << missing.errors;
    EXPECT_EQ(std::count(missing.errors.begin(), missing.errors.end(), '\n'), 1) << missing.errors;
}

// Ctrl+C during a long render or while playing ends the tool at once and cleanly: code 130,
// and no output file, finished or hidden, left behind. Both end so on SIGTERM and on SIGHUP
// (the terminal closed) too, with 128 + the signal.
TEST_F(FrostwickMod, AnInterruptEndsCleanlyLeavingNothing) {
    ModuleBuilder endless;
    endless.sample(1, {.data = ramp_bytes(100), .loop_length = 100})
        .cell(0, 0, 0, {.period = 428, .sample = 1});
    const std::string file = module_path(endless.bytes(), "LONG.MOD");
    const std::string wav = (output_folder_.path() / "long.wav").string();
    // Through the resampler, so that the render is still going when the signal comes.
    const std::vector<std::string> render = {TOOL,     "render",    file,     "-o", wav,
                                             "--rate", "48000",     "--bits", "16", "--loops",
                                             "1000",   "--seconds", "20000"};
    const std::vector<std::string> play = {TOOL,   "play",      file,   "--loops",
                                           "1000", "--seconds", "86400"};
    const struct {
        std::vector<std::string> command;
        int signal;
    } cases[] = {
        {render, SIGINT}, {render, SIGTERM}, {render, SIGHUP}, {play, SIGINT}, {play, SIGHUP},
    };
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto& [command, signal] : cases) {
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, TOOL, nullptr, nullptr, argv.data(), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, signal);
        const auto sent = std::chrono::steady_clock::now();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2)) << command[1];
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal)
            << command[1] << " " << signal << " " << status;
    }
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(std::filesystem::is_empty(output_folder_.path())) << "something was left";
}

}  // namespace
}  // namespace player_test
