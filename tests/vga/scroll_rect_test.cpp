#include "vga/scroll_rect.hpp"

#include "tests/vga/vga_fixture.hpp"
#include "vga/surface.hpp"

namespace vga_test {
namespace {

using ScrollRectTest = VgaTest;

enum class Move { up, down, left, right };

using Scroll = void (*)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t);

Scroll operation(Move move) {
    switch (move) {
        case Move::up:
            return scroll_rect_up;
        case Move::down:
            return scroll_rect_down;
        case Move::left:
            return scroll_rect_left;
        case Move::right:
            return scroll_rect_right;
    }
    return nullptr;
}

uint8_t pattern(int x, int y) {
    return static_cast<uint8_t>(1 + (x * 3 + y * 7) % 251);
}

struct Case {
    Move move;
    int left, top, right, bottom, amount;
    uint16_t fill;
};

// What the screen should hold after the scroll: inside the rectangle each pixel shows the one
// `amount` away against the move, or, where that lies outside the rectangle, the fill colour
// (or what was there, with no fill). Outside the rectangle nothing changes.
uint8_t expected_after(const Case& scroll, int x, int y) {
    const bool inside =
        x >= scroll.left && x <= scroll.right && y >= scroll.top && y <= scroll.bottom;
    if (!inside) return pattern(x, y);
    int from_x = x, from_y = y;
    switch (scroll.move) {
        case Move::up:
            from_y += scroll.amount;
            break;
        case Move::down:
            from_y -= scroll.amount;
            break;
        case Move::left:
            from_x += scroll.amount;
            break;
        case Move::right:
            from_x -= scroll.amount;
            break;
    }
    const bool source_inside = from_x >= scroll.left && from_x <= scroll.right &&
                               from_y >= scroll.top && from_y <= scroll.bottom;
    if (source_inside) return pattern(from_x, from_y);
    return scroll.fill == NO_FILL ? pattern(x, y) : static_cast<uint8_t>(scroll.fill);
}

TEST_F(ScrollRectTest, EachDirectionMovesInsideTheRectangleAndFillsWhatItVacates) {
    const Case cases[] = {
        // An odd width, so the vertical moves copy a trailing single byte.
        {Move::up, 10, 20, 30, 34, 3, 0x0C},       {Move::up, 10, 20, 30, 34, 3, NO_FILL},
        {Move::down, 10, 20, 30, 34, 3, 0x0C},     {Move::down, 10, 20, 30, 34, 3, NO_FILL},
        {Move::left, 10, 20, 30, 34, 3, 0x0C},     {Move::left, 10, 20, 30, 34, 3, NO_FILL},
        {Move::right, 10, 20, 30, 34, 3, 0x0C},    {Move::right, 10, 20, 30, 34, 3, NO_FILL},
        {Move::up, 0, 0, 319, 199, 1, 0x0000},      // the whole screen up, row 199 cleared
        {Move::down, 5, 5, 8, 8, 1, 0x00FF},        // only FFFFh means no fill
        {Move::right, 40, 50, 60, 50, 1, NO_FILL},  // one row: the right-most pixel is lost
        {Move::left, 40, 50, 60, 60, 21, 0x0A},     // the full width fills it all
        {Move::left, 40, 50, 60, 60, 21, NO_FILL},  // ... or changes nothing
        {Move::up, 40, 50, 60, 60, 11, 0x0B},       // the full height, too
        {Move::down, 40, 50, 60, 60, 500, 0x0B},    // an amount past it vacates the rectangle
        {Move::right, 40, 50, 60, 60, 0, 0x0B},     // nothing to move or fill
    };
    for (const Case& scroll : cases) {
        for (int y = 0; y < 205; ++y) {
            for (int x = 0; x < 320 && y * 320 + x < 0x10000; ++x) screen_at(x, y) = pattern(x, y);
        }
        operation(scroll.move)(scroll.left, scroll.top, scroll.right, scroll.bottom, scroll.amount,
                               scroll.fill);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (screen_at(x, y) != expected_after(scroll, x, y) && wrong++ < 3) {
                    ADD_FAILURE() << "move " << static_cast<int>(scroll.move) << " of ("
                                  << scroll.left << ", " << scroll.top << ")-(" << scroll.right
                                  << ", " << scroll.bottom << ") by " << scroll.amount << " fill "
                                  << scroll.fill << ": pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

TEST_F(ScrollRectTest, EmptyRectanglesTouchNothing) {
    fill_screen_segment(0x33);
    scroll_rect_up(20, 20, 19, 30, 1, 0x01);    // right left of left
    scroll_rect_down(20, 30, 40, 29, 1, 0x01);  // bottom above top
    scroll_rect_left(20, 20, 19, 30, 1, 0x01);
    scroll_rect_right(20, 30, 40, 29, 1, 0x01);
    EXPECT_TRUE(points_not(0x33).empty());
}

TEST_F(ScrollRectTest, WorksOnTheScreenWhateverTheViewport) {
    viewport_set(0x5000, 0, 100, 100);
    fill_screen_segment(0x33);
    scroll_rect_up(0, 0, 9, 1, 1, 0x01);
    EXPECT_EQ(
        points_of(0x01),
        (Points{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
}

}  // namespace
}  // namespace vga_test
