#include "host/shared/picture/picture_renderer.hpp"

#include <array>

#include "host/shared/picture/text_font.hpp"

namespace host {
namespace {

// The font as one 9-bit mask per glyph row (bit 8 the leftmost dot), read once from the font,
// so that a frame costs a table look-up per row instead of a call per dot.
using GlyphRows = std::array<std::array<uint16_t, CELL_HEIGHT>, 256>;

const GlyphRows& glyph_rows() {
    static const GlyphRows rows = [] {
        GlyphRows table{};
        for (unsigned character = 0; character < 256; ++character) {
            for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
                uint16_t mask = 0;
                for (unsigned x = 0; x < CELL_WIDTH; ++x) {
                    if (text_font_pixel(static_cast<uint8_t>(character), x, y)) {
                        mask |= static_cast<uint16_t>(1u << (CELL_WIDTH - 1 - x));
                    }
                }
                table[character][y] = mask;
            }
        }
        return table;
    }();
    return rows;
}

void put(uint8_t* pixel, machine::Rgb colour) {
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
    pixel[3] = 0xFF;
}

void render_graphics(const machine::Frame& picture, RgbaImage& image) {
    uint8_t* pixel = image.bytes.data();
    for (size_t index = 0; index < size_t{GRAPHICS_WIDTH} * GRAPHICS_HEIGHT; ++index, pixel += 4) {
        put(pixel, picture.palette[picture.pixels()[index]]);
    }
}

// One cell as a VGA draws it: attribute bits 0-3 are the foreground; bits 4-6 the background,
// with bit 7 either a fourth background bit or the blink bit. A blinking character shows only
// its background in the blink's dark phase. The cursor, in its lit phase, fills the scan lines
// from its start line to its end line in the foreground colour; a start below the end shows no
// cursor, as on a VGA.
void render_cell(const machine::Frame& picture, const GlyphRows& glyphs, unsigned column,
                 unsigned row, RgbaImage& image) {
    const uint8_t* cell = picture.cells() + (size_t{row} * TEXT_COLUMNS + column) * 2;
    const uint8_t character = cell[0];
    const uint8_t attribute = cell[1];
    const machine::Rgb foreground = picture.palette[attribute & 0x0F];
    const uint8_t background_bits = picture.bright_backgrounds ? 0x0F : 0x07;
    const machine::Rgb background = picture.palette[(attribute >> 4) & background_bits];
    const bool blinking = !picture.bright_backgrounds && (attribute & 0x80) != 0;
    const bool glyph_shown = !blinking || picture.blink_visible;
    const bool cursor_here =
        picture.cursor_visible && picture.cursor_column == column && picture.cursor_row == row;

    constexpr uint16_t WHOLE_ROW = (1u << CELL_WIDTH) - 1;
    for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
        const bool cursor_line =
            cursor_here && y >= picture.cursor_start_line && y <= picture.cursor_end_line;
        const uint16_t lit = cursor_line ? WHOLE_ROW : glyph_shown ? glyphs[character][y] : 0;
        uint8_t* pixel =
            &image.bytes[((size_t{row} * CELL_HEIGHT + y) * image.width + column * CELL_WIDTH) * 4];
        for (unsigned x = 0; x < CELL_WIDTH; ++x, pixel += 4) {
            put(pixel, (lit >> (CELL_WIDTH - 1 - x)) & 1 ? foreground : background);
        }
    }
}

}  // namespace

PictureSize native_size(machine::VideoMode mode) {
    if (mode == machine::VideoMode::graphics) return {GRAPHICS_WIDTH, GRAPHICS_HEIGHT};
    return {TEXT_COLUMNS * CELL_WIDTH, TEXT_ROWS * CELL_HEIGHT};
}

void render_picture(const machine::Frame& picture, RgbaImage& image) {
    const PictureSize size = native_size(picture.mode);
    image.width = size.width;
    image.height = size.height;
    image.bytes.resize(size_t{size.width} * size.height * 4);
    if (picture.mode == machine::VideoMode::graphics) {
        render_graphics(picture, image);
        return;
    }
    const GlyphRows& glyphs = glyph_rows();
    for (unsigned row = 0; row < TEXT_ROWS; ++row) {
        for (unsigned column = 0; column < TEXT_COLUMNS; ++column) {
            render_cell(picture, glyphs, column, row, image);
        }
    }
}

}  // namespace host
