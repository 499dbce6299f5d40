/*
 * Moves the pixels of a screen rectangle by some rows or columns and, if asked, fills the strip
 * this uncovers. Each of the four functions first has measure() check the rectangle and limit the
 * amount, then copies within the graphics segment, then fills. Source and destination overlap, so
 * each direction has its own copying order, and the fill comes last because the strip it covers
 * can still hold pixels to be moved.
 */
#include "vga/scroll_rect.hpp"

#include <algorithm>

#include "system/pc.hpp"
#include "vga/segment_memory.hpp"

namespace {

using pc::GRAPHICS_SEGMENT;
constexpr uint16_t SCREEN_STRIDE = 320;

enum class Axis { vertical, horizontal };

// The rectangle in screen offsets, with the amount held to what the direction allows.
struct Rectangle {
    uint16_t top_left;  // offset of (left, top)
    uint16_t width;
    uint16_t height;
    uint16_t amount;
    bool filled;
    uint8_t colour;
};

Offset16 row_offset(Offset16 top_left, uint32_t row) {
    // Offset16 wraps modulo 65536, so row 205 from offset 0 lands at 65600 - 65536 = 64.
    return top_left + row * SCREEN_STRIDE;
}

// False for an empty rectangle. The extents are signed words: a right left of the left is
// empty, not 65536 columns wide.
bool measure(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
             uint16_t fill, Axis axis, Rectangle& rectangle) {
    // Right and bottom are inside the rectangle: left 10 and right 19 make 10 columns, while right
    // 9 makes 0 and is rejected.
    const auto width = static_cast<int16_t>(right - left + 1);
    const auto height = static_cast<int16_t>(bottom - top + 1);
    if (width <= 0 || height <= 0) return false;
    rectangle.top_left = static_cast<uint16_t>(top * SCREEN_STRIDE + left);
    rectangle.width = static_cast<uint16_t>(width);
    rectangle.height = static_cast<uint16_t>(height);
    // With the amount no larger than the extent, the callers' subtractions cannot go below zero. A
    // larger amount moves nothing and leaves the whole rectangle to the fill.
    rectangle.amount =
        std::min(amount, axis == Axis::vertical ? rectangle.height : rectangle.width);
    rectangle.filled = fill != NO_FILL;
    rectangle.colour = static_cast<uint8_t>(fill);
    return true;
}

}  // namespace

void scroll_rect_up(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                    uint16_t fill) {
    Rectangle box{};
    if (!measure(left, top, right, bottom, amount, fill, Axis::vertical, box)) return;
    const SegmentMemory screen(GRAPHICS_SEGMENT);
    const uint32_t moved_rows = box.height - box.amount;
    // Top row first, since each row's source lies below it and must be read before it is
    // overwritten. With 10 rows and an amount of 3, rows 3-9 go to 0-6 and rows 7-9 are filled.
    for (uint32_t row = 0; row < moved_rows; ++row) {
        screen.copy_upward(screen, row_offset(box.top_left, row + box.amount),
                           row_offset(box.top_left, row), box.width);
    }
    // Without a fill the uncovered rows keep their old pixels.
    if (!box.filled) return;
    for (uint32_t row = moved_rows; row < box.height; ++row) {
        screen.fill(row_offset(box.top_left, row), box.width, box.colour);
    }
}

void scroll_rect_down(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill) {
    Rectangle box{};
    if (!measure(left, top, right, bottom, amount, fill, Axis::vertical, box)) return;
    const SegmentMemory screen(GRAPHICS_SEGMENT);
    // From the bottom up, so each source row is read before the move overwrites it.
    for (uint32_t row = box.height; row-- > box.amount;) {
        // With 10 rows and an amount of 3, row 9 takes row 6 and so on down to row 3 taking row 0;
        // rows 2-0 are left for the fill.
        screen.copy_upward(screen, row_offset(box.top_left, row - box.amount),
                           row_offset(box.top_left, row), box.width);
    }
    if (!box.filled) return;
    for (uint32_t row = box.amount; row-- > 0;) {
        screen.fill(row_offset(box.top_left, row), box.width, box.colour);
    }
}

void scroll_rect_left(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill) {
    Rectangle box{};
    if (!measure(left, top, right, bottom, amount, fill, Axis::horizontal, box)) return;
    const SegmentMemory screen(GRAPHICS_SEGMENT);
    const uint32_t moved = box.width - box.amount;
    for (uint32_t row = 0; row < box.height; ++row) {
        const Offset16 start = row_offset(box.top_left, row);
        // The destination lies to the left of the source, so the bytes have to be copied from low
        // to high offsets. With a width of 10 and an amount of 3, columns 3-9 go to 0-6 and
        // columns 7-9 are filled.
        screen.copy_upward(screen, start + box.amount, start, moved);
        if (box.filled) screen.fill(start + moved, box.amount, box.colour);
    }
}

void scroll_rect_right(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                       uint16_t amount, uint16_t fill) {
    Rectangle box{};
    if (!measure(left, top, right, bottom, amount, fill, Axis::horizontal, box)) return;
    const SegmentMemory screen(GRAPHICS_SEGMENT);
    const uint32_t moved = box.width - box.amount;
    for (uint32_t row = 0; row < box.height; ++row) {
        const Offset16 start = row_offset(box.top_left, row);
        // The downward copy is given the last byte of each run, not the first. With a width of 10
        // and an amount of 3, it starts from column 6 into column 9 and moves 7 bytes, leaving
        // columns 0-2 to fill.
        const Offset16 last = start + box.width - 1;
        // Right to left, so each byte is read before the move overwrites it.
        screen.copy_downward(last - box.amount, last, moved);
        if (box.filled) screen.fill(start, box.amount, box.colour);
    }
}
