// Scene two: a dark red screen under a fine grid wiped in from the bottom-right corner, the
// headline, and 32 small glowing squares in the four colour groups.
#include "demo/colour_groups.hpp"
#include "demo/scene_data.hpp"
#include "demo/scenes.hpp"
#include "system/random.hpp"
#include "vga/block_text.hpp"
#include "vga/gradient_box.hpp"
#include "vga/surface.hpp"

namespace {

constexpr uint16_t DARK_RED = 112;
constexpr uint16_t GRID_GREEN = 192;  // very dark green
constexpr uint16_t MAGENTA = 5;
constexpr uint16_t GREYISH_BLUE = 222;

constexpr uint16_t GRID_SPACING = 3;
constexpr uint16_t LAST_COLUMN = 319;
constexpr uint16_t LAST_ROW = 199;

constexpr uint16_t SQUARE_SIDE = 30;
constexpr uint16_t SQUARE_ROWS[] = {40, 78, 116, 154};
constexpr uint16_t SQUARE_COLUMNS[] = {20, 56, 92, 128, 164, 200, 236, 272};
constexpr uint16_t GROUP_SPAN = 16;

// Lines on every column and row that leaves 1 over when divided by 3, from the right and bottom
// edges towards the top-left corner, each column followed by its row while there is one.
void wipe_grid() {
    for (int line = LAST_COLUMN; line >= 0; line -= GRID_SPACING) {
        const auto c = static_cast<uint16_t>(line);
        draw_line(c, 0, c, LAST_ROW, GRID_GREEN);
        if (c <= LAST_ROW) draw_line(0, c, LAST_COLUMN, c, GRID_GREEN);
    }
}

}  // namespace

void scene_two_picture() {
    clear_screen(DARK_RED);
    wipe_grid();
    draw_block_text(30, 5, 2, 3, MAGENTA, GREYISH_BLUE,
                    platform::far_address_of(scene_texts().headline));
    colour_groups_light(SCENE_TWO_GROUPS);
    // One random group per square, row by row and left to right: dark at the edge, brightest
    // in the centre.
    for (const uint16_t y : SQUARE_ROWS) {
        for (const uint16_t x : SQUARE_COLUMNS) {
            const auto first = static_cast<uint16_t>(random_number(4) * GROUP_SPAN);
            draw_gradient_box(x, y, SQUARE_SIDE, SQUARE_SIDE, first,
                              static_cast<uint16_t>(first + GROUP_SPAN - 1), GRADIENT_STYLE_NESTED);
        }
    }
}

void scene_two_beat() {
    colour_groups_beat(SCENE_TWO_GROUPS);
}
