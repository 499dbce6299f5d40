/*
 * Checks the basic drawing calls: lines, rectangles, single pixels, the viewport and the screen
 * clear. Pixel addresses are origin + y * stride + x within a 64 KiB segment, so coordinates past
 * an edge land on another row or wrap to the start instead of being clipped. Most tests clear the
 * segment, make one call and compare the set of changed pixels; the viewport tests change the
 * shared drawing state first and then look at exact offsets.
 */
#include "vga/surface.hpp"

#include "tests/vga/vga_fixture.hpp"
#include "vga/vga_state.hpp"

namespace vga_test {
namespace {

using SurfaceTest = VgaTest;

// Accepts the ends in either order, so a case can list a run in the direction the line is drawn.
Points row_run(int first_x, int last_x, int y) {
    Points points;
    for (int x = std::min(first_x, last_x); x <= std::max(first_x, last_x); ++x) {
        points.emplace(x, y);
    }
    return points;
}
Points column_run(int x, int first_y, int last_y) {
    Points points;
    for (int y = std::min(first_y, last_y); y <= std::max(first_y, last_y); ++y) {
        points.emplace(x, y);
    }
    return points;
}
Points join(std::initializer_list<Points> parts) {
    Points all;
    for (const Points& part : parts) all.insert(part.begin(), part.end());
    return all;
}

TEST_F(SurfaceTest, LineLightsItsPixelsWithTheMinorStepsComingLate) {
    struct Case {
        int x1, y1, x2, y2;
        Points expected;
    };
    // The minor coordinate moves after a full step's worth of error, not half: from (0, 0) to (10,
    // 2) y is x * 2 / 10 rounded down, so it changes at x 5 and 10. The count begins at the
    // starting point, so the reversed line puts x 6 on row 2 where the forward one has it on row
    // 1.
    const Case cases[] = {
        {0, 0, 10, 2, join({row_run(0, 4, 0), row_run(5, 9, 1), {{10, 2}}})},
        {10, 2, 0, 0, join({row_run(10, 6, 2), row_run(5, 1, 1), {{0, 0}}})},
        // y major, downward and upward (the negative stride).
        {0, 0, 2, 10, join({column_run(0, 0, 4), column_run(1, 5, 9), {{2, 10}}})},
        {0, 10, 2, 0, join({column_run(0, 10, 6), column_run(1, 5, 1), {{2, 0}}})},
        {0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {7, 9, 7, 9, {{7, 9}}},
    };
    for (const Case& line : cases) {
        fill_screen_segment(0);
        draw_line(line.x1, line.y1, line.x2, line.y2, 9);
        EXPECT_EQ(points_not(0), line.expected)
            << "(" << line.x1 << ", " << line.y1 << ") to (" << line.x2 << ", " << line.y2 << ")";
        EXPECT_EQ(points_of(9), line.expected);
    }
}

TEST_F(SurfaceTest, FillRectIsUnclippedAndStaysInTheSegment) {
    struct Case {
        int x, y, width, height;
        Points expected;
    };
    const Case cases[] = {
        {50, 50, 0, 5, {}},
        {50, 50, 5, 0, {}},
        // Rows 200 and 201 are the hidden memory after the picture.
        {300, 199, 10, 3,
         join({row_run(300, 309, 199), row_run(300, 309, 200), row_run(300, 309, 201)})},
        // An x past the right edge continues on the next row.
        {318, 0, 4, 2, {{318, 0}, {319, 0}, {0, 1}, {1, 1}, {318, 1}, {319, 1}, {0, 2}, {1, 2}}},
    };
    for (const Case& box : cases) {
        fill_screen_segment(0);
        fill_rect(box.x, box.y, box.width, box.height, 0x0E);
        EXPECT_EQ(points_not(0), box.expected) << box.x << ", " << box.y;
    }

    // From row 204 (offset 65280) the rows run on past the segment's end into its start.
    fill_screen_segment(0);
    // Guard bytes just before and just after the segment, which would change if the fill ran over
    // its end instead of wrapping.
    memory()[SCREEN_LINEAR - 1] = 0x55;
    memory()[SCREEN_LINEAR + SEGMENT_BYTES] = 0x55;
    // Row 204 fills offsets 65280 to 65535 and then 0 to 63; row 205 fills 64 to 383. That is 256
    // + 384 = 640 bytes.
    fill_rect(0, 204, 320, 2, 0x0E);
    EXPECT_EQ(memory()[SCREEN_LINEAR - 1], 0x55);
    EXPECT_EQ(memory()[SCREEN_LINEAR + SEGMENT_BYTES], 0x55);
    EXPECT_EQ(points_of(0x0E).size(), 640u);
    EXPECT_EQ(screen(65280), 0x0E);
    EXPECT_EQ(screen(65535), 0x0E);
    EXPECT_EQ(screen(0), 0x0E);
    EXPECT_EQ(screen(383), 0x0E);  // 65600 + 319, modulo 65536
    EXPECT_EQ(screen(384), 0);
}

TEST_F(SurfaceTest, PixelsWrapInsideTheSegment) {
    struct Case {
        uint16_t x, y;
        uint16_t offset;
    };
    const Case cases[] = {
        {5, 7, 7 * 320 + 5},
        {320, 0, 320},                // the first pixel of row 1
        {0xFFFF, 0, 0xFFFF},          // x = -1: the segment's last byte, not shown
        {0, 205, 205 * 320 - 65536},  // past the hidden rows, back to the top
    };
    for (const Case& pixel : cases) {
        fill_screen_segment(0);
        put_pixel(pixel.x, pixel.y, 0x1234);  // the colour's low byte
        EXPECT_EQ(screen(pixel.offset), 0x34) << pixel.x << ", " << pixel.y;
        EXPECT_EQ(points_not(0).size(), 1u);
        // Reading back through the same coordinates shows that get_pixel wraps as put_pixel does.
        EXPECT_EQ(get_pixel(pixel.x, pixel.y), 0x34);
    }
}

TEST_F(SurfaceTest, ViewportSetMovesEveryDrawingButThe320PixelWrite) {
    const Viewport& initial = viewport();
    EXPECT_EQ(initial.segment, 0xA000);
    EXPECT_EQ(initial.origin, 0);
    EXPECT_EQ(initial.stride, 320);
    EXPECT_EQ(initial.height, 200);
    // 0xFEC0 is -320 as a 16-bit word; adding it moves an address up one row.
    EXPECT_EQ(initial.negative_stride, 0xFEC0);

    viewport_set(0xA000, 1000, 640, 100);
    EXPECT_EQ(viewport().negative_stride, static_cast<uint16_t>(-640));
    fill_screen_segment(0);
    put_pixel(3, 2, 1);
    put_pixel_320(3, 2, 2);
    draw_line(10, 2, 10, 0, 3);  // upward: steps by the new negative stride
    // With origin 1000 and stride 640, put_pixel lands at offset 2283, while put_pixel_320 ignores
    // both and lands at 643.
    EXPECT_EQ(screen(1000 + 2 * 640 + 3), 1);
    EXPECT_EQ(screen(2 * 320 + 3), 2);
    // The point helpers count 320 pixels to a row, so the line's offsets 1010, 1650 and 2290 are
    // converted to that layout.
    EXPECT_EQ(points_of(3), (Points{{(1000 + 10) % 320, (1000 + 10) / 320},
                                    {(1000 + 640 + 10) % 320, (1000 + 640 + 10) / 320},
                                    {(1000 + 1280 + 10) % 320, (1000 + 1280 + 10) / 320}}));
    EXPECT_EQ(points_not(0).size(), 5u);
}

TEST_F(SurfaceTest, ClearScreenWritesTheVisibleBytesOnlyWhateverTheViewport) {
    fill_screen_segment(0xAB);
    viewport_set(0x5000, 0, 100, 100);
    clear_screen(0x0102);
    // The counter is 32 bits wide because a 16-bit one could never reach SEGMENT_BYTES in the
    // second loop.
    for (uint32_t offset = 0; offset < 64000; ++offset) {
        ASSERT_EQ(screen(static_cast<uint16_t>(offset)), 0x02) << offset;
    }
    for (uint32_t offset = 64000; offset < SEGMENT_BYTES; ++offset) {
        ASSERT_EQ(screen(static_cast<uint16_t>(offset)), 0xAB) << offset;
    }
    // This is the first byte of the viewport at segment 0x5000, which a clear that followed the
    // viewport would have set to 2.
    EXPECT_EQ(memory()[0x50000], 0);
}

}  // namespace
}  // namespace vga_test
