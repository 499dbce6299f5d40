// Scene three: on black, a small grey line and four large glowing panels, one per colour group,
// two by two.
#include "demo/colour_groups.hpp"
#include "demo/scene_data.hpp"
#include "demo/scenes.hpp"
#include "vga/block_text.hpp"
#include "vga/gradient_box.hpp"
#include "vga/surface.hpp"

namespace {

constexpr uint16_t BLACK = 0;
constexpr uint16_t BLUE = 1;
constexpr uint16_t DARK_GREY = 8;

constexpr uint16_t PANEL_WIDTH = 150;
constexpr uint16_t PANEL_HEIGHT = 80;

struct Panel {
    uint16_t x;
    uint16_t y;
    uint16_t first_colour;
    uint16_t end_colour;
};

// Top left, top right, bottom left, bottom right: green, blue, red, yellow.
constexpr Panel PANELS[] = {
    {5, 20, 32, 63},
    {164, 20, 64, 95},
    {5, 109, 96, 127},
    {164, 109, 128, 160},
};

}  // namespace

void scene_three_picture() {
    clear_screen(BLACK);
    draw_block_text(30, 5, 1, 1, DARK_GREY, BLUE,
                    platform::far_address_of(scene_texts().dark_room_line));
    colour_groups_light(SCENE_THREE_GROUPS);
    for (const Panel& panel : PANELS) {
        draw_gradient_box(panel.x, panel.y, PANEL_WIDTH, PANEL_HEIGHT, panel.first_colour,
                          panel.end_colour, GRADIENT_STYLE_NESTED);
    }
}

void scene_three_beat() {
    colour_groups_beat(SCENE_THREE_GROUPS);
}
