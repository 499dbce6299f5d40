/*
 * Draws lines, boxes, cells and blocks into text memory and compares the whole segment with a map
 * of the cells expected there. The segment is first filled with a sentinel, so stray stores show
 * up as well as missing ones. Positions are 1-based columns and rows of an 80-column page with two
 * bytes to a cell. Some drawings go to a second segment at a nonzero base, to show that the target
 * passed in is the one used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_machine.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

constexpr uint16_t SCREEN = TEXT_SCREEN_SEGMENT;
constexpr uint16_t BUFFER_SEGMENT = 0x7000;  // another buffer of the same layout
// A drawing that stored the word 0xA5A5 would go unnoticed, so test cells must use other values.
constexpr uint8_t SENTINEL = 0xA5;

using Position = std::pair<int, int>;  // 1-based column, row
using Cells = std::map<Position, uint16_t>;

// Fills a whole segment with its sentinel, so that every store of a drawing shows.
void fill_segment(uint16_t segment) {
    for (uint32_t offset = 0; offset < 0x10000; ++offset) {
        platform::poke8(platform::FarPtr(segment, static_cast<uint16_t>(offset)), SENTINEL);
    }
}

// The sum is cut to 16 bits, so a position before the buffer wraps to the end of the segment.
// Column 80, row 25 at base 0 is 24 * 160 + 79 * 2 = 3998.
platform::FarPtr address(uint16_t segment, uint16_t base, int column, int row) {
    return platform::FarPtr(segment,
                            static_cast<uint16_t>(base + (row - 1) * 160 + (column - 1) * 2));
}

uint16_t cell(int column, int row) {
    return platform::peek16(address(SCREEN, 0, column, row));
}

// Every cell of an 80-column buffer at segment:base that differs from the sentinel, by its
// position (on or off the 80 x 25 grid); what a drawing stored, and nothing else.
Cells stored_cells(uint16_t segment, uint16_t base = 0) {
    Cells cells;
    constexpr uint16_t untouched = SENTINEL << 8 | SENTINEL;
    // 0x8000 words cover the whole segment once, starting at base and wrapping. A store just
    // before base is therefore still reported, as index 0x7FFF: column 48 of row 410.
    for (uint32_t index = 0; index < 0x8000; ++index) {
        const auto offset = static_cast<uint16_t>(base + 2 * index);
        const uint16_t value = platform::peek16(platform::FarPtr(segment, offset));
        if (value != untouched) {
            cells[{static_cast<int>(index % 80) + 1, static_cast<int>(index / 80) + 1}] = value;
        }
    }
    return cells;
}

// The machine is a member, so it exists before SetUp fills its memory, and each test begins with
// the text code's initial state.
struct TextDrawingTest : ::testing::Test {
    test_support::ProgramMachine pc;
    void SetUp() override { fill_segment(SCREEN); }
};

// --- lines and quadrilaterals ----------------------------------------------------------------

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<Position> cells;
};

TEST_F(TextDrawingTest, LinesStoreExactlyTheirCellsBothEndsIncluded) {
    // The minor coordinate moves by whole steps, rounded down from the starting end. Over 10
    // columns and 2 rows, the row changes after 5 columns and again after 10, which leaves the
    // last row a single cell. Direction therefore matters: column 10 is on row 2 when drawn from
    // the left, but on row 3 when drawn from the right.
    const std::vector<LineCase> cases = {
        {"shallow",
         1,
         1,
         11,
         3,
         {{1, 1},
          {2, 1},
          {3, 1},
          {4, 1},
          {5, 1},
          {6, 2},
          {7, 2},
          {8, 2},
          {9, 2},
          {10, 2},
          {11, 3}}},
        {"steep", 3, 1, 4, 5, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 5}}},
        {"right to left, bottom to top",
         11,
         3,
         1,
         1,
         {{11, 3},
          {10, 3},
          {9, 3},
          {8, 3},
          {7, 3},
          {6, 2},
          {5, 2},
          {4, 2},
          {3, 2},
          {2, 2},
          {1, 1}}},
        {"diagonal", 5, 5, 8, 8, {{5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        {"one point", 7, 7, 7, 7, {{7, 7}}},
    };
    for (const LineCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Cells of the previous line would otherwise be counted as this one's.
        fill_segment(SCREEN);
        text_draw_line(static_cast<uint16_t>(test.x1), static_cast<uint16_t>(test.y1),
                       static_cast<uint16_t>(test.x2), static_cast<uint16_t>(test.y2), 0x4E2A,
                       SCREEN, 0);
        Cells expected;
        for (const Position& position : test.cells) expected[position] = 0x4E2A;
        EXPECT_EQ(stored_cells(SCREEN), expected);
    }
}

TEST_F(TextDrawingTest, LineDrawsIntoTheBufferItIsGiven) {
    fill_segment(BUFFER_SEGMENT);
    // At base 0x0100, column 2 of row 1 is offset 0x0102. A line that ignored the base would show
    // up far off the expected cells.
    text_draw_line(2, 1, 4, 1, 0x1F41, BUFFER_SEGMENT, 0x0100);
    EXPECT_EQ(stored_cells(SCREEN), Cells{});
    const Cells expected = {{{2, 1}, 0x1F41}, {{3, 1}, 0x1F41}, {{4, 1}, 0x1F41}};
    EXPECT_EQ(stored_cells(BUFFER_SEGMENT, 0x0100), expected);
}

TEST_F(TextDrawingTest, QuadrilateralOutlinesItsFourSides) {
    // The corners go in as top left, top right, bottom left, bottom right, not round the outline.
    // Joining them in the order given would draw a diagonal from (20, 5) to (10, 10).
    text_draw_quad(10, 5, 20, 5, 10, 10, 20, 10, 0x0223);
    Cells expected;
    for (int column = 10; column <= 20; ++column) {
        expected[{column, 5}] = 0x0223;
        expected[{column, 10}] = 0x0223;
    }
    for (int row = 5; row <= 10; ++row) {
        expected[{10, row}] = 0x0223;
        expected[{20, row}] = 0x0223;
    }
    EXPECT_EQ(stored_cells(SCREEN), expected);
}

// --- boxes ------------------------------------------------------------------------------------

struct BoxCharacterSet {
    uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BoxCharacterSet SINGLE{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxCharacterSet DOUBLE{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr BoxCharacterSet ASTERISKS{'*', '*', '*', '*', '*', '*'};

Cells box_outline(int left, int top, int right, int bottom, BoxCharacterSet set,
                  uint8_t attribute) {
    const auto with = [attribute](uint8_t character) {
        return static_cast<uint16_t>(attribute << 8 | character);
    };
    Cells cells;
    // The loops leave out the corners, which are set afterwards. For a box two columns wide or two
    // rows high the matching loop does not run, so the 2 by 2 box is just four corners.
    for (int column = left + 1; column < right; ++column) {
        cells[{column, top}] = with(set.horizontal);
        cells[{column, bottom}] = with(set.horizontal);
    }
    for (int row = top + 1; row < bottom; ++row) {
        cells[{left, row}] = with(set.vertical);
        cells[{right, row}] = with(set.vertical);
    }
    cells[{left, top}] = with(set.top_left);
    cells[{right, top}] = with(set.top_right);
    cells[{left, bottom}] = with(set.bottom_left);
    cells[{right, bottom}] = with(set.bottom_right);
    return cells;
}

struct BoxCase {
    const char* name;
    // Negative styles are written as 16-bit words: 0xFFFD is -3 and 0xFF9C is -100. 0x2A is the
    // code of the asterisk itself, used for all six parts of the outline.
    uint16_t style;
    uint8_t attribute;
    int left, top, right, bottom;
    BoxCharacterSet expected;
};

TEST_F(TextDrawingTest, BoxStylesDrawTheirOutlinesAndLeaveTheInside) {
    // Run in order: a negative style other than -1 and -2 reuses the box before it.
    const std::vector<BoxCase> cases = {
        {"double lines framing the whole screen", BOX_DOUBLE_LINE, 0x1F, 1, 1, 80, 25, DOUBLE},
        {"style -3 after double lines keeps them", 0xFFFD, 0x2E, 5, 3, 20, 10, DOUBLE},
        {"single lines", BOX_SINGLE_LINE, 0x07, 30, 2, 31, 3, SINGLE},
        {"style 2Ah draws asterisks", 0x002A, 0x4F, 40, 12, 60, 20, ASTERISKS},
        {"style -100 after asterisks keeps them", 0xFF9C, 0x70, 2, 20, 9, 24, ASTERISKS},
    };
    for (const BoxCase& test : cases) {
        SCOPED_TRACE(test.name);
        // This clears the screen but not the remembered box characters, which the cases with
        // negative styles depend on.
        fill_segment(SCREEN);
        text_draw_box(static_cast<uint16_t>(test.left), static_cast<uint16_t>(test.top),
                      static_cast<uint16_t>(test.right), static_cast<uint16_t>(test.bottom),
                      test.style, test.attribute, SCREEN, 0);
        EXPECT_EQ(stored_cells(SCREEN), box_outline(test.left, test.top, test.right, test.bottom,
                                                    test.expected, test.attribute));
    }
}

TEST_F(TextDrawingTest, BoxCharactersStartAsZeroInAttributeOne) {
    // No box has been drawn on this machine yet, so style -3 picks up the initial characters,
    // which are zero. The cells become 0x0100, which still differs from the sentinel.
    text_draw_box(1, 1, 3, 3, 0xFFFD, 0x01, SCREEN, 0);
    EXPECT_EQ(stored_cells(SCREEN), box_outline(1, 1, 3, 3, BoxCharacterSet{}, 0x01));
}

TEST_F(TextDrawingTest, BoxDrawsIntoTheBufferItIsGiven) {
    fill_segment(BUFFER_SEGMENT);
    text_draw_box(2, 2, 5, 4, BOX_SINGLE_LINE, 0x17, BUFFER_SEGMENT, 0x0200);
    EXPECT_EQ(stored_cells(SCREEN), Cells{});
    EXPECT_EQ(stored_cells(BUFFER_SEGMENT, 0x0200), box_outline(2, 2, 5, 4, SINGLE, 0x17));
}

TEST_F(TextDrawingTest, BoxesTooSmallForAnOutlineDrawNothingButSetTheCharacters) {
    const std::vector<std::vector<int>> too_small = {
        {5, 5, 5, 9},  // one column
        {5, 5, 9, 5},  // one row
        {9, 5, 5, 9},  // right before left
        {5, 9, 9, 5},  // bottom above top
    };
    // There is no refill between the boxes: a cell stored by one of them would stay and fail the
    // check.
    for (const std::vector<int>& box : too_small) {
        text_draw_box(static_cast<uint16_t>(box[0]), static_cast<uint16_t>(box[1]),
                      static_cast<uint16_t>(box[2]), static_cast<uint16_t>(box[3]), BOX_DOUBLE_LINE,
                      0x1F, SCREEN, 0);
        EXPECT_EQ(stored_cells(SCREEN), Cells{});
    }
    // Two by two is the smallest box: its four corners.
    text_draw_box(5, 5, 6, 6, 0xFFFD, 0x1F, SCREEN, 0);
    // Style -3 repeats the last characters, and double lines were requested only by the boxes that
    // drew nothing. So the characters must be chosen before the size is rejected.
    EXPECT_EQ(stored_cells(SCREEN), box_outline(5, 5, 6, 6, DOUBLE, 0x1F));
}

// --- cells and blocks -------------------------------------------------------------------------

TEST_F(TextDrawingTest, CellAndBlockFillStoreTheirCells) {
    text_put_cell(80, 25, 0x1F21);
    // The last two numbers before the fill are a width and a height: from (3, 2), 4 by 2 covers
    // columns 3 to 6 of rows 2 and 3.
    text_fill_block(3, 2, 4, 2, 0x2E2B);
    Cells expected = {{{80, 25}, 0x1F21}};
    for (int row = 2; row <= 3; ++row) {
        for (int column = 3; column <= 6; ++column) expected[{column, row}] = 0x2E2B;
    }
    EXPECT_EQ(stored_cells(SCREEN), expected);

    fill_segment(SCREEN);
    // A width or height of 0 must store nothing; a counter that is decremented before its test
    // would run 65536 times.
    text_fill_block(3, 2, 0, 5, 0x2E2B);
    text_fill_block(3, 2, 5, 0, 0x2E2B);
    EXPECT_EQ(stored_cells(SCREEN), Cells{});
}

TEST_F(TextDrawingTest, PositionsOffTheScreenWrapInsideTheSegment) {
    text_put_cell(0, 0, 0x1234);  // one row and one cell before B800h:0
    // Row 0 is 160 bytes back and column 0 two more: -162 is 0xFF5E in 16 bits.
    EXPECT_EQ(platform::peek16(platform::FarPtr(SCREEN, 0xFF5E)), 0x1234);
    // B7FFh:000Fh is linear B7FFFh, the byte right before B800h:0, where an address that borrowed
    // from the segment would land.
    EXPECT_EQ(platform::peek8(platform::FarPtr(0xB7FF, 0x000F)), 0x00);  // below the segment
}

TEST_F(TextDrawingTest, BlockAttributeRecoloursWrittenTextOnly) {
    text_set_cursor(2, 3);
    const platform::FarPtr text(BUFFER_SEGMENT, 0);
    const std::string markup = "~Y~&bHello";
    // The loop runs one past the text to store the NUL that ends it.
    for (size_t i = 0; i <= markup.size(); ++i) {
        platform::poke8(text + static_cast<uint16_t>(i),
                        i < markup.size() ? static_cast<uint8_t>(markup[i]) : 0);
    }
    text_write_markup(text, 100);
    // Hello occupies columns 2 to 6, so three cells from column 3 recolour "ell" and leave the H
    // and the o as neighbours to check.
    text_set_block_attribute(3, 3, 3, 1, 0x4A);
    EXPECT_EQ(cell(2, 3), 0x1E00 | 'H');
    EXPECT_EQ(cell(3, 3), 0x4A00 | 'e');
    EXPECT_EQ(cell(5, 3), 0x4A00 | 'l');
    EXPECT_EQ(cell(6, 3), 0x1E00 | 'o');
    // Five cells are the five letters; recolouring must not add a cell beyond them.
    EXPECT_EQ(stored_cells(SCREEN).size(), 5u);
}

TEST_F(TextDrawingTest, CaptureThenPutDuplicatesTheRectangle) {
    for (int row = 4; row <= 6; ++row) {
        for (int column = 10; column <= 14; ++column) {
            // Row and column are packed into the cell's value, so a cell copied from the wrong
            // place can be recognised.
            text_put_cell(static_cast<uint16_t>(column), static_cast<uint16_t>(row),
                          static_cast<uint16_t>(row << 8 | column));
        }
    }
    const platform::FarPtr block(BUFFER_SEGMENT, 0x0040);
    text_capture_block(block, 10, 4, 5, 3);
    // The captured block begins with its width and height as words, which is how text_put_block
    // can do without a size.
    EXPECT_EQ(platform::peek16(block), 5);
    EXPECT_EQ(platform::peek16(block + 2), 3);
    EXPECT_EQ(platform::peek16(block + 4), 4 << 8 | 10);  // the first cell follows the header

    // Taken after the capture and before the put, so the comparison also proves that the source
    // rectangle stays as it was.
    const Cells before = stored_cells(SCREEN);
    text_put_block(block, 60, 20);
    Cells expected = before;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            expected[{60 + column, 20 + row}] = before.at({10 + column, 4 + row});
        }
    }
    EXPECT_EQ(stored_cells(SCREEN), expected);
}

}  // namespace
