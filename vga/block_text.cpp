#include "vga/block_text.hpp"

#include "vga/surface.hpp"
#include "vga/vga_state.hpp"

namespace {

constexpr uint16_t GLYPH_COLUMNS = 8;

bool glyph_has_pixel(uint16_t glyph_offset, uint16_t row, uint16_t column) {
    const uint8_t bits = platform::peek8(
        platform::FarPtr(ROM_FONT.segment, static_cast<uint16_t>(glyph_offset + row)));
    return (bits & (0x80u >> column)) != 0;
}

}  // namespace

void draw_block_text(uint16_t x, uint16_t y, uint16_t cell_width, uint16_t cell_height,
                     uint16_t colour, uint16_t shadow_colour, platform::FarPtr text) {
    BlockTextStatics& block = block_text_statics();
    const uint16_t glyph_rows = block.glyph_height;
    block.x = x;
    // A text with no end byte in its whole segment stops once every byte has been read, rather
    // than going round the segment for ever.
    for (uint32_t read = 0; read < 0x10000; ++read) {
        const uint8_t character = platform::peek8(text + static_cast<uint16_t>(read));
        if (character == 0 || character >= 0x80) return;
        block.glyph_offset = static_cast<uint16_t>(ROM_FONT.offset + glyph_rows * character);
        // One row more than the glyph has, for the shadow of its bottom row.
        for (uint16_t row = 0; row <= glyph_rows; ++row) {
            const auto cell_y = static_cast<uint16_t>(y + row * cell_height);
            for (uint16_t column = 0; column < GLYPH_COLUMNS; ++column) {
                const auto cell_x = static_cast<uint16_t>(block.x + column * cell_width);
                if (row < glyph_rows && glyph_has_pixel(block.glyph_offset, row, column)) {
                    fill_rect(cell_x, cell_y, cell_width, cell_height, colour);
                } else if (shadow_colour != 0 && row >= 1 && column >= 1 &&
                           glyph_has_pixel(block.glyph_offset, row - 1, column - 1)) {
                    fill_rect(cell_x, cell_y, cell_width, cell_height, shadow_colour);
                }
            }
        }
        block.x = static_cast<uint16_t>(block.x + GLYPH_COLUMNS * cell_width);
    }
}
