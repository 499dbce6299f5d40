/*
 * Moves image records to and from the drawing target: the two size words are read or written
 * first, then the palette bytes after them. The viewport supplies the segment, the stride and,
 * through viewport_offset, the start offset, so it must be set before a call; from there rows are
 * reached by adding to 16-bit offsets that wrap inside their segment. The scaled draw steps
 * through the source in fixed point and leaves its shared accumulators at 0.
 */
#include "vga/sprite.hpp"

#include <algorithm>

#include "vga/segment_memory.hpp"
#include "vga/surface.hpp"
#include "vga/vga_state.hpp"

namespace {

constexpr uint16_t HEADER_BYTES = 4;

}  // namespace

// A width or height of 0 draws nothing (and copies no pixels), rather than counting a loop
// down from 0 through all 65536 values.
void draw_sprite(platform::FarPtr sprite, uint16_t x, uint16_t y) {
    const uint16_t width = platform::peek16(sprite);
    const uint16_t height = platform::peek16(sprite + 2);
    if (width == 0 || height == 0) return;
    const SegmentMemory source(sprite.segment);
    const SegmentMemory frame(viewport().segment);
    // Takes `to` from the end of one row to the start of the next. A sprite wider than the stride
    // still works, because the difference wraps: 320 - 400 gives 65456, and 400 + 65456 is 320
    // modulo 65536.
    const auto row_advance = static_cast<uint16_t>(viewport().stride - width);
    Offset16 from = Offset16(sprite.offset) + HEADER_BYTES;
    Offset16 to = viewport_offset(x, y);
    for (uint16_t rows_left = height; rows_left > 0; --rows_left) {
        for (uint16_t pixels_left = width; pixels_left > 0; --pixels_left) {
            const uint8_t pixel = source.at(from++);
            if (pixel != 0) frame.at(to) = pixel;
            ++to;
        }
        to += row_advance;
    }
}

void capture_sprite(platform::FarPtr destination, uint16_t x, uint16_t y, uint16_t width,
                    uint16_t height) {
    // The size is stored before the zero test, so an empty capture still leaves a header that
    // draw_sprite reads as nothing to draw.
    platform::poke16(destination, width);
    platform::poke16(destination + 2, height);
    if (width == 0 || height == 0) return;
    const SegmentMemory target(destination.segment);
    const SegmentMemory frame(viewport().segment);
    const uint16_t stride = viewport().stride;
    Offset16 to = Offset16(destination.offset) + HEADER_BYTES;
    Offset16 from = viewport_offset(x, y);
    for (uint16_t rows_left = height; rows_left > 0; --rows_left) {
        // Rows are packed in the record, so `to` advances by the width and `from` by the stride.
        target.copy_upward(frame, from, to, width);
        to += width;
        from += stride;
    }
}

void draw_sprite_scaled(platform::FarPtr sprite, uint16_t x, uint16_t y, uint16_t x_step,
                        uint16_t y_step) {
    const uint16_t width = platform::peek16(sprite);
    const uint16_t height = platform::peek16(sprite + 2);
    if (x_step == 0 || y_step == 0 || width == 0 || height == 0) return;
    // The source column and row are compared with the size as signed words, so a size of
    // 32768 or more ends each row after one pixel and the picture after one row.
    const auto column_limit = static_cast<uint32_t>(std::max<int16_t>(width, 0));
    const auto row_limit = static_cast<uint32_t>(std::max<int16_t>(height, 0));
    const SegmentMemory source(sprite.segment);
    const SegmentMemory frame(viewport().segment);
    const uint16_t stride = viewport().stride;
    const Offset16 pixels = Offset16(sprite.offset) + HEADER_BYTES;

    SpriteScaleStatics& statics = sprite_scale_statics();
    Offset16 row_start = viewport_offset(x, y);
    uint32_t vertical = 0;
    uint32_t source_row = 0;
    do {
        Offset16 to = row_start;
        row_start += stride;
        // One multiplication per screen row finds the source row.
        const Offset16 source_row_start = pixels + source_row * width;
        uint32_t horizontal = 0;
        uint32_t source_column = 0;
        do {
            const uint8_t pixel = source.at(source_row_start + source_column);
            if (pixel != 0) frame.at(to) = pixel;
            ++to;
            horizontal += x_step;
            // With a width of 4, an x_step of 32 shows columns 0, 0, 1, 1, 2, 2, 3, 3 and stops at
            // 256 >> 6 = 4; an x_step of 128 shows columns 0 and 2.
            source_column = horizontal >> 6;
        } while (source_column < column_limit);
        statics.horizontal = 0;
        vertical += y_step;
        source_row = vertical >> 6;
    } while (source_row < row_limit);
    statics.vertical = 0;
}
