/*
 * Feeds marked-up text to the writer and checks the cells, the cursor and the attribute it leaves.
 * The texts are placed in a scratch segment and end in a NUL; a limit on source bytes goes with
 * each write. The writer's cursor, window, colour and line-end mode persist from one write to the
 * next, so tests set what they depend on. The text segment beyond the page holds a sentinel that
 * exposes stores outside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_machine.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

constexpr uint16_t SCRATCH_SEGMENT = 0x7000;  // where the tests put their texts
constexpr uint16_t BLANK = 0x0720;            // what the screen holds before each test
constexpr uint16_t PAGE_BYTES = 2 * TEXT_COLUMNS * TEXT_ROWS;
constexpr uint8_t SENTINEL = 0xA5;  // fills the text segment outside the page

struct TextWriterTest : ::testing::Test {
    test_support::ProgramMachine pc;

    // An even offset holds a cell's character and the odd one after it the attribute, which
    // together read as BLANK. Tests also call this between cases; it resets the screen but not the
    // writer's cursor, window or attribute.
    void SetUp() override {
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            platform::poke8(platform::FarPtr(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(offset)),
                            offset < PAGE_BYTES ? (offset % 2 == 0 ? 0x20 : 0x07) : SENTINEL);
        }
    }

    // Each call writes at offset 0 of the same segment, so a pointer from an earlier call then
    // refers to the new text.
    static platform::FarPtr text(std::string_view bytes) {
        const platform::FarPtr at(SCRATCH_SEGMENT, 0);
        for (size_t i = 0; i < bytes.size(); ++i) {
            platform::poke8(at + static_cast<uint16_t>(i), static_cast<uint8_t>(bytes[i]));
        }
        platform::poke8(at + static_cast<uint16_t>(bytes.size()), 0);
        return at;
    }

    static void write(std::string_view bytes, uint16_t limit = 4000) {
        text_write_markup(text(bytes), limit);
    }

    static uint16_t cell(int column, int row) {
        return platform::peek16(platform::FarPtr(
            TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(2 * ((row - 1) * 80 + (column - 1)))));
    }

    // The characters of `count` cells of a row.
    static std::string characters(int column, int row, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) result += static_cast<char>(cell(column + i, row) & 0xFF);
        return result;
    }

    static int cells_changed_on_page() {
        int changed = 0;
        for (int row = 1; row <= 25; ++row) {
            // Comparing whole words counts a space as changed too when its attribute differs from
            // 07h.
            for (int column = 1; column <= 80; ++column) changed += cell(column, row) != BLANK;
        }
        return changed;
    }

    static bool segment_outside_page_untouched() {
        for (uint32_t offset = PAGE_BYTES; offset < 0x10000; ++offset) {
            if (platform::peek8(platform::FarPtr(TEXT_SCREEN_SEGMENT,
                                                 static_cast<uint16_t>(offset))) != SENTINEL) {
                return false;
            }
        }
        return true;
    }

    static void expect_cursor(int column, int row) {
        EXPECT_EQ(text_writer_state().cursor_column, column);
        EXPECT_EQ(text_writer_state().cursor_row, row);
    }
};

TEST_F(TextWriterTest, StartsAtItsInitialState) {
    // Read before any text call, since those calls change this state.
    const TextWriterState& state = text_writer_state();
    EXPECT_EQ(state.screen_width, 80);
    EXPECT_EQ(state.screen_height, 25);
    EXPECT_EQ(state.screen_segment, 0xB800);
    EXPECT_EQ(state.screen_base, 0);
    EXPECT_EQ(state.attribute, 0x1F);
    EXPECT_EQ(state.cursor_column, 1);
    EXPECT_EQ(state.cursor_row, 1);
    EXPECT_EQ(state.window_left, 1);
    EXPECT_EQ(state.window_right, 80);
    EXPECT_EQ(state.window_top, 1);
    EXPECT_EQ(state.window_bottom, 25);
    EXPECT_EQ(state.line_end_mode, 0x30);
}

// Each case writes from (1, 1) in attribute 17h (grey on blue) on a blank screen.
struct MarkupCase {
    const char* name;
    std::string text;
    // Counts source bytes, not cells: with a limit of 3, "~Wabc" spends two on the colour code and
    // writes just the a.
    uint16_t limit;
    std::string written;        // the characters on row 1 from column 1
    uint8_t written_attribute;  // of every written cell
    int cursor_column;
    uint8_t final_attribute;
};

TEST_F(TextWriterTest, MarkupCodesAndTheLimit) {
    const std::vector<MarkupCase> cases = {
        {"colour codes set both halves", "~W~&bAB", 4000, "AB", 0x1F, 3, 0x1F},
        {"bright background sets bit 7", "~R~&Lx", 4000, "x", 0x8C, 2, 0x8C},
        {"background code keeps foreground", "~&rx", 4000, "x", 0x47, 2, 0x47},
        {"two tildes write one", "a~~b", 4000, "a~b", 0x17, 4, 0x17},
        {"two tildes count two", "a~~b", 3, "a~", 0x17, 3, 0x17},
        {"tilde before a non-letter", "~xy", 4000, "xy", 0x17, 3, 0x17},
        {"tilde ampersand tilde", "~&~z", 4000, "~z", 0x17, 3, 0x17},
        {"tilde before CR writes it", "~\rz", 4000, "\rz", 0x17, 3, 0x17},
        {"tilde then NUL ends", "ab~", 4000, "ab", 0x17, 3, 0x17},
        {"tilde ampersand then NUL ends", "ab~&", 4000, "ab", 0x17, 3, 0x17},
        {"LF is skipped and not counted", "A\nB", 2, "AB", 0x17, 3, 0x17},
        {"limit inside the text", "~Wabc", 3, "a", 0x1F, 2, 0x1F},
        {"limit 0 changes nothing", "~Wabc", 0, "", 0x17, 1, 0x17},
        {"control codes are characters", "\x01\xB0\xC9", 4000, "\x01\xB0\xC9", 0x17, 4, 0x17},
    };
    for (const MarkupCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The cursor and attribute have to be set again as well, because the previous case leaves
        // its own behind.
        SetUp();
        text_set_cursor(1, 1);
        text_set_attribute(0x17);
        write(test.text, test.limit);
        const int count = static_cast<int>(test.written.size());
        EXPECT_EQ(characters(1, 1, count), test.written);
        for (int column = 1; column <= count; ++column) {
            EXPECT_EQ(cell(column, 1) >> 8, test.written_attribute) << "column " << column;
        }
        // Together with the row check above, an equal total shows that no other cell of the page
        // changed.
        EXPECT_EQ(cells_changed_on_page(), count);
        expect_cursor(test.cursor_column, 1);
        EXPECT_EQ(text_writer_state().attribute, test.final_attribute);
    }
}

TEST_F(TextWriterTest, ColourLettersNameTheSixteenColours) {
    // A letter's index is its colour number, with the capitals 8 higher than the small letters: r
    // is 4 and R is 12.
    const std::string letters = "lbgcrmywLBGCRMYW";
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(letters.substr(colour, 1));
        text_set_cursor(1, 1);
        // Starting from 0 makes both halves of the attribute depend on the codes. For W the cell
        // is 0xF000 | 0x0F00 | 'x', or 0xFF78.
        text_set_attribute(0x00);
        const char letter = letters[colour];
        write(std::string{'~', letter, '~', '&', letter, 'x'});
        EXPECT_EQ(cell(1, 1), (colour << 12 | colour << 8) | 'x');
    }
}

TEST_F(TextWriterTest, CodeCutByTheLimitStillTakesEffect) {
    text_set_attribute(0x17);
    write("~&rq", 2);  // "~&r" is read whole, then the write ends
    EXPECT_EQ(text_writer_state().attribute, 0x47);
    EXPECT_EQ(cells_changed_on_page(), 0);
    expect_cursor(1, 1);
}

TEST_F(TextWriterTest, SuccessiveWritesContinueAtTheCursorInTheColourLeft) {
    write("~Rab");
    write("cd");
    EXPECT_EQ(characters(1, 1, 4), "abcd");
    // The foreground comes from ~R in the first write; the blue background is still that of the
    // initial 1Fh.
    EXPECT_EQ(cell(3, 1), 0x1C00 | 'c');
    expect_cursor(5, 1);
}

TEST_F(TextWriterTest, FullLineWrapsAtOnceSoAFollowingCrSkipsARow) {
    write(std::string(80, 'x') + "\rY");
    EXPECT_EQ(characters(1, 1, 80), std::string(80, 'x'));
    // The 80th character already moved the cursor to row 2, so the CR leaves that row blank and
    // goes on to row 3.
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(cell(column, 2), BLANK);
    EXPECT_EQ(cell(1, 3), 0x1F00 | 'Y');
    expect_cursor(2, 3);
}

TEST_F(TextWriterTest, WrapsAtTheWindowsRightEdgeToItsLeftColumn) {
    // The edges are given as left, right, top, bottom. The window is 11 columns wide, so A to K
    // fill it and L to O go to row 2. The spaces in the strings compared below are the columns
    // just outside the text.
    text_set_window(10, 20, 1, 25);
    text_set_cursor(10, 1);
    write("ABCDEFGHIJKLMNO");
    EXPECT_EQ(characters(9, 1, 13), " ABCDEFGHIJK ");
    EXPECT_EQ(characters(9, 2, 6), " LMNO ");
    EXPECT_EQ(cells_changed_on_page(), 15);
    expect_cursor(14, 2);
}

TEST_F(TextWriterTest, LineEndOnTheBottomRowEndsTheWriteBelowIt) {
    text_set_cursor(5, 25);
    // The CR moves the cursor to row 26, where B has no cell. The page does not scroll to make
    // room.
    write("A\rB");
    EXPECT_EQ(cell(5, 25), 0x1F00 | 'A');
    EXPECT_EQ(cells_changed_on_page(), 1);
    expect_cursor(1, 26);
    EXPECT_TRUE(segment_outside_page_untouched());
}

TEST_F(TextWriterTest, ClipModeDropsTheRestOfTheSourceLine) {
    // With mode 0 the text past the right edge is skipped up to the next CR. Here f, g and the LF
    // are dropped, and the CR then starts row 2.
    text_writer_state().line_end_mode = 0x00;
    text_set_window(1, 5, 1, 25);
    write("abcdefg\n\rxy\r123456");
    EXPECT_EQ(characters(1, 1, 6), "abcde ");
    EXPECT_EQ(characters(1, 2, 3), "xy ");
    EXPECT_EQ(characters(1, 3, 6), "12345 ");
    expect_cursor(5, 3);  // the NUL met while skipping ends the write where it stood

    // Dropped bytes count, LF included: the limit runs out before the CR.
    SetUp();
    text_set_cursor(1, 1);
    // a to g are seven bytes and the LF is the eighth. While writing normally an LF is not
    // counted, so this limit depends on the clipping.
    write("abcdefg\n\rxy", 8);
    EXPECT_EQ(cells_changed_on_page(), 5);
    expect_cursor(5, 1);
}

// Wherever the cursor and the window were left, the writer stores only inside the page: it
// stops before the first character whose cell lies off it.
struct OffPageCase {
    const char* name;
    // Rows above the page are given as negative numbers and reach the writer as words: -3 becomes
    // 0xFFFD.
    int column, row;
    int window_right, window_bottom;
    std::string text;
    // The wide window starts at column 79 and stops after column 80, which makes 2. The deep one
    // stores A on row 25 and stops at B on row 26, which makes 1.
    int cells_written;
};

TEST_F(TextWriterTest, NeverStoresOutsideThePage) {
    const std::vector<OffPageCase> cases = {
        {"below the bottom, as a write past it leaves it", 1, 26, 80, 25, "AB", 0},
        {"left of the page", 0, 5, 80, 25, "AB", 0},
        {"above the page", 3, -3, 80, 25, "AB\rCD", 0},
        {"right of the page", 81, 5, 80, 25, "AB", 0},
        {"window wider than the page", 79, 25, 100, 25, "ABCD", 2},
        {"window deeper than the page", 1, 25, 80, 40, "A\rB\rC", 1},
        {"row counted past 127", 1, 127, 80, 127, "\r\rB", 0},
    };
    for (const OffPageCase& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        // Both window and cursor are set for each case, since they would otherwise still be where
        // the last write left them.
        text_set_window(1, static_cast<uint16_t>(test.window_right), 1,
                        static_cast<uint16_t>(test.window_bottom));
        text_set_cursor(static_cast<uint16_t>(test.column), static_cast<uint16_t>(test.row));
        write(test.text);
        EXPECT_TRUE(segment_outside_page_untouched());
        EXPECT_EQ(cells_changed_on_page(), test.cells_written);
    }
}

TEST_F(TextWriterTest, TextWithoutAnEndStopsAfterItsWholeSegment) {
    // LFs are skipped without being counted, so with no NUL in the segment neither the end of the
    // text nor the limit can stop the write. Only a bound on the bytes read does, and the test
    // would hang without it.
    for (uint32_t offset = 0; offset < 0x10000; ++offset) {
        platform::poke8(platform::FarPtr(SCRATCH_SEGMENT, static_cast<uint16_t>(offset)), '\n');
    }
    text_write_markup(platform::FarPtr(SCRATCH_SEGMENT, 0), 4000);
    EXPECT_EQ(cells_changed_on_page(), 0);
    expect_cursor(1, 1);
}

TEST_F(TextWriterTest, ClearFillsThePageAndHomesTheCursorOnly) {
    // The window, cursor and attribute are moved off their initial values so that a reset of the
    // window or colour by text_clear would show.
    text_set_window(10, 20, 5, 15);
    text_set_cursor(12, 7);
    text_set_attribute(0x2E);
    // The word is a whole cell, attribute 4Fh and character B0h, and does not come from the
    // current attribute.
    text_clear(0x4FB0);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(cell(column, row), 0x4FB0);
    }
    EXPECT_TRUE(segment_outside_page_untouched());
    expect_cursor(1, 1);
    const TextWriterState& state = text_writer_state();
    EXPECT_EQ(state.attribute, 0x2E);
    EXPECT_EQ(state.window_left, 10);
    EXPECT_EQ(state.window_top, 5);
}

TEST_F(TextWriterTest, BrightBackgroundsSwitchThroughTheVideoBios) {
    text_set_bright_backgrounds(1);
    EXPECT_TRUE(pc->vga().bright_backgrounds());
    text_set_bright_backgrounds(0);
    EXPECT_FALSE(pc->vga().bright_backgrounds());
    // The low byte is 0, so a check of that byte alone would read this as off. The call before it
    // switched the backgrounds off, so the result must come from this one.
    text_set_bright_backgrounds(0x0100);  // any nonzero word
    EXPECT_TRUE(pc->vga().bright_backgrounds());
}

}  // namespace
