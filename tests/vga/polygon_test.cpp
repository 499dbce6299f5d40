/*
 * Checks the polygon filler, which collects edges into a left and right limit for each row and
 * then paints the spans between them. The order is poly_reset, poly_add_edge for each side, then
 * poly_fill; fill_quad is tested as a single call that fills four corners. Expected shapes are
 * built as point sets and compared with the pixels that differ from a cleared segment.
 */
#include "vga/polygon.hpp"

#include "tests/vga/vga_fixture.hpp"
#include "vga/surface.hpp"
#include "vga/vga_state.hpp"

namespace vga_test {
namespace {

using PolygonTest = VgaTest;

// Both ends are included, so square(10, 10, 20, 20) holds 11 x 11 = 121 points.
Points square(int left, int top, int right, int bottom) {
    Points points;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) points.emplace(x, y);
    }
    return points;
}

TEST_F(PolygonTest, OneEdgeFillsExactlyTheLinePixelsInTheResetColour) {
    struct Edge {
        uint16_t x1, y1, x2, y2;
    };
    // The first two edges join the same ends in opposite directions and do not light the same
    // pixels, so the edge walk has to follow the direction given, as draw_line does.
    const Edge edges[] = {
        {0, 0, 10, 2}, {10, 2, 0, 0}, {5, 30, 8, 3}, {40, 7, 40, 7}, {319, 199, 300, 150}};
    for (const Edge& edge : edges) {
        fill_screen_segment(0);
        draw_line(edge.x1, edge.y1, edge.x2, edge.y2, 7);
        const Points line = points_not(0);
        fill_screen_segment(0);
        poly_reset();
        poly_add_edge(edge.x1, edge.y1, edge.x2, edge.y2);
        poly_fill();
        EXPECT_EQ(points_of(7), line) << edge.x1 << ", " << edge.y1;
        EXPECT_EQ(points_not(0), line);
    }
}

TEST_F(PolygonTest, QuadsFillTheirOutlineAndSpanEachRow) {
    fill_screen_segment(0);
    fill_quad(10, 10, 20, 10, 10, 20, 20, 20, 4);
    EXPECT_EQ(points_not(0), square(10, 10, 20, 20));
    EXPECT_EQ(points_of(4).size(), 121u);

    // Corners in order round the square make edges 2-4 and 1-3 its diagonals: two triangles
    // that meet at (15, 15).
    fill_screen_segment(0);
    fill_quad(10, 10, 20, 10, 20, 20, 10, 20, 5);
    Points bow_tie;
    for (int y = 10; y <= 20; ++y) {
        // The diagonals are x = y and x = 30 - y. Row 10 spans 10 to 20, row 15 is the single
        // pixel 15, and row 20 spans 10 to 20 again.
        for (int x = std::min(y, 30 - y); x <= std::max(y, 30 - y); ++x) bow_tie.emplace(x, y);
    }
    EXPECT_EQ(points_of(5), bow_tie);
    EXPECT_EQ(points_not(0), bow_tie);

    // The tables stay: a second fill without a reset draws the same spans again.
    fill_screen_segment(0);
    poly_fill();
    EXPECT_EQ(points_of(5), bow_tie);
}

TEST_F(PolygonTest, DrawQuadDrawsTheFourSidesOnly) {
    fill_screen_segment(0);
    draw_quad(10, 10, 20, 10, 10, 20, 20, 20, 6);
    Points sides = square(10, 10, 20, 20);
    for (const Point& inside : square(11, 11, 19, 19)) sides.erase(inside);
    EXPECT_EQ(points_of(6), sides);
    EXPECT_EQ(points_not(0), sides);
}

TEST_F(PolygonTest, TestBandFillsRowsFourToFortyTwo) {
    fill_screen_segment(0);
    poly_fill_test_band();
    Points band;
    for (int y = 4; y <= 42; ++y) {
        for (int x = y + 2; x <= y + 147; ++x) band.emplace(x, y);
    }
    EXPECT_EQ(points_of(2), band);
    EXPECT_EQ(points_not(0), band);
}

TEST_F(PolygonTest, FillStopsAtTheViewportHeight) {
    viewport_set(0xA000, 0, 320, 12);
    fill_screen_segment(0);
    fill_quad(10, 10, 20, 10, 10, 20, 20, 20, 4);
    // With a height of 12, row 12 is still expected to be painted and row 13 is not.
    EXPECT_EQ(points_not(0), square(10, 10, 20, 12));
}

TEST_F(PolygonTest, PointsOutsideTheTablesAreWalkedButNotRecorded) {
    struct Case {
        uint16_t x1, y1, x2, y2;
        Points expected;
    };
    const Case cases[] = {
        {30, 0xFFFB, 30, 5, square(30, 0, 30, 5)},     // from row -5
        {30, 195, 30, 260, square(30, 195, 30, 199)},  // down past row 199
        {30, 300, 40, 400, {}},                        // never inside
    };
    for (const Case& edge : cases) {
        fill_screen_segment(0);
        poly_reset();
        poly_add_edge(edge.x1, edge.y1, edge.x2, edge.y2);
        poly_fill();
        EXPECT_EQ(points_not(0), edge.expected) << edge.y1 << " to " << edge.y2;
        // The recorded row limits must stay within 0 to 199 even for the edge that never enters
        // the picture.
        EXPECT_GE(polygon_spans().top_row, 0);
        EXPECT_LE(polygon_spans().bottom_row, 199);
    }
}

}  // namespace
}  // namespace vga_test
