/*
 * Turns edges into a left and right x for each row, then fills the rows between them. The spans
 * live in one shared record, so the order of calls matters: poly_reset, the edges, the fill
 * colour, then poly_fill. Edges may come in any order, since a row keeps only its extremes.
 * draw_quad does not touch the spans and draws its outline with draw_line.
 */
#include "vga/polygon.hpp"

#include <algorithm>

#include "vga/segment_memory.hpp"
#include "vga/surface.hpp"
#include "vga/vga_state.hpp"

namespace {

constexpr int16_t RESET_COLOUR = 7;
// An empty row has its left beyond its right, which poly_fill takes as nothing to draw. The values
// are also the screen's outer columns, so the first x from 0 to 319 gives a correct one-pixel
// span.
constexpr int16_t EMPTY_LEFT = 319;
constexpr int16_t EMPTY_RIGHT = 0;

void record_point(PolygonSpans& spans, int16_t x, int16_t y) {
    if (y < 0 || y >= static_cast<int16_t>(SPAN_ROWS)) return;
    // After poly_reset the top row is already 0 and no recorded y is below that, so the fill
    // starts at row 0 and passes over the empty rows.
    if (y < spans.top_row) spans.top_row = y;
    if (y > spans.bottom_row) spans.bottom_row = y;
    if (x < spans.left[y]) spans.left[y] = x;
    if (x > spans.right[y]) spans.right[y] = x;
}

// The step towards `to` (+1 or -1) and the distance, as the line computes them.
int16_t step_towards(uint16_t from, uint16_t to) {
    return static_cast<int16_t>(to - from) < 0 ? -1 : 1;
}
uint16_t distance(uint16_t from, uint16_t to) {
    const auto delta = static_cast<int16_t>(to - from);
    // The negation is done in int, so a difference of -32768 gives 32768 instead of overflowing.
    return static_cast<uint16_t>(delta < 0 ? -delta : delta);
}

}  // namespace

void poly_reset() {
    PolygonSpans& spans = polygon_spans();
    spans.fill_colour = RESET_COLOUR;
    spans.top_row = 0;
    spans.bottom_row = 0;
    for (uint16_t row = 0; row < SPAN_ROWS; ++row) {
        spans.left[row] = EMPTY_LEFT;
        spans.right[row] = EMPTY_RIGHT;
    }
}

void poly_add_edge(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    EdgeStatics& edge = edge_statics();
    PolygonSpans& spans = polygon_spans();
    edge.step_x = step_towards(x1, x2);
    edge.step_y = step_towards(y1, y2);
    edge.delta_x = distance(x1, x2);
    edge.delta_y = distance(y1, y2);

    // The same walk as draw_line, on coordinates instead of addresses; the walk runs on copies
    // of the statics and leaves its last point and error term in them.
    const bool x_major = edge.delta_x >= edge.delta_y;
    const uint16_t major_delta = x_major ? edge.delta_x : edge.delta_y;
    const uint16_t minor_delta = x_major ? edge.delta_y : edge.delta_x;
    const int16_t major_step = x_major ? edge.step_x : edge.step_y;
    const int16_t minor_step = x_major ? edge.step_y : edge.step_x;
    auto major = static_cast<int16_t>(x_major ? x1 : y1);
    auto minor = static_cast<int16_t>(x_major ? y1 : x1);
    uint16_t error = 0;
    // Both end points count, hence the extra one; an edge of zero length still records its single
    // point.
    for (uint32_t points_left = uint32_t{major_delta} + 1; points_left > 0; --points_left) {
        if (x_major) {
            record_point(spans, major, minor);
        } else {
            record_point(spans, minor, major);
        }
        major = static_cast<int16_t>(major + major_step);
        error = static_cast<uint16_t>(error + minor_delta);
        // The minor delta is never above the major one, so one subtraction is enough. From (0, 0)
        // to (4, 2) the error reaches 4 after the second and fourth points, giving (0, 0), (1, 0),
        // (2, 1), (3, 1), (4, 2).
        if (error >= major_delta) {
            error = static_cast<uint16_t>(error - major_delta);
            minor = static_cast<int16_t>(minor + minor_step);
        }
    }
    // The loop steps once more after recording the final point, so the edge above leaves x = 5, y
    // = 2 and error = 2 here.
    edge.x = x_major ? major : minor;
    edge.y = x_major ? minor : major;
    edge.error = error;
}

void poly_fill() {
    PolygonSpans& spans = polygon_spans();
    const auto height = static_cast<int16_t>(viewport().height);
    // The lowered bottom row is written back to the shared record, so a later fill of the same
    // spans keeps it.
    if (spans.bottom_row > height) spans.bottom_row = height;
    // Rows outside the tables have no spans to draw, whatever the records were set to.
    const int16_t first_row = std::max<int16_t>(spans.top_row, 0);
    const int16_t last_row = std::min<int16_t>(spans.bottom_row, SPAN_ROWS - 1);
    const SegmentMemory frame(viewport().segment);
    const auto colour = static_cast<uint8_t>(spans.fill_colour);
    for (int16_t row = first_row; row <= last_row; ++row) {
        const int16_t left = spans.left[row];
        const int16_t right = spans.right[row];
        if (left > right) continue;
        // Both ends of the span are drawn: left 10 and right 12 make 3 pixels.
        const auto pixels = static_cast<uint32_t>(int32_t{right} - left + 1);
        frame.fill(viewport_offset(static_cast<uint16_t>(left), static_cast<uint16_t>(row)), pixels,
                   colour);
    }
}

void fill_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
               uint16_t x4, uint16_t y4, uint16_t colour) {
    poly_reset();
    poly_add_edge(x1, y1, x2, y2);
    poly_add_edge(x2, y2, x4, y4);
    poly_add_edge(x3, y3, x4, y4);
    poly_add_edge(x1, y1, x3, y3);
    // Set after poly_reset, which would put the colour back to 7.
    polygon_spans().fill_colour = static_cast<int16_t>(colour);
    poly_fill();
}

void draw_quad(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
               uint16_t x4, uint16_t y4, uint16_t colour) {
    draw_line(x1, y1, x2, y2, colour);
    draw_line(x2, y2, x4, y4, colour);
    draw_line(x3, y3, x4, y4, colour);
    draw_line(x1, y1, x3, y3, colour);
}

void poly_fill_test_band() {
    poly_reset();
    PolygonSpans& spans = polygon_spans();
    // The spans are written straight into the tables, each 146 pixels wide and one column further
    // right than the row above; row 4 covers 6 to 151. Only the rows between the top and bottom
    // set below are drawn.
    for (int16_t row = 3; row <= 85; ++row) {
        spans.left[row] = static_cast<int16_t>(row + 2);
        spans.right[row] = static_cast<int16_t>(row + 147);
    }
    spans.fill_colour = 2;
    spans.top_row = 4;
    spans.bottom_row = 42;
    poly_fill();
}
