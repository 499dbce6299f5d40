// The frostwick program end to end, headless: options in, files and exit codes out.
#include <gtest/gtest.h>

#include "host/shared/picture/text_font.hpp"
#include "tests/host/frostwick_process.hpp"
#include "tests/support/program_machine.hpp"

namespace host_test {
namespace {

constexpr unsigned COLUMNS = 80;
constexpr machine::Rgb BLUE{0x00, 0x00, 0xAA};
constexpr machine::Rgb RED{0xAA, 0x00, 0x00};
constexpr machine::Rgb BRIGHT_WHITE{0xFF, 0xFF, 0xFF};

// Character and attribute of a cell of a text dump, by 1-based column and row.
uint8_t character_at(const std::vector<uint8_t>& dump, unsigned column, unsigned row) {
    return dump[((row - 1) * COLUMNS + (column - 1)) * 2];
}
uint8_t attribute_at(const std::vector<uint8_t>& dump, unsigned column, unsigned row) {
    return dump[((row - 1) * COLUMNS + (column - 1)) * 2 + 1];
}

// The colours found in one 9 x 16 cell of a text-mode screenshot (1-based column and row).
std::vector<machine::Rgb> cell_colours(const host::RgbaImage& image, unsigned column,
                                       unsigned row) {
    std::vector<machine::Rgb> colours;
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 9; ++x) {
            const machine::Rgb dot = image.at((column - 1) * 9 + x, (row - 1) * 16 + y);
            if (std::find(colours.begin(), colours.end(), dot) == colours.end()) {
                colours.push_back(dot);
            }
        }
    }
    return colours;
}

TEST(HeadlessRun, IntroIsOnTheDumpAndTheScreenshotWhileItWaitsForItsKey) {
    test_support::TemporaryFolder folder;
    const Outcome outcome = run_frostwick({"--headless", "--screenshot", "2=intro.png",
                                           "--dump-screen", "2=intro.bin", "--max-seconds", "3"},
                                          folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    // The only word on stderr is the note that the bound was reached, on one line.
    EXPECT_EQ(outcome.errors, "frostwick: stopped at the time bound of 3.00 s of virtual time\n");

    const std::vector<uint8_t> dump = read_bytes(folder.path() / "intro.bin");
    ASSERT_EQ(dump.size(), 4000u);
    const std::string title = " Frostwick ";
    for (unsigned index = 0; index < title.size(); ++index) {
        EXPECT_EQ(character_at(dump, 24 + index, 6), static_cast<uint8_t>(title[index]));
        EXPECT_EQ(attribute_at(dump, 24 + index, 6), 0x1F) << "bright white on blue";
    }
    // The shade background around it: light shade, bright white on red.
    for (const auto& [column, row] : {std::pair{1u, 1u}, {23u, 6u}, {35u, 6u}, {80u, 25u}}) {
        EXPECT_EQ(character_at(dump, column, row), 0xB0) << column << "," << row;
        EXPECT_EQ(attribute_at(dump, column, row), 0x4F) << column << "," << row;
    }

    const auto screenshot = read_png(folder.path() / "intro.png");
    ASSERT_TRUE(screenshot);
    ASSERT_EQ(screenshot->width, 720u);
    ASSERT_EQ(screenshot->height, 400u);
    // The title's leading blank is all blue; shade cells (away from the cursor's corner) show
    // the shade character's dots in bright white on red.
    EXPECT_EQ(cell_colours(*screenshot, 24, 6), std::vector<machine::Rgb>{BLUE});
    for (const auto& [column, row] : {std::pair{2u, 1u}, {23u, 6u}, {80u, 25u}}) {
        for (unsigned y = 0; y < 16; ++y) {
            for (unsigned x = 0; x < 9; ++x) {
                const machine::Rgb expected =
                    host::text_font_pixel(0xB0, x, y) ? BRIGHT_WHITE : RED;
                ASSERT_EQ(screenshot->at((column - 1) * 9 + x, (row - 1) * 16 + y), expected)
                    << "cell " << column << "," << row << " dot " << x << "," << y;
            }
        }
    }
}

TEST(HeadlessRun, TwoRunsWithTheSameOptionsWriteTheSameFiles) {
    test_support::TemporaryFolder first;
    test_support::TemporaryFolder second;
    const std::vector<std::string> arguments{
        "--headless",    "--keys",        "1:enter",      "--clock",       "12:34:56.78",
        "--screenshot",  "0.5=intro.png", "--screenshot", "6=scene.png",   "--dump-screen",
        "0.5=intro.bin", "--dump-screen", "6=scene.bin",  "--max-seconds", "6.5"};
    const Outcome one = run_frostwick(arguments, first.path());
    const Outcome two = run_frostwick(arguments, second.path());
    ASSERT_EQ(one.exit_code, 0) << one.errors;
    ASSERT_EQ(two.exit_code, 0) << two.errors;
    for (const char* name : {"intro.png", "scene.png", "intro.bin", "scene.bin"}) {
        const std::vector<uint8_t> bytes = read_bytes(first.path() / name);
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes, read_bytes(second.path() / name)) << name;
    }
}

