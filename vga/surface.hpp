// The drawing surface and the primitives built directly on it. Every operation addresses the
// frame through the Viewport: pixel (x, y) is the byte at origin + y * stride + x of its segment,
// offsets wrap at 64 KiB, and nothing is clipped, so an x past the right edge lands on the next
// row and a row below the picture lands in the 1536 bytes the screen does not show.
#pragma once

#include <cstdint>

// Replaces the drawing target; the negative stride follows the stride.
void viewport_set(uint16_t segment, uint16_t origin, uint16_t stride, uint16_t height);

void put_pixel(uint16_t x, uint16_t y, uint16_t colour);
// The byte at y * 320 + x of the Viewport's segment, whatever its origin and stride.
void put_pixel_320(uint16_t x, uint16_t y, uint16_t colour);
uint16_t get_pixel(uint16_t x, uint16_t y);

// width x height pixels from (x, y); a zero width or height draws nothing.
void fill_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t colour);

// From (x1, y1) to (x2, y2), both ends included. The error term starts at 0, so the minor-axis
// steps come late and the pixels depend on the direction of the line.
void draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour);

// The 64000 visible bytes at A000h:0000 in one colour, whatever the Viewport.
void clear_screen(uint16_t colour);

// The offset of pixel (x, y) in the Viewport's segment.
uint16_t viewport_offset(uint16_t x, uint16_t y);
