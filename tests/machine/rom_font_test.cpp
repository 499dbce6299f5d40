#include "machine/rom_font.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace machine {
namespace {

constexpr unsigned GLYPH_SIZE = 8;

bool lit(char character, unsigned x, unsigned y) {
    return (ROM_FONT_8X8[uint8_t(character)][y] & (0x80u >> x)) != 0;
}

bool empty(const RomGlyph& glyph) {
    for (const uint8_t row : glyph) {
        if (row != 0) return false;
    }
    return true;
}

TEST(RomFont, EveryCharacterButNulAndSpaceIsDrawnAndPrintablesAreDistinct) {
    EXPECT_TRUE(empty(ROM_FONT_8X8[0x00]));
    EXPECT_TRUE(empty(ROM_FONT_8X8[0x20]));
    std::map<RomGlyph, unsigned> printable;
    for (unsigned character = 1; character < ROM_FONT_8X8.size(); ++character) {
        if (character == 0x20) continue;
        EXPECT_FALSE(empty(ROM_FONT_8X8[character])) << std::hex << character;
        if (character > 0x20 && character < 0x7F) {
            const auto [first, inserted] = printable.emplace(ROM_FONT_8X8[character], character);
            EXPECT_TRUE(inserted) << std::hex << character << " looks like " << first->second;
        }
    }
}

// The headlines are this font scaled up and set eight cells apart with nothing between, so
// letters and digits keep to the same lines and leave the eighth column dark.
TEST(RomFont, LettersAndDigitsShareLinesAndLeaveTheLastColumnDark) {
    struct Group {
        std::string characters;
        unsigned top_row;
        unsigned bottom_row;
    };
    const std::vector<Group> groups{
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 6},
        {"acemnorsuvwxz", 2, 6},
        {"bdfhiklt", 0, 6},
        {"gpqy", 2, 7},
        {"j", 0, 7},
    };
    for (const Group& group : groups) {
        for (const char character : group.characters) {
            unsigned top = GLYPH_SIZE, bottom = 0;
            for (unsigned y = 0; y < GLYPH_SIZE; ++y) {
                EXPECT_FALSE(lit(character, 7, y)) << character << " row " << y;
                if (ROM_FONT_8X8[uint8_t(character)][y] == 0) continue;
                if (top == GLYPH_SIZE) top = y;
                bottom = y;
            }
            EXPECT_EQ(top, group.top_row) << character;
            EXPECT_EQ(bottom, group.bottom_row) << character;
        }
    }
}

// Bold enough to scale: no capital or digit has a lone lit pixel with no lit neighbour to its
// left or right, so every vertical stroke is at least two pixels wide.
TEST(RomFont, CapitalsAndDigitsHaveNoHairlineVerticalStrokes) {
    const std::string bold = "BDEFHKLPRU0123456789";
    for (const char character : bold) {
        for (unsigned y = 0; y < GLYPH_SIZE; ++y) {
            for (unsigned x = 0; x < GLYPH_SIZE; ++x) {
                if (!lit(character, x, y)) continue;
                const bool left = x > 0 && lit(character, x - 1, y);
                const bool right = x + 1 < GLYPH_SIZE && lit(character, x + 1, y);
                EXPECT_TRUE(left || right) << character << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace machine
