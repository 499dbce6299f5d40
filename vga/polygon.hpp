// A scan-line fill for shapes that are convex along rows: edges are walked with the line's own
// stepping, each row keeps the left-most and right-most x reached, and the fill draws one span
// per row through the Viewport. The tables hold rows 0-199; points on other rows are walked
// but not recorded, so they neither widen a span nor move the rows the fill visits.
#pragma once

#include <cstdint>

// Fill colour 7, top and bottom row 0, every row empty.
void poly_reset();

// Records every point that draw_line would light from (x1, y1) to (x2, y2).
void poly_add_edge(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

// Draws the recorded spans from the top row to the bottom row (held to the Viewport's height and
// to the tables) in the fill colour; the tables stay as they are.
void poly_fill();

// Corners in the order top-left, top-right, bottom-left, bottom-right: edges 1-2, 2-4, 3-4 and
// 1-3, filled in `colour`.
void fill_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
               uint16_t x4, uint16_t y4, uint16_t colour);

// The outline of the same four edges, drawn as lines.
void draw_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
               uint16_t x4, uint16_t y4, uint16_t colour);

// A fixed slanted band in colour 2 on rows 4-42, for checking the fill by eye.
void poly_fill_test_band();
