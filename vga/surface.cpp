/*
 * Turns pixel coordinates into 16-bit offsets and reads or writes bytes there through
 * SegmentMemory. The viewport record is the shared state: viewport_set fills it, and pixels,
 * rectangles and lines take their start from viewport_offset, then move by adding strides or
 * single steps. Colours arrive as words, of which the low byte is stored. The line also keeps its
 * working values in a static record.
 */
#include "vga/surface.hpp"

#include "system/pc.hpp"
#include "vga/segment_memory.hpp"
#include "vga/vga_state.hpp"

namespace {

using pc::GRAPHICS_SEGMENT;
constexpr uint32_t SCREEN_BYTES = 320 * 200;

uint8_t low_byte(uint16_t word) {
    return static_cast<uint8_t>(word);
}

}  // namespace

void viewport_set(uint16_t segment, uint16_t origin, uint16_t stride, uint16_t height) {
    Viewport& target = viewport();
    target.segment = segment;
    target.origin = origin;
    target.stride = stride;
    target.height = height;
    // Adding this modulo 65536 goes up one row: a stride of 320 gives 65216. draw_line relies on
    // it for rising lines, so the two fields must change together.
    target.negative_stride = static_cast<uint16_t>(-stride);
}

uint16_t viewport_offset(uint16_t x, uint16_t y) {
    const Viewport& target = viewport();
    // The cast keeps the low 16 bits: with origin 0 and stride 320, (10, 5) gives 1610, and (0,
    // 205) gives 65600, which wraps to 64.
    return static_cast<uint16_t>(target.origin + y * target.stride + x);
}

void put_pixel(uint16_t x, uint16_t y, uint16_t colour) {
    SegmentMemory(viewport().segment).at(viewport_offset(x, y)) = low_byte(colour);
}

void put_pixel_320(uint16_t x, uint16_t y, uint16_t colour) {
    // 64y + 256y is 320y: row 10 gives 640 + 2560 = 3200.
    const Offset16 offset = Offset16(x) + (y << 6) + (y << 8);
    SegmentMemory(viewport().segment).at(offset) = low_byte(colour);
}

uint16_t get_pixel(uint16_t x, uint16_t y) {
    return SegmentMemory(viewport().segment).at(viewport_offset(x, y));
}

void fill_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t colour) {
    if (width == 0 || height == 0) return;
    const SegmentMemory frame(viewport().segment);
    const uint16_t stride = viewport().stride;
    Offset16 row = viewport_offset(x, y);
    for (uint16_t rows_left = height; rows_left > 0; --rows_left) {
        // fill advances its own copy of the offset, so `row` stays at the left edge and the full
        // stride is added next.
        frame.fill(row, width, low_byte(colour));
        row += stride;
    }
}

void draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour) {
    LineStatics& line = line_statics();
    const Viewport& target = viewport();
    const SegmentMemory frame(target.segment);
    const uint8_t value = low_byte(colour);

    const auto rise = static_cast<int16_t>(y2 - y1);
    line.vertical_step = rise < 0 ? target.negative_stride : target.stride;
    line.delta_y = rise < 0 ? static_cast<uint16_t>(-rise) : static_cast<uint16_t>(rise);
    const auto run = static_cast<int16_t>(x2 - x1);
    line.horizontal_step = run < 0 ? 0xFFFF : 1;
    line.delta_x = run < 0 ? static_cast<uint16_t>(-run) : static_cast<uint16_t>(run);
    line.error = 0;

    // The walk works on copies of the statics and leaves the final error term in them.
    const bool x_major = line.delta_x >= line.delta_y;
    // Equal deltas count as x-major. The major step is taken after each pixel, the minor one only
    // when the error term overflows.
    const uint16_t major_step = x_major ? line.horizontal_step : line.vertical_step;
    const uint16_t minor_step = x_major ? line.vertical_step : line.horizontal_step;
    const uint16_t major_delta = x_major ? line.delta_x : line.delta_y;
    const uint16_t minor_delta = x_major ? line.delta_y : line.delta_x;
    Offset16 address = viewport_offset(x1, y1);
    // A delta is at most 32768 (the difference of two words taken as signed), so the error term
    // (below the major delta) plus the minor delta always fits 16 bits.
    uint16_t error = 0;
    for (uint32_t pixels_left = uint32_t{major_delta} + 1; pixels_left > 0; --pixels_left) {
        frame.at(address) = value;
        address += major_step;
        error = static_cast<uint16_t>(error + minor_delta);
        // One subtraction is enough because the minor delta never exceeds the major. From (0, 0)
        // to (4, 2) the error goes 2, 4 back to 0, 2, 4 back to 0, so y rises after the second and
        // fourth pixels.
        if (error >= major_delta) {
            error = static_cast<uint16_t>(error - major_delta);
            address += minor_step;
        }
    }
    // The loop also steps after its last pixel, so that example leaves 2 here.
    line.error = error;
}

void clear_screen(uint16_t colour) {
    SegmentMemory(GRAPHICS_SEGMENT).fill(0, SCREEN_BYTES, low_byte(colour));
}
