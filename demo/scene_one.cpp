// Scene one: a red headline, a tree of random green strokes on a brown trunk, falling snow, and
// the figure with its sack walking along the bottom edge one step per beat, dropping a heap of
// presents at the foot of the tree each time it reaches its turning point.
#include "demo/beat.hpp"
#include "demo/scene_data.hpp"
#include "demo/scenes.hpp"
#include "demo/snowfall.hpp"
#include "system/random.hpp"
#include "vga/block_text.hpp"
#include "vga/palette.hpp"
#include "vga/sprite.hpp"
#include "vga/surface.hpp"

namespace {

constexpr uint16_t BLACK = 0;
constexpr uint16_t BLUE = 1;
constexpr uint16_t RED = 4;
constexpr uint16_t BROWN = 6;

constexpr uint16_t HEADLINE_X = 30;
constexpr uint16_t HEADLINE_Y = 5;

constexpr uint16_t TRUNK_X = 266;
constexpr uint16_t TRUNK_Y = 50;
constexpr uint16_t TRUNK_WIDTH = 7;
constexpr uint16_t TRUNK_HEIGHT = 145;

// Sixteen greens from the brightest at 64 to the darkest at 79.
constexpr uint16_t FIRST_GREEN = 64;
constexpr uint16_t GREENS = 16;
constexpr uint16_t BRANCHES = 350;
constexpr uint16_t BRANCH_X = 269;  // the trunk's middle column
constexpr uint16_t BRANCH_DROP = 50;

constexpr uint16_t FIGURE_Y = 160;
constexpr uint16_t FIGURE_STEP = 3;
constexpr uint16_t FIGURE_TURN = 186;  // the first place it never reaches: 183 is its last
constexpr uint16_t FIGURE_ERASE_WIDTH = FIGURE_LAST_COLUMN + 1;

// The presents' colours, in the order they are dropped; 7, the snow's colour, is left out so
// that the snow can never take a present for a flake.
constexpr uint16_t PRESENT_COLOURS[] = {10, 9, 8, 6, 5, 4, 3, 2, 1};

platform::FarPtr data_far(uint16_t near_address) {
    return platform::data_address(near_address);
}

void draw_branches() {
    for (uint16_t branch = 0; branch < BRANCHES; ++branch) {
        const auto colour = static_cast<uint16_t>(random_number(GREENS) + FIRST_GREEN - 1);
        const auto top = static_cast<uint16_t>(random_number(100) + 30);
        const auto end_x = static_cast<uint16_t>(random_number(100) + 219);
        draw_line(BRANCH_X, top, end_x, static_cast<uint16_t>(top + BRANCH_DROP), colour);
    }
}

// Nine boxes at the foot of the tree, over whatever is there; never erased, so the heap grows
// with every walk. The lowest may reach rows 200 to 203, which are not shown.
void drop_presents() {
    for (const uint16_t colour : PRESENT_COLOURS) {
        const auto height = static_cast<uint16_t>(random_number(10) + 6);
        const auto width = static_cast<uint16_t>(random_number(20) + 6);
        const auto y = static_cast<uint16_t>(random_number(10) + 178);
        const auto x = static_cast<uint16_t>(random_number(68) + 225);
        fill_rect(x, y, width, height, colour);
    }
}

}  // namespace

void scene_one_picture() {
    draw_block_text(HEADLINE_X, HEADLINE_Y, 2, 3, RED, BLUE,
                    platform::far_address_of(scene_texts().headline));
    fill_rect(TRUNK_X, TRUNK_Y, TRUNK_WIDTH, TRUNK_HEIGHT, BROWN);
    for (uint16_t green = 0; green < GREENS; ++green) {
        set_palette_entry(FIRST_GREEN + green, 0, static_cast<uint16_t>(63 - 4 * green), 0);
    }
    draw_branches();
    snow_init();
}

void scene_one_frame() {
    if (!take_beat()) {
        snow_step();
        return;
    }
    SceneOneState& scene = scene_one_state();
    fill_rect(scene.figure_x, FIGURE_Y, FIGURE_ERASE_WIDTH, FIGURE_HEIGHT, BLACK);
    // Flakes may now fall into the erased place; the figure covers them only where it has
    // pixels.
    snow_step();
    scene.figure_x = static_cast<uint16_t>(scene.figure_x + FIGURE_STEP);
    if (scene.figure_x >= FIGURE_TURN) {
        scene.figure_x = 0;
        drop_presents();
    }
    scene.figure_frame = static_cast<uint16_t>(scene.figure_frame + 1);
    if (scene.figure_frame >= WALK_CYCLE_POSES) scene.figure_frame = 0;
    draw_sprite(data_far(scene.figure_frames[scene.figure_frame]), scene.figure_x, FIGURE_Y);
}

void scene_one_clean_up() {
    snow_free();
}
