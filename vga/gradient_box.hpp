// Nested rectangles in stepping colour indices: each one a pixel smaller on every side than the
// one before and drawn whole over it, so the result is one-pixel frames round a solid centre.
#pragma once

#include <cstdint>

inline constexpr uint16_t GRADIENT_STYLE_NESTED = 1;

// (min(width, height) + 1) / 2 rectangles whose colour steps from start_colour by
// (end - start) / (min(width, height) / 2) each (8.8 fixed point, truncated), so the end colour
// itself is reached only by an odd side with an exact step. Any style but 1 draws nothing; a
// side of 1 draws one rectangle in the start colour.
void draw_gradient_box(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                       uint16_t start_colour, uint16_t end_colour, uint16_t style);
