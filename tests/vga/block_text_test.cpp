/*
 * Checks draw_block_text by painting the screen segment with one background value, drawing a
 * string, and comparing the pixels that changed with a set worked out by hand. Tests that need
 * known shapes overwrite glyphs in the machine's font memory first, so the glyph, the fill and the
 * draw must come in that order. Later tests cover where a string ends, how far characters advance,
 * and what happens when the text has no terminator.
 */
#include "vga/block_text.hpp"

#include <map>

#include "machine/rom_font.hpp"
#include "tests/vga/vga_fixture.hpp"

namespace vga_test {
namespace {

// Differs from both INK and SHADOW, and is not 0, so points_not(BACKGROUND) reports a pixel
// written in any of those values.
constexpr uint8_t BACKGROUND = 0xEE;
constexpr uint8_t INK = 4;
constexpr uint8_t SHADOW = 1;

class BlockTextTest : public VgaTest {
  protected:
    // Replaces a character of the ROM font, so that a test can choose its pixels.
    void set_glyph(uint8_t character, const std::array<uint8_t, 8>& rows) {
        for (uint16_t row = 0; row < 8; ++row) {
            // A glyph is eight consecutive bytes, one per row from the top, so row r of character
            // c lies at 8 * c + r. The highest bit of a byte is the leftmost column.
            platform::poke8(ROM_FONT + static_cast<uint16_t>(8 * character + row), rows[row]);
        }
    }
    // The cells a character at (x, y) should colour: (column, row) of the glyph to a colour.
    using Cells = std::map<Point, uint8_t>;
    // Works in two passes: the first requires each listed cell to be a solid block of its colour,
    // the second rejects other changed pixels inside the character's box. The box is 8 cells wide
    // but 9 high, because the shadow of row 7 falls on row 8. Pixels outside the box are ignored
    // here, so that a neighbouring character does not fail the check; callers compare the total
    // pixel count as well.
    void expect_cells(int x, int y, int cell_width, int cell_height, const Cells& cells,
                      const char* what) {
        Points expected;
        for (const auto& [cell, colour] : cells) {
            for (int dy = 0; dy < cell_height; ++dy) {
                for (int dx = 0; dx < cell_width; ++dx) {
                    const int px = x + cell.first * cell_width + dx;
                    const int py = y + cell.second * cell_height + dy;
                    expected.emplace(px, py);
                    EXPECT_EQ(screen_at(px, py), colour)
                        << what << ": cell " << cell.first << ", " << cell.second;
                }
            }
        }
        for (const Point& point : points_not(BACKGROUND)) {
            if (point.first >= x && point.first < x + 8 * cell_width && point.second >= y &&
                point.second < y + 9 * cell_height) {
                EXPECT_TRUE(expected.count(point))
                    << what << ": stray pixel " << point.first << ", " << point.second;
            }
        }
    }
};

TEST_F(BlockTextTest, ShadowFillsOnlyEmptyCellsOneRightAndOneDown) {
    // Pixels at the four corners and at (1, 1); (1, 1) also lies in the shadow of (0, 0).
    set_glyph(1, {0x81, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81});
    const Cells with_shadow = {
        {{0, 0}, INK},    {{7, 0}, INK}, {{1, 1}, INK},
        {{0, 7}, INK},    {{7, 7}, INK}, {{2, 2}, SHADOW},  // from (1, 1); column 7 casts none
        {{1, 8}, SHADOW},  // row 7 casts onto row 8, below the glyph
    };
    // Removing the two shadow cells leaves the five ink cells, which is what a shadow colour of 0
    // should give.
    Cells without_shadow = with_shadow;
    without_shadow.erase({2, 2});
    without_shadow.erase({1, 8});

    const platform::FarPtr text = put_bytes("\x01\x01");
    fill_screen_segment(BACKGROUND);
    draw_block_text(10, 20, 2, 3, INK, SHADOW, text);
    expect_cells(10, 20, 2, 3, with_shadow, "first character");
    expect_cells(10 + 16, 20, 2, 3, with_shadow, "second character, 8 cells on");
    // Two characters of 7 cells, each cell 2 x 3 = 6 pixels, make 84. The total catches pixels
    // that fall outside both boxes.
    EXPECT_EQ(points_not(BACKGROUND).size(), 2u * 7 * 6);

    fill_screen_segment(BACKGROUND);
    draw_block_text(10, 20, 2, 3, INK, 0, text);
    expect_cells(10, 20, 2, 3, without_shadow, "no shadow");
    EXPECT_EQ(points_not(BACKGROUND).size(), 2u * 5 * 6);
}

TEST_F(BlockTextTest, OneByOneCellsReproduceTheRomFont) {
    const std::string message = "Merry Christmas!";
    bool font_has_pixels = false;
    for (char character : message) {
        for (uint8_t row : machine::ROM_FONT_8X8[uint8_t(character)]) font_has_pixels |= row != 0;
    }
    // With an empty font the expected set would be empty too, and the comparison would pass
    // without proving anything.
    if (!font_has_pixels) GTEST_SKIP() << "the machine's ROM font has no glyphs drawn yet";
    fill_screen_segment(BACKGROUND);
    draw_block_text(30, 5, 1, 1, INK, 0, put_bytes(message));
    Points lit;
    for (size_t i = 0; i < message.size(); ++i) {
        const machine::RomGlyph& glyph = machine::ROM_FONT_8X8[uint8_t(message[i])];
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                // Bit 0x80 shifted right by the column picks the pixel; character i starts 8 * i
                // pixels to the right of x 30.
                if (glyph[row] & (0x80 >> column)) lit.emplace(30 + 8 * int(i) + column, 5 + row);
            }
        }
    }
    EXPECT_EQ(points_of(INK), lit);
    // Together with the check on INK this shows that no pixel was written in another colour.
    EXPECT_EQ(points_not(BACKGROUND), lit);
}

