/*
 * Checks the text screen that the intro shows while it waits for a key. Before each test the
 * fixture runs the demo for 100 ms of virtual time, copies all 2000 cells and the text writer's
 * state, and ends the run, so the tests work on copies and need no live machine. A cell holds the
 * character in its low byte and the attribute in its high byte; the helpers count columns and rows
 * from 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "system/platform.hpp"
#include "tests/demo/demo_run.hpp"
#include "text/text_state.hpp"

namespace {

constexpr uint16_t SHADE = 0x4FB0;  // light shade, bright white on red
constexpr uint8_t ON_RED = 0x4F;

using Screen = std::array<uint16_t, 80 * 25>;

// Column 24 of row 6 is cell 5 * 80 + 23 = 423. Nothing checks the range: column 81 would be the
// first cell of the next row.
uint16_t& at(Screen& screen, int column, int row) {
    return screen[(row - 1) * 80 + (column - 1)];
}

// Both ends are included and the attributes are dropped; a `to` below `from` gives an empty
// string.
std::string characters(const Screen& screen, int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(screen[(row - 1) * 80 + (column - 1)] & 0xFF);
    }
    return text;
}

void put(Screen& screen, int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast to uint8_t keeps a character such as 0xB0 from being sign-extended over the
        // attribute where char is signed. An "F" under 0x1F becomes 0x1F46.
        at(screen, column + static_cast<int>(i), row) =
            static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
    }
}

struct IntroTest : ::testing::Test {
    Screen shown{};
    TextWriterState writer{};

    // The screen as the intro leaves it while it waits for its key.
    void SetUp() override {
        demo_test::DemoRun run;
        run.at(demo_test::milliseconds(100), [&] {
            // A failed ASSERT here leaves only the action, not SetUp. The exit request is then
            // never reached, the run ends at its bound with TIMED_OUT, and the ASSERT on the exit
            // code stops the test.
            ASSERT_EQ(run.pc().vga().mode(), machine::VideoMode::text);
            for (int index = 0; index < 80 * 25; ++index) {
                shown[index] =
                    platform::peek16(platform::FarPtr(0xB800, static_cast<uint16_t>(2 * index)));
            }
            writer = text_writer_state();
            run.pc().request_exit(0);
        });
        ASSERT_EQ(run.run(demo_test::milliseconds(1000)), 0);
    }
};

TEST_F(IntroTest, ShowsTheTitleAndTheMessageOnTheShadeBackground) {
    Screen expected;
    expected.fill(SHADE);
    put(expected, 24, 6, " Frostwick ", 0x1F);
    put(expected, 1, 10,
        "\xB0\xB0\xB0\xB0 Hi, this is my first graphics and sound demo!  I wrote it all myself, ",
        ON_RED);
    put(expected, 1, 12,
        " This requires VGA.  This updated (1996) version now has support for Sound ", ON_RED);
    put(expected, 1, 13,
        " Blaster Pro as well as the PC speaker and works great under Windows 95    ", ON_RED);
    put(expected, 1, 14,
        " (when you have a sound card).  This will autodetect most settings, but it ", ON_RED);
    put(expected, 1, 15, " assumes stereo and DMA 1.  If it works on a mono SB, please tell me. ",
        ON_RED);
    // Rows 11 and 17 are worded by us; their shape is checked below.
    for (int column = 1; column <= 80; ++column) {
        // Copying the shown cells makes these two rows match themselves in the comparison of the
        // whole screen.
        at(expected, column, 11) = shown[10 * 80 + column - 1];
        at(expected, column, 17) = shown[16 * 80 + column - 1];
    }
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(at(shown, column, row), at(expected, column, row))
                << "column " << column << ", row " << row;
        }
    }
}

TEST_F(IntroTest, LanguageRowIsSeventyFiveCharactersEndingInTwoExclamationMarks) {
    const std::string row = characters(shown, 11, 1, 75);
    EXPECT_EQ(row.substr(0, 32), " including the sound routines.  ");
    // Offset 72 is column 73, so these are the last three of the 75 characters.
    EXPECT_EQ(row.substr(72), "!! ");
    EXPECT_NE(row.find("written entirely in C++"), std::string::npos) << row;
    for (int column = 1; column <= 75; ++column) EXPECT_EQ(at(shown, column, 11) >> 8, ON_RED);
    for (int column = 76; column <= 80; ++column) EXPECT_EQ(at(shown, column, 11), SHADE);
}

TEST_F(IntroTest, ContactRowInvitesAnEmailAndKeepsToItsRow) {
    int end = 80;
    while (end > 0 && at(shown, end, 17) == SHADE) --end;
    const std::string row = characters(shown, 17, 1, end);
    // A row of nothing but background leaves end at 0 and the string empty; stopping here keeps
    // front() and back() from being called on it.
    ASSERT_GT(end, 20);
    EXPECT_LT(end, 80);
    EXPECT_EQ(row.front(), ' ');
    EXPECT_EQ(row.back(), ' ');
    EXPECT_NE(row.find("e-mail"), std::string::npos) << row;
    EXPECT_NE(row.find("@example.org"), std::string::npos) << row;
    for (int column = 1; column <= end; ++column) EXPECT_EQ(at(shown, column, 17) >> 8, ON_RED);
}

TEST_F(IntroTest, LeavesTheWriterBelowTheTextInWhiteOnRed) {
    EXPECT_EQ(writer.cursor_column, 1);
    EXPECT_EQ(writer.cursor_row, 20);
    EXPECT_EQ(writer.attribute, ON_RED);
}

}  // namespace
