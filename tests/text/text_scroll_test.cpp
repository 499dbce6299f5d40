/*
 * Scrolls rectangles of the text page in four directions and compares the whole page with a model.
 * Each case fills the page with distinct words, takes a snapshot, runs the real scroll and checks
 * the result against expected_after, which works from the snapshot alone. Rectangles have
 * inclusive edges, and a fill of 0 means that vacated cells keep their old contents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/program_machine.hpp"
#include "text/text.hpp"
#include "text/text_state.hpp"

namespace {

// The page as an array of cells, 0-based columns and rows as the scrolls take them.
using Page = std::vector<uint16_t>;

uint16_t& at(Page& page, int column, int row) {
    return page[row * 80 + column];
}

// A page whose every cell is different, so that any misplaced copy shows.
void fill_distinct() {
    for (uint16_t index = 0; index < 2000; ++index) {
        // The values run from 0x0100 to 0x08CF, below the fills used in the tests, so a filled
        // cell cannot be mistaken for a moved one.
        platform::poke16(platform::FarPtr(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(2 * index)),
                         static_cast<uint16_t>(0x0100 + index));
    }
}

Page read_page() {
    Page page(2000);
    for (uint16_t index = 0; index < 2000; ++index) {
        page[index] = platform::peek16(
            platform::FarPtr(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(2 * index)));
    }
    return page;
}

enum class Direction { up, down, left, right };

struct ScrollCase {
    const char* name;
    Direction direction;
    int left, top, right, bottom;
    int amount;
    uint16_t fill;
};

// What a scroll must leave, worked out per destination cell: the cell `amount` places against
// the move when that lies inside the rectangle, otherwise the fill (or, with fill 0, the cell
// as it was). An amount past the rectangle's size vacates all of it.
Page expected_after(const Page& before, const ScrollCase& test) {
    // Starting from a copy covers everything outside the rectangle and the cells that a fill of 0
    // leaves alone.
    Page page = before;
    for (int row = test.top; row <= test.bottom; ++row) {
        for (int column = test.left; column <= test.right; ++column) {
            int source_column = column;
            int source_row = row;
            switch (test.direction) {
                case Direction::up:
                    // Moving up means reading from below. For rows 5 to 12 and an amount of 2,
                    // rows 5 to 10 take rows 7 to 12, and rows 11 and 12 are vacated.
                    source_row = row + test.amount;
                    break;
                case Direction::down:
                    source_row = row - test.amount;
                    break;
                case Direction::left:
                    source_column = column + test.amount;
                    break;
                case Direction::right:
                    source_column = column - test.amount;
                    break;
            }
            // This test also keeps the index below within the page: 500 places to the right would
            // make the source of column 10 column -490.
            const bool inside = source_column >= test.left && source_column <= test.right &&
                                source_row >= test.top && source_row <= test.bottom;
            if (inside) {
                // Reading from the snapshot, not from the page being built, means that overlap
                // between source and destination cannot matter here. The real scroll works in
                // place and has to choose its copying order.
                at(page, column, row) = before[source_row * 80 + source_column];
            } else if (test.fill != 0) {
                at(page, column, row) = test.fill;
            }
        }
    }
    return page;
}

void scroll(const ScrollCase& test) {
    // The scrolls take words, while the model needs signed numbers for sources that fall left of
    // or above the page.
    const auto word = [](int value) { return static_cast<uint16_t>(value); };
    const uint16_t left = word(test.left), top = word(test.top), right = word(test.right),
                   bottom = word(test.bottom), amount = word(test.amount);
    switch (test.direction) {
        case Direction::up:
            text_scroll_up(left, top, right, bottom, amount, test.fill);
            break;
        case Direction::down:
            text_scroll_down(left, top, right, bottom, amount, test.fill);
            break;
        case Direction::left:
            text_scroll_left(left, top, right, bottom, amount, test.fill);
            break;
        case Direction::right:
            text_scroll_right(left, top, right, bottom, amount, test.fill);
            break;
    }
}

TEST(TextScrollTest, EachDirectionMovesTheRectangleAndFillsWhatItVacates) {
    test_support::ProgramMachine pc;
    // Columns 10 to 19 and rows 5 to 12 make 10 by 8 cells, so amounts of 8 up and 10 left vacate
    // exactly everything, and 40 and 500 go past it. With an amount of 0 each cell is its own
    // source, so the fill must not appear.
    const std::vector<ScrollCase> cases = {
        {"whole screen up, shade fill", Direction::up, 0, 0, 79, 24, 1, 0x4FB0},
        {"up by 2", Direction::up, 10, 5, 19, 12, 2, 0x1E2A},
        {"down by 3", Direction::down, 10, 5, 19, 12, 3, 0x1E2A},
        {"left by 4", Direction::left, 10, 5, 19, 12, 4, 0x1E2A},
        {"right by 1 on one row", Direction::right, 30, 7, 40, 7, 1, 0x1E2A},
        {"up without fill keeps the vacated rows", Direction::up, 10, 5, 19, 12, 2, 0},
        {"down without fill", Direction::down, 10, 5, 19, 12, 2, 0},
        {"left without fill", Direction::left, 10, 5, 19, 12, 2, 0},
        {"right without fill", Direction::right, 10, 5, 19, 12, 2, 0},
        {"up by the full height fills it all", Direction::up, 10, 5, 19, 12, 8, 0x2B2D},
        {"down by more than the height", Direction::down, 10, 5, 19, 12, 40, 0x2B2D},
        {"left by the full width", Direction::left, 10, 5, 19, 12, 10, 0x2B2D},
        {"right by more than the width", Direction::right, 10, 5, 19, 12, 500, 0x2B2D},
        {"by 0 with a fill changes nothing", Direction::up, 10, 5, 19, 12, 0, 0x2B2D},
        {"full-width scroll without fill changes nothing", Direction::left, 10, 5, 19, 12, 10, 0},
        {"one cell", Direction::right, 3, 3, 3, 3, 1, 0x2B2D},
    };
    for (const ScrollCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new fill per case keeps one scroll's result from becoming the next one's starting
        // page.
        fill_distinct();
        const Page before = read_page();
        scroll(test);
        EXPECT_EQ(read_page(), expected_after(before, test));
    }
}

TEST(TextScrollTest, RectanglesTurnedInsideOutAreLeftAlone) {
    test_support::ProgramMachine pc;
    fill_distinct();
    const Page before = read_page();
    // In 16 bits the width 10 - 20 + 1 is 65527, so a scroll that did not compare the edges first
    // would run far outside the rectangle. The nonzero fill makes even a vacated cell visible.
    text_scroll_up(20, 5, 10, 12, 1, 0x2B2D);    // right before left
    text_scroll_down(10, 12, 19, 5, 1, 0x2B2D);  // bottom above top
    text_scroll_left(20, 5, 10, 12, 1, 0x2B2D);
    text_scroll_right(10, 12, 19, 5, 1, 0x2B2D);
    EXPECT_EQ(read_page(), before);
}

}  // namespace