TEST_F(BlockTextTest, TextEndsAtNulOrAByteOf128OrMore) {
    set_glyph('A', {0xFF, 0, 0, 0, 0, 0, 0, 0});
    set_glyph('B', {0, 0xFF, 0, 0, 0, 0, 0, 0});
    fill_screen_segment(BACKGROUND);
    draw_block_text(0, 0, 1, 1, INK, 0, put_bytes("AB"));
    const Points two_letters = points_not(BACKGROUND);
    ASSERT_EQ(two_letters.size(), 16u);
    // The literals are split because a hex escape takes in all hex digits that follow, and A and B
    // are hex digits.
    for (const char* text : {"AB\x80"
                             "AB",
                             "AB\xFF"
                             "A",
                             "AB\0A"}) {
        fill_screen_segment(BACKGROUND);
        // The explicit length of 5 carries the bytes after an embedded NUL into the buffer;
        // building the string from the pointer alone would stop at that NUL. For the two shorter
        // literals the fifth byte is their own terminator.
        draw_block_text(0, 0, 1, 1, INK, 0, put_bytes(std::string(text, 5)));
        EXPECT_EQ(points_not(BACKGROUND), two_letters);
    }
}

TEST_F(BlockTextTest, CharactersAdvanceEightCellsWhateverTheStart) {
    // One lit pixel in the glyph's top left corner makes each changed point mark where a character
    // starts.
    set_glyph('A', {0x80, 0, 0, 0, 0, 0, 0, 0});
    fill_screen_segment(BACKGROUND);
    draw_block_text(300, 10, 1, 1, INK, 0, put_bytes("AAA"));
    // The third character starts at x 316 and the fourth would be at 324, on the next row.
    EXPECT_EQ(points_not(BACKGROUND), (Points{{300, 10}, {308, 10}, {316, 10}}));
}

TEST_F(BlockTextTest, TextWithNoEndStopsAfterItsSegment) {
    set_glyph('A', {0x80, 0, 0, 0, 0, 0, 0, 0});
    const platform::FarPtr text = scratch(0x10000);
    // Filling the whole 64 KiB leaves no NUL and no byte of 128 or more, so nothing in the text
    // itself can end the loop.
    std::memset(platform::address_of(text), 'A', 0x10000);
    fill_screen_segment(BACKGROUND);
    draw_block_text(0, 0, 1, 1, INK, 0, text);
    // 65536 characters 8 pixels apart step through the 64 KiB segment eight times over.
    EXPECT_EQ(points_of(INK).size(), 8192u);
}

}  // namespace
}  // namespace vga_test
