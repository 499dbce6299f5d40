#include "host/shared/picture/text_font.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace host {
namespace {

constexpr unsigned CELL_WIDTH = 9;
constexpr unsigned CELL_HEIGHT = 16;

bool lit(uint8_t character, unsigned x, unsigned y) {
    return text_font_pixel(character, x, y);
}

std::set<unsigned> lit_columns_in_row(uint8_t character, unsigned y) {
    std::set<unsigned> columns;
    for (unsigned x = 0; x < CELL_WIDTH; ++x) {
        if (lit(character, x, y)) columns.insert(x);
    }
    return columns;
}

std::set<unsigned> lit_rows_in_column(uint8_t character, unsigned x) {
    std::set<unsigned> rows;
    for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
        if (lit(character, x, y)) rows.insert(y);
    }
    return rows;
}

unsigned lit_count(uint8_t character) {
    unsigned count = 0;
    for (unsigned y = 0; y < CELL_HEIGHT; ++y) count += lit_columns_in_row(character, y).size();
    return count;
}

TEST(TextFont, OnlyTheBlanksAreEmptyAndNoTwoGlyphsAreAlike) {
    const std::set<unsigned> blanks{0x00, 0x20, 0xFF};
    std::set<TextGlyph> seen;
    for (unsigned character = 0; character < 256; ++character) {
        const TextGlyph& glyph = TEXT_FONT_9X16[character];
        if (blanks.count(character) != 0) {
            EXPECT_EQ(lit_count(uint8_t(character)), 0u) << std::hex << character;
            continue;
        }
        EXPECT_GT(lit_count(uint8_t(character)), 0u) << std::hex << character;
        EXPECT_TRUE(seen.insert(glyph).second) << "a second glyph like " << std::hex << character;
    }
}

// Letters and digits keep to the same lines, so that text reads level: the first and last lit
// rows of each, and the eighth column left dark to space them apart.
TEST(TextFont, LettersAndDigitsShareCapitalHeightXHeightAndDescenders) {
    struct Group {
        std::string characters;
        unsigned top_row;
        unsigned bottom_row;
    };
    const std::vector<Group> groups{
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789", 2, 11},
        {"Q", 2, 13},
        {"acemnorsuvwxz", 5, 11},
        {"bdfhikl", 2, 11},
        {"gpqy", 5, 14},
        {"j", 2, 14},
    };
    for (const Group& group : groups) {
        for (const char character : group.characters) {
            const uint8_t code = uint8_t(character);
            unsigned top = CELL_HEIGHT, bottom = 0;
            for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
                if (lit_columns_in_row(code, y).empty()) continue;
                if (top == CELL_HEIGHT) top = y;
                bottom = y;
            }
            EXPECT_EQ(top, group.top_row) << character;
            EXPECT_EQ(bottom, group.bottom_row) << character;
            EXPECT_TRUE(lit_rows_in_column(code, 7).empty()) << character;
        }
    }
}

// The ninth column repeats the eighth for C0h-DFh, so lines and blocks run on into the next
// cell; every other character leaves it dark.
TEST(TextFont, NinthColumnRepeatsTheEighthOnlyForC0ToDF) {
    for (unsigned character = 0; character < 256; ++character) {
        const bool repeats = character >= 0xC0 && character <= 0xDF;
        for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
            const bool expected = repeats && lit(uint8_t(character), 7, y);
            EXPECT_EQ(lit(uint8_t(character), 8, y), expected)
                << std::hex << character << " row " << std::dec << y;
        }
    }
    EXPECT_FALSE(lit(0xDB, 9, 0)) << "outside the cell";
    EXPECT_FALSE(lit(0xDB, 0, 16)) << "outside the cell";
}

enum class Line { none, single, double_ };

// Where a line crosses a cell edge: single lines are two pixels thick on the centre columns
// 3-4 or rows 7-8; double lines are two such strokes, one each side of the centre.
std::set<unsigned> vertical_line_columns(Line line) {
    switch (line) {
        case Line::none:
            return {};
        case Line::single:
            return {3, 4};
        case Line::double_:
            return {1, 2, 5, 6};
    }
    return {};
}
std::set<unsigned> horizontal_line_rows(Line line) {
    switch (line) {
        case Line::none:
            return {};
        case Line::single:
            return {7, 8};
        case Line::double_:
            return {5, 6, 9, 10};
    }
    return {};
}

