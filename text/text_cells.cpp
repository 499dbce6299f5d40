// Cells and blocks of cells on the page at B800h:0.
#include <cstdint>

#include "system/platform.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

// The cell at a 1-based column and row; the offset wraps inside the segment, as every address
// of the library does, so nothing is clipped and nothing leaves segment B800h.
platform::FarPtr cell_at(uint16_t column, uint16_t row) {
    return platform::FarPtr(TEXT_SCREEN_SEGMENT,
                            static_cast<uint16_t>((row - 1) * TEXT_ROW_BYTES + (column - 1) * 2));
}

// Row `line` of a block, `cell` cells in.
platform::FarPtr block_cell(platform::FarPtr top_left, uint32_t line, uint32_t cell) {
    return top_left + static_cast<uint16_t>(line * TEXT_ROW_BYTES + cell * 2);
}

constexpr uint16_t BLOCK_HEADER_BYTES = 4;

}  // namespace

void text_put_cell(uint16_t column, uint16_t row, uint16_t cell) {
    platform::poke16(cell_at(column, row), cell);
}

void text_fill_block(uint16_t column, uint16_t row, uint16_t width, uint16_t height,
                     uint16_t cell) {
    const platform::FarPtr top_left = cell_at(column, row);
    for (uint32_t line = 0; line < height; ++line) {
        for (uint32_t x = 0; x < width; ++x) platform::poke16(block_cell(top_left, line, x), cell);
    }
}

void text_set_block_attribute(uint16_t column, uint16_t row, uint16_t width, uint16_t height,
                              uint16_t attribute) {
    const platform::FarPtr top_left = cell_at(column, row);
    for (uint32_t line = 0; line < height; ++line) {
        for (uint32_t x = 0; x < width; ++x) {
            platform::poke8(block_cell(top_left, line, x) + 1, static_cast<uint8_t>(attribute));
        }
    }
}

// Every cell is copied: no cell of a block is transparent.
void text_put_block(platform::FarPtr block, uint16_t column, uint16_t row) {
    const uint16_t width = platform::peek16(block);
    const uint16_t height = platform::peek16(block + 2);
    platform::FarPtr source = block + BLOCK_HEADER_BYTES;
    const platform::FarPtr top_left = cell_at(column, row);
    for (uint32_t line = 0; line < height; ++line) {
        for (uint32_t x = 0; x < width; ++x) {
            platform::poke16(block_cell(top_left, line, x), platform::peek16(source));
            source = source + 2;
        }
    }
}

void text_capture_block(platform::FarPtr destination, uint16_t column, uint16_t row, uint16_t width,
                        uint16_t height) {
    platform::poke16(destination, width);
    platform::poke16(destination + 2, height);
    platform::FarPtr target = destination + BLOCK_HEADER_BYTES;
    const platform::FarPtr top_left = cell_at(column, row);
    for (uint32_t line = 0; line < height; ++line) {
        for (uint32_t x = 0; x < width; ++x) {
            platform::poke16(target, platform::peek16(block_cell(top_left, line, x)));
            target = target + 2;
        }
    }
}
