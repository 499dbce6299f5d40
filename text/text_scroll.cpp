// Scrolling a rectangle of cells of the page at B800h:0 in the four directions.
#include <algorithm>
#include <cstdint>

#include "system/platform.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

// A rectangle in 0-based cells, and the amount it moves by, cut to the rectangle's size.
struct Scroll {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t amount;
    uint16_t fill;

    // Edges are inclusive, so left 5 with right 4 gives width 0; every scroll function returns on
    // this before touching the screen.
    bool empty() const { return width < 1 || height < 1; }
    // A fill word of 0 means no fill, so the vacated cells keep their old contents.
    bool filling() const { return fill != 0; }
};

Scroll scroll_of(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                 uint16_t fill) {
    Scroll scroll{};
    // The edges are read as signed 16-bit values, so FFFFh is column -1; nothing here clips them
    // to the page.
    scroll.left = static_cast<int16_t>(left);
    scroll.top = static_cast<int16_t>(top);
    scroll.width = int32_t{static_cast<int16_t>(right)} - scroll.left + 1;
    scroll.height = int32_t{static_cast<int16_t>(bottom)} - scroll.top + 1;
    // Kept unsigned, so FFFFh is 65535 and not -1; the callers cut it to the height or width,
    // which holds n between 0 and that size.
    scroll.amount = amount;
    scroll.fill = fill;
    return scroll;
}

// The cell at a 0-based column and row; the offset wraps inside the segment.
platform::FarPtr cell_at(int32_t column, int32_t row) {
    // Row 1, column 2 is byte 164. Column 80 of row 0 is byte 160, the same cell as column 0 of
    // row 1.
    return platform::FarPtr(TEXT_SCREEN_SEGMENT,
                            static_cast<uint16_t>(row * TEXT_ROW_BYTES + column * 2));
}

void copy_cell(int32_t from_column, int32_t from_row, int32_t to_column, int32_t to_row) {
    platform::poke16(cell_at(to_column, to_row), platform::peek16(cell_at(from_column, from_row)));
}

void copy_row(const Scroll& scroll, int32_t from_row, int32_t to_row) {
    for (int32_t x = 0; x < scroll.width; ++x) {
        copy_cell(scroll.left + x, from_row, scroll.left + x, to_row);
    }
}

void fill_cells(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t cell) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) platform::poke16(cell_at(left + x, top + y), cell);
    }
}

}  // namespace

// Rows are copied from the side the contents move towards, so overlapping moves are exact.
void text_scroll_up(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                    uint16_t fill) {
    const Scroll scroll = scroll_of(left, top, right, bottom, amount, fill);
    if (scroll.empty()) return;
    // With height 5 and amount 2, rows 2 to 4 land on rows 0 to 2, and rows 3 and 4 are filled. An
    // amount of 5 or more copies nothing and fills the whole rectangle.
    const int32_t n = std::min(scroll.amount, scroll.height);
    if (n > 0) {
        for (int32_t y = 0; y < scroll.height - n; ++y) {
            copy_row(scroll, scroll.top + y + n, scroll.top + y);
        }
    }
    if (scroll.filling()) {
        fill_cells(scroll.left, scroll.top + scroll.height - n, scroll.width, n, scroll.fill);
    }
}

void text_scroll_down(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill) {
    const Scroll scroll = scroll_of(left, top, right, bottom, amount, fill);
    if (scroll.empty()) return;
    const int32_t n = std::min(scroll.amount, scroll.height);
    if (n > 0) {
        // Runs from the bottom: with height 5 and n = 2, row 2 goes to row 4 first. Starting at
        // row 0 would overwrite row 2 before it was read.
        for (int32_t y = scroll.height - n - 1; y >= 0; --y) {
            copy_row(scroll, scroll.top + y, scroll.top + y + n);
        }
    }
    if (scroll.filling()) fill_cells(scroll.left, scroll.top, scroll.width, n, scroll.fill);
}

void text_scroll_left(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill) {
    const Scroll scroll = scroll_of(left, top, right, bottom, amount, fill);
    if (scroll.empty()) return;
    const int32_t n = std::min(scroll.amount, scroll.width);
    for (int32_t y = scroll.top; y < scroll.top + scroll.height; ++y) {
        if (n > 0) {
            // Ascending order reads each cell before it is overwritten: with n = 1, column 0 takes
            // column 1, then column 1 takes column 2.
            for (int32_t x = 0; x < scroll.width - n; ++x) {
                copy_cell(scroll.left + x + n, y, scroll.left + x, y);
            }
        }
        if (scroll.filling()) fill_cells(scroll.left + scroll.width - n, y, n, 1, scroll.fill);
    }
}

void text_scroll_right(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                       uint16_t amount, uint16_t fill) {
    const Scroll scroll = scroll_of(left, top, right, bottom, amount, fill);
    if (scroll.empty()) return;
    const int32_t n = std::min(scroll.amount, scroll.width);
    for (int32_t y = scroll.top; y < scroll.top + scroll.height; ++y) {
        if (n > 0) {
            // Descending for the same reason: with width 4 and n = 1, column 2 goes to 3, 1 to 2,
            // then 0 to 1. Ascending would smear column 0 across the row.
            for (int32_t x = scroll.width - n - 1; x >= 0; --x) {
                copy_cell(scroll.left + x, y, scroll.left + x + n, y);
            }
        }
        if (scroll.filling()) fill_cells(scroll.left, y, n, 1, scroll.fill);
    }
}