TEST(TextFont, LineDrawingCharactersMeetTheirNeighboursAtEveryEdge) {
    constexpr Line _ = Line::none, s = Line::single, d = Line::double_;
    struct Connections {
        uint8_t character;
        Line up, down, left, right;
    };
    // From the characters' names: which edges each one's lines reach, and how many lines.
    const std::vector<Connections> table{
        {0xB3, s, s, _, _}, {0xB4, s, s, s, _}, {0xB5, s, s, d, _}, {0xB6, d, d, s, _},
        {0xB7, _, d, s, _}, {0xB8, _, s, d, _}, {0xB9, d, d, d, _}, {0xBA, d, d, _, _},
        {0xBB, _, d, d, _}, {0xBC, d, _, d, _}, {0xBD, d, _, s, _}, {0xBE, s, _, d, _},
        {0xBF, _, s, s, _}, {0xC0, s, _, _, s}, {0xC1, s, _, s, s}, {0xC2, _, s, s, s},
        {0xC3, s, s, _, s}, {0xC4, _, _, s, s}, {0xC5, s, s, s, s}, {0xC6, s, s, _, d},
        {0xC7, d, d, _, s}, {0xC8, d, _, _, d}, {0xC9, _, d, _, d}, {0xCA, d, _, d, d},
        {0xCB, _, d, d, d}, {0xCC, d, d, _, d}, {0xCD, _, _, d, d}, {0xCE, d, d, d, d},
        {0xCF, s, _, d, d}, {0xD0, d, _, s, s}, {0xD1, _, s, d, d}, {0xD2, _, d, s, s},
        {0xD3, d, _, _, s}, {0xD4, s, _, _, d}, {0xD5, _, s, _, d}, {0xD6, _, d, _, s},
        {0xD7, d, d, s, s}, {0xD8, s, s, d, d}, {0xD9, s, _, s, _}, {0xDA, _, s, _, s},
    };
    ASSERT_EQ(table.size(), 0xDAu - 0xB3u + 1);
    for (const Connections& entry : table) {
        const uint8_t c = entry.character;
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c) << "h");
        EXPECT_EQ(lit_columns_in_row(c, 0), vertical_line_columns(entry.up));
        EXPECT_EQ(lit_columns_in_row(c, CELL_HEIGHT - 1), vertical_line_columns(entry.down));
        EXPECT_EQ(lit_rows_in_column(c, 0), horizontal_line_rows(entry.left));
        EXPECT_EQ(lit_rows_in_column(c, CELL_WIDTH - 1), horizontal_line_rows(entry.right));
        // A straight line runs unbroken through the cell.
        if (entry.up != Line::none && entry.down != Line::none && entry.left == Line::none &&
            entry.right == Line::none) {
            for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
                EXPECT_EQ(lit_columns_in_row(c, y), vertical_line_columns(entry.up)) << y;
            }
        }
        if (entry.left != Line::none && entry.right != Line::none && entry.up == Line::none &&
            entry.down == Line::none) {
            for (unsigned x = 0; x < CELL_WIDTH; ++x) {
                EXPECT_EQ(lit_rows_in_column(c, x), horizontal_line_rows(entry.left)) << x;
            }
        }
    }
}

TEST(TextFont, BlocksFillTheirPartOfTheWholeNineColumnCell) {
    struct Block {
        uint8_t character;
        unsigned left, right, top, bottom;  // the lit rectangle, inclusive
    };
    const std::vector<Block> blocks{
        {0xDB, 0, 8, 0, 15}, {0xDC, 0, 8, 8, 15}, {0xDD, 0, 3, 0, 15},
        {0xDE, 4, 8, 0, 15}, {0xDF, 0, 8, 0, 7},
    };
    for (const Block& block : blocks) {
        for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
            for (unsigned x = 0; x < CELL_WIDTH; ++x) {
                const bool inside =
                    x >= block.left && x <= block.right && y >= block.top && y <= block.bottom;
                EXPECT_EQ(lit(block.character, x, y), inside)
                    << std::hex << unsigned(block.character) << std::dec << " at " << x << "," << y;
            }
        }
    }
}

// The intro fills the whole screen with the light shade, so it must tile without seams: in a
// 2 x 2 block of cells the dots are spread alike across cell edges and inside cells.
TEST(TextFont, LightShadeTilesEvenlyAcrossCellEdges) {
    constexpr unsigned WIDTH = 2 * CELL_WIDTH, HEIGHT = 2 * CELL_HEIGHT;
    const auto dot = [](unsigned x, unsigned y) {
        return lit(0xB0, x % CELL_WIDTH, y % CELL_HEIGHT);
    };
    const auto count = [&](unsigned left, unsigned top, unsigned width, unsigned height) {
        unsigned dots = 0;
        for (unsigned y = top; y < top + height; ++y) {
            for (unsigned x = left; x < left + width; ++x) dots += dot(x, y);
        }
        return dots;
    };
    const unsigned per_cell = count(0, 0, CELL_WIDTH, CELL_HEIGHT);
    EXPECT_GE(per_cell, CELL_WIDTH * CELL_HEIGHT / 5);
    EXPECT_LE(per_cell, CELL_WIDTH * CELL_HEIGHT * 3 / 10);

    for (unsigned top = 0; top + 4 <= HEIGHT; ++top) {
        for (unsigned left = 0; left + CELL_WIDTH <= WIDTH; ++left) {
            // Any nine columns by four rows hold the same number of dots, wherever they start.
            EXPECT_EQ(count(left, top, CELL_WIDTH, 4), per_cell / 4) << left << "," << top;
        }
        for (unsigned left = 0; left + 4 <= WIDTH; ++left) {
            // No clumps and no holes: every 4 x 4 patch holds two to four dots.
            const unsigned dots = count(left, top, 4, 4);
            EXPECT_GE(dots, 2u) << left << "," << top;
            EXPECT_LE(dots, 4u) << left << "," << top;
        }
    }
    // No two dots touch, not even diagonally, and not across a cell edge.
    for (unsigned y = 0; y < HEIGHT; ++y) {
        for (unsigned x = 0; x < WIDTH; ++x) {
            if (!dot(x, y)) continue;
            EXPECT_FALSE(dot(x + 1, y) || dot(x, y + 1) || dot(x + 1, y + 1) ||
                         dot(x + WIDTH - 1, y + 1))
                << x << "," << y;
        }
    }
}

TEST(TextFont, ShadesDarkenInOrder) {
    const unsigned cell = CELL_WIDTH * CELL_HEIGHT;
    const unsigned light = lit_count(0xB0), medium = lit_count(0xB1), dark = lit_count(0xB2);
    EXPECT_LT(light, medium);
    EXPECT_LT(medium, dark);
    EXPECT_LT(dark, lit_count(0xDB));
    EXPECT_GE(medium * 10, cell * 4);
    EXPECT_LE(medium * 10, cell * 6);
    EXPECT_GE(dark * 10, cell * 6);
}

}  // namespace
}  // namespace host