TEST(HeadlessRun, FailuresAreOneLineEachWithExitCodes) {
    test_support::TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        const char* message_part;
    };
    const Case cases[] = {
        {{"--headless", "--screenshot", "1=/dev/full", "--max-seconds", "2"},
         1,
         "cannot write the screenshot '/dev/full': No space left on device"},
        {{"--headless", "--dump-screen", "1=/dev/full", "--max-seconds", "2"},
         1,
         "cannot write the screen dump '/dev/full': No space left on device"},
        // Known at the start: refused before the run.
        {{"--headless", "--screenshot", "9=late.png", "--max-seconds", "2"},
         2,
         "the moment 9.00 s of 'late.png' is past the run's end at --max-seconds 2.00 s"},
        {{"--headless", "--keys", "1:nope"}, 2, "--keys: 'nope' is not a key name"},
        {{"--headless", "--clock", "25:00:00"}, 2, "--clock: '25:00:00'"},
    };
    for (const Case& test : cases) {
        const Outcome outcome = run_frostwick(test.arguments, folder.path());
        const std::string context = test.arguments[1] + " " + test.arguments[2];
        EXPECT_EQ(outcome.exit_code, test.exit_code) << context << ": " << outcome.errors;
        // The failure is one line of its own (the bound's note may come before it).
        const size_t at = outcome.errors.find(test.message_part);
        ASSERT_NE(at, std::string::npos) << context << ": " << outcome.errors;
        const size_t line_start = outcome.errors.rfind('\n', at);
        const size_t line_end = outcome.errors.find('\n', at);
        EXPECT_EQ(outcome.errors.compare(line_start == std::string::npos ? 0 : line_start + 1, 11,
                                         "frostwick: "),
                  0)
            << outcome.errors;
        EXPECT_EQ(line_end, outcome.errors.size() - 1) << "nothing after it: " << outcome.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "late.png"));
}

TEST(HeadlessRun, WithoutADisplayTheWindowSaysToRunHeadless) {
    test_support::TemporaryFolder folder;
    const Outcome outcome =
        run_frostwick({}, folder.path(), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.errors,
              "frostwick: no display available; run with --headless (see --help)\n");
}

TEST(HeadlessRun, EmptyKeyScriptKeepsTheIntroWaitingUntilTheBound) {
    test_support::TemporaryFolder folder;
    const Outcome outcome = run_frostwick(
        {"--headless", "--keys", "", "--dump-screen", "20=late.bin", "--max-seconds", "20"},
        folder.path());
    ASSERT_EQ(outcome.exit_code, 0) << outcome.errors;
    // The dump at the bound itself is still written, and shows the intro: no Enter came.
    const std::vector<uint8_t> dump = read_bytes(folder.path() / "late.bin");
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(character_at(dump, 25, 6), 'F');
}

}  // namespace
}  // namespace host_test
