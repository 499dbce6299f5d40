/*
 * Checks draw_gradient_box against a table of colours indexed by depth, the distance of a pixel
 * from the nearest side of the box. Each case repaints the segment, draws one box at (20, 30) and
 * then compares the whole visible picture, so pixels outside the box are tested too. A last test
 * covers the style argument.
 */
#include "vga/gradient_box.hpp"

#include <algorithm>

#include "tests/vga/vga_fixture.hpp"

namespace vga_test {
namespace {

using GradientBoxTest = VgaTest;

constexpr uint8_t BACKGROUND = 0xEE;

TEST_F(GradientBoxTest, FramesStepTheirColourFromTheEdgeInward) {
    struct Case {
        int width, height, start, end;
        std::vector<int> colour_by_depth;  // frame 0 is the outermost
    };
    std::vector<int> panel;  // step (31 x 256) / 40 = 198, truncated
    // The divisor 40 is half the shorter side of the 150 x 80 box. The innermost frame, depth 39,
    // gets 32 + 7722 / 256 = 62, so the end colour 63 is not reached.
    for (int depth = 0; depth < 40; ++depth) panel.push_back(32 + depth * 198 / 256);
    const Case cases[] = {
        {30, 30, 16, 31, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
        {30, 30, 31, 16, {31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17}},
        {150, 80, 32, 63, panel},
        {5, 5, 0, 4, {0, 2, 4}},  // an odd side reaches the end colour
        {7, 3, 10, 12, {10, 12}},
        {1, 10, 40, 50, {40}},  // a side of 1: one rectangle, no step to divide
        {0, 10, 40, 50, {}},
    };
    for (const Case& box : cases) {
        fill_screen_segment(BACKGROUND);
        draw_gradient_box(20, 30, box.width, box.height, box.start, box.end, GRADIENT_STYLE_NESTED);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int dx = x - 20, dy = y - 30;
                int expected = BACKGROUND;
                if (dx >= 0 && dx < box.width && dy >= 0 && dy < box.height) {
                    const int depth = std::min({dx, dy, box.width - 1 - dx, box.height - 1 - dy});
                    // at() throws if the table has fewer colours than the box has frames, so a new
                    // case needs (shorter side + 1) / 2 entries.
                    expected = box.colour_by_depth.at(static_cast<size_t>(depth));
                }
                // The counter rises on mismatches alone and limits the report to three pixels per
                // box.
                if (screen_at(x, y) != expected && wrong++ < 3) {
                    ADD_FAILURE() << box.width << " x " << box.height << " from " << box.start
                                  << " to " << box.end << ": pixel (" << x << ", " << y << ") is "
                                  << int{screen_at(x, y)} << ", not " << expected;
                }
            }
        }
    }
}

TEST_F(GradientBoxTest, AnyStyleButNestedDrawsNothing) {
    fill_screen_segment(BACKGROUND);
    for (uint16_t style : {0, 2, 0xFFFF}) draw_gradient_box(20, 30, 30, 30, 16, 31, style);
    EXPECT_TRUE(points_not(BACKGROUND).empty());
}

}  // namespace
}  // namespace vga_test
