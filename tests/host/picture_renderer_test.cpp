#include "host/shared/picture/picture_renderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/shared/picture/text_font.hpp"

namespace host {
namespace {

using machine::Frame;
using machine::Rgb;

// Sixteen colours that differ in every channel, so that a wrong index cannot pass.
Rgb colour(unsigned index) {
    return {static_cast<uint8_t>(index * 16 + 1), static_cast<uint8_t>(250 - index * 13),
            static_cast<uint8_t>(index * 7 + 3)};
}

struct TextScreen {
    Frame picture;

    TextScreen() {
        picture.mode = machine::VideoMode::text;
        for (unsigned index = 0; index < 16; ++index) picture.palette[index] = colour(index);
    }
    void put(unsigned column, unsigned row, uint8_t character, uint8_t attribute) {
        picture.screen[(row * TEXT_COLUMNS + column) * 2] = character;
        picture.screen[(row * TEXT_COLUMNS + column) * 2 + 1] = attribute;
    }
    RgbaImage render() const {
        RgbaImage image;
        render_picture(picture, image);
        return image;
    }
};

// Every dot of one cell: the glyph's dots in `lit`, the others in `unlit`, and rows listed in
// `solid_rows` entirely in `lit` (the cursor).
void expect_cell(const RgbaImage& image, unsigned column, unsigned row, uint8_t character,
                 bool glyph_shown, Rgb lit, Rgb unlit, unsigned first_solid_row = 16,
                 unsigned last_solid_row = 0) {
    for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
        for (unsigned x = 0; x < CELL_WIDTH; ++x) {
            const bool solid = y >= first_solid_row && y <= last_solid_row;
            const bool on = solid || (glyph_shown && text_font_pixel(character, x, y));
            ASSERT_EQ(image.at(column * CELL_WIDTH + x, row * CELL_HEIGHT + y), on ? lit : unlit)
                << "cell " << column << "," << row << " dot " << x << "," << y;
        }
    }
}

TEST(PictureRenderer, TextCellShowsItsGlyphInItsColoursAtItsPlace) {
    TextScreen screen;
    screen.put(3, 2, 'A', 0x1E);     // yellow on blue
    screen.put(79, 24, 0xC4, 0x4F);  // a line-drawing character, which fills the ninth column
    const RgbaImage image = screen.render();
    ASSERT_EQ(image.width, 720u);
    ASSERT_EQ(image.height, 400u);
    expect_cell(image, 3, 2, 'A', true, colour(0x0E), colour(0x01));
    expect_cell(image, 79, 24, 0xC4, true, colour(0x0F), colour(0x04));
    // The neighbours are untouched blank cells of attribute 0.
    expect_cell(image, 2, 2, 0, true, colour(0), colour(0));
    expect_cell(image, 4, 2, 0, true, colour(0), colour(0));
    expect_cell(image, 3, 1, 0, true, colour(0), colour(0));
    for (unsigned y = 0; y < image.height; ++y) {
        for (unsigned x = 0; x < image.width; ++x) {
            ASSERT_EQ(image.bytes[(y * image.width + x) * 4 + 3], 0xFF);
        }
    }
}

TEST(PictureRenderer, AttributeBitSevenBlinksOrBrightensTheBackground) {
    struct Case {
        bool bright_backgrounds;
        bool blink_visible;
        bool glyph_shown;
        unsigned background;
    };
    const Case cases[] = {
        {false, true, true, 0x1},    // blinking, visible phase: the glyph on the dark background
        {false, false, false, 0x1},  // blinking, dark phase: only the background
        {true, true, true, 0x9},     // bright backgrounds: no blink, bit 7 brightens
        {true, false, true, 0x9},
    };
    for (const Case& test : cases) {
        TextScreen screen;
        screen.put(10, 5, 'W', 0x9E);  // attribute bit 7, background 1, foreground E
        screen.put(11, 5, 'W', 0x1E);  // the same without bit 7 never blinks
        screen.picture.bright_backgrounds = test.bright_backgrounds;
        screen.picture.blink_visible = test.blink_visible;
        const RgbaImage image = screen.render();
        SCOPED_TRACE(testing::Message()
                     << "bright " << test.bright_backgrounds << " visible " << test.blink_visible);
        expect_cell(image, 10, 5, 'W', test.glyph_shown, colour(0xE), colour(test.background));
        expect_cell(image, 11, 5, 'W', true, colour(0xE), colour(0x1));
    }
}

TEST(PictureRenderer, CursorFillsItsLinesInTheForegroundWhenLit) {
    struct Case {
        bool visible;
        uint8_t start_line;
        uint8_t end_line;
        unsigned first_solid;
        unsigned last_solid;
    };
    const Case cases[] = {
        {true, 13, 14, 13, 14},  // the BIOS's underline cursor
        {true, 0, 15, 0, 15},    // a full block
        {false, 13, 14, 16, 0},  // dark phase
        {true, 14, 13, 16, 0},   // start below end: no cursor, as on a VGA
    };
    for (const Case& test : cases) {
        TextScreen screen;
        screen.put(40, 12, 'x', 0x07);
        screen.picture.cursor_visible = test.visible;
        screen.picture.cursor_column = 40;
        screen.picture.cursor_row = 12;
        screen.picture.cursor_start_line = test.start_line;
        screen.picture.cursor_end_line = test.end_line;
        const RgbaImage image = screen.render();
        SCOPED_TRACE(testing::Message() << "lines " << int{test.start_line} << "-"
                                        << int{test.end_line} << " visible " << test.visible);
        expect_cell(image, 40, 12, 'x', true, colour(7), colour(0), test.first_solid,
                    test.last_solid);
        expect_cell(image, 41, 12, 0, true, colour(0), colour(0));
    }
}

TEST(PictureRenderer, GraphicsDotsGoThroughThePalette) {
    Frame picture;
    auto& pixels = picture.screen;
    picture.mode = machine::VideoMode::graphics;
    for (unsigned index = 0; index < 256; ++index) {
        picture.palette[index] = {static_cast<uint8_t>(index), static_cast<uint8_t>(255 - index),
                                  static_cast<uint8_t>(index ^ 0x5A)};
    }
    pixels[0] = 0x37;
    pixels[199 * 320 + 319] = 0xFF;
    pixels[100 * 320 + 7] = 0x80;
    RgbaImage image;
    image.width = 5;  // left over from an earlier frame: resized, not trusted
    render_picture(picture, image);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    ASSERT_EQ(image.bytes.size(), 320u * 200 * 4);
    EXPECT_EQ(image.at(0, 0), picture.palette[0x37]);
    EXPECT_EQ(image.at(319, 199), picture.palette[0xFF]);
    EXPECT_EQ(image.at(7, 100), picture.palette[0x80]);
    EXPECT_EQ(image.at(8, 100), picture.palette[0]);
    EXPECT_EQ(image.at(7, 99), picture.palette[0]);
}

}  // namespace
}  // namespace host
