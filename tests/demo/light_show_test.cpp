/*
 * Calls the picture and beat steps of scenes two and three directly, without the driver, and
 * checks the pixels they draw and the DAC entries they program. Random choices are made
 * predictable in two ways: the numbers are read ahead before a picture consumes them, or the
 * generator is put in a state that gives chosen numbers just before a beat. Tests common to both
 * scenes go through the scenes() table, drawing the picture before the first beat.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "demo/colour_groups.hpp"
#include "demo/scenes.hpp"
#include "machine/vga.hpp"
#include "tests/demo/scene_fixture.hpp"

namespace scene_test {
namespace {

constexpr uint8_t DARK_RED = 112;
constexpr uint8_t GRID = 192;

// The square's top left corner, and the colour of its outermost frame, which is the first index of
// its group.
struct Square {
    int x, y, first;
};

class LightShowTest : public SceneTest {
  protected:
    // Whether every entry the group's ramp programs, apart from its black first one, is lit.
    bool lit(const ColourGroup& group) {
        // The first entry is skipped because it is black in a lit group too; end_index is one past
        // the last.
        for (int index = group.first_index + 1; index < group.end_index; ++index) {
            if (dac(index) == Colour{0, 0, 0}) return false;
        }
        return true;
    }
    // The scene-two squares with the groups the next 32 draws give them, row by row.
    std::vector<Square> scene_two_squares() {
        const std::vector<uint16_t> groups = next_draws(std::vector<uint16_t>(32, 4));
        std::vector<Square> squares;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 8; ++column) {
                // The size before the push is the index of this square's draw, so draws and
                // squares pair up row by row. A draw of 3 gives first colour 48; the last square
                // starts at 272,154.
                squares.push_back({20 + 36 * column, 40 + 38 * row, groups[squares.size()] * 16});
            }
        }
        return squares;
    }
};

TEST_F(LightShowTest, SceneTwoKeepsItsGridOnlyOutsideTheSquares) {
    // Read ahead before the picture is drawn, because the picture uses up these very draws.
    const std::vector<Square> squares = scene_two_squares();
    scene_two_picture();
    // Holds the first colour of the square covering each pixel, or -1 where there is none.
    std::vector<int> inside(WIDTH * HEIGHT, -1);
    for (const Square& square : squares) {
        for (int y = square.y; y < square.y + 30; ++y) {
            for (int x = square.x; x < square.x + 30; ++x) inside[y * WIDTH + x] = square.first;
        }
        // Dark at the edge, brightest in the centre: 15 frames in g to g + 14.
        EXPECT_EQ(pixel(square.x, square.y), square.first);
        EXPECT_EQ(pixel(square.x + 29, square.y + 29), square.first);
        EXPECT_EQ(pixel(square.x + 14, square.y + 14), square.first + 14);
        EXPECT_EQ(pixel(square.x + 15, square.y + 15), square.first + 14);
    }
    std::set<uint8_t> headline;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t shown = pixel(x, y);
            const int first = inside[y * WIDTH + x];
            if (first >= 0) {
                ASSERT_TRUE(shown >= first && shown <= first + 14) << x << "," << y;
                continue;
            }
            // Tested before the grid because the headline lies over it, and its pixels would
            // otherwise fail the grid check.
            if (shown == 5 || shown == 222) {
                ASSERT_TRUE(x >= 30 && x <= 285 && y >= 5 && y <= 31) << x << "," << y;
                headline.insert(shown);
                continue;
            }
            // Grid lines run through every third column and row from 1: 4,2 lies on column 4 and
            // is grid, while 3,2 is on neither and stays dark red.
            const bool on_grid = x % 3 == 1 || y % 3 == 1;
            ASSERT_EQ(shown, on_grid ? GRID : DARK_RED) << x << "," << y;
        }
    }
    // The loop shows only where these colours may lie; the set shows that both were really drawn.
    EXPECT_EQ(headline, (std::set<uint8_t>{5, 222}));
}

TEST_F(LightShowTest, SceneThreeDrawsTheLineAndFourPanelsOnBlack) {
    scene_three_picture();
    // The colours of the outermost and the innermost frame, 39 steps apart: 32 + 39 * 31 / 40
    // gives 62, and 128 + 39 * 32 / 40 gives 159.
    struct Panel {
        int x, y, first, last;
    };
    // 40 frames each, so the colour steps by 31/40 or 32/40: the centres of the first three
    // stop one below their end index, the yellow one at 159.
    const Panel panels[] = {
        {5, 20, 32, 62}, {164, 20, 64, 94}, {5, 109, 96, 126}, {164, 109, 128, 159}};
    std::set<uint8_t> text;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t shown = pixel(x, y);
            // One past the yellow panel's last colour, so a ramp that ran a step too far would be
            // caught here.
            ASSERT_NE(shown, 160) << x << "," << y;
            const Panel* in = nullptr;
            for (const Panel& panel : panels) {
                if (x >= panel.x && x < panel.x + 150 && y >= panel.y && y < panel.y + 80) {
                    in = &panel;
                }
            }
            if (in != nullptr) {
                ASSERT_TRUE(shown >= in->first && shown <= in->last) << x << "," << y;
            } else if (shown != 0) {
                ASSERT_TRUE(x >= 30 && x <= 269 && y >= 5 && y <= 13) << x << "," << y;
                text.insert(shown);
            }
        }
    }
    EXPECT_EQ(text, (std::set<uint8_t>{1, 8}));
    for (const Panel& panel : panels) {
        EXPECT_EQ(pixel(panel.x, panel.y), panel.first);
        // With 40 frames in 80 rows the innermost frame takes rows 39 and 40 of the panel, so this
        // point lies on it.
        EXPECT_EQ(pixel(panel.x + 75, panel.y + 40), panel.last) << "the brightest in the centre";
    }
}

struct SceneCase {
    const char* name;
    std::function<void()> picture;
    std::function<void()> beat;
    const ColourGroups& groups;
};

const std::vector<SceneCase>& scenes() {
    static const std::vector<SceneCase> cases = {
        {"scene two", scene_two_picture, scene_two_beat, SCENE_TWO_GROUPS},
        {"scene three", scene_three_picture, scene_three_beat, SCENE_THREE_GROUPS},
    };
    return cases;
}

TEST_F(LightShowTest, PicturesLightEveryGroupFromBlackTowardsItsColour) {
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        scene.picture();
        for (const ColourGroup& group : scene.groups) {
            EXPECT_EQ(dac(group.first_index), (Colour{0, 0, 0}));
            const Colour last = dac(group.end_index - 1);
            const Colour full{static_cast<uint8_t>(group.red), static_cast<uint8_t>(group.green),
                              static_cast<uint8_t>(group.blue)};
            for (int component = 0; component < 3; ++component) {
                if (full[component] == 0) {
                    EXPECT_EQ(last[component], 0);
                } else {
                    // A component the group uses ends at 51 to 59, short of the 6-bit DAC's
                    // maximum of 63, and one it does not use stays at 0.
                    EXPECT_GT(last[component], 50);
                    EXPECT_LT(last[component], 60);
                }
            }
        }
    }
}

TEST_F(LightShowTest, ABeatDrawingTwoOneOneTwoLightsGreenAndYellowOnly) {
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        scene.picture();
        // Set after the picture, which may draw numbers itself. The beat makes one draw of 2 for
        // each group in table order: a 2 lights the group, a 1 leaves it black.
        make_next_draws(2, {2, 1, 1, 2});
        // Bit 0 is the first channel's beat and sets the step off; bit 3 is there to show that the
        // other bits are cleared along with it.
        beat_flags() = 0x0009;
        scene.beat();
        EXPECT_EQ(beat_flags(), 0);
        const ColourGroup& green = scene.groups[0];
        const ColourGroup& yellow = scene.groups[3];
        EXPECT_TRUE(lit(green));
        EXPECT_TRUE(lit(yellow));
        for (const ColourGroup* dark : {&scene.groups[1], &scene.groups[2]}) {
            for (int index = dark->first_index; index < dark->end_index; ++index) {
                EXPECT_EQ(dac(index), (Colour{0, 0, 0})) << index;
            }
        }
        // Lit means the picture's full ramp again.
        const Colour green_top = dac(green.end_index - 1);
        EXPECT_EQ(green_top[0], 0);
        EXPECT_GT(green_top[1], 50);
        EXPECT_EQ(green_top[2], 0);
    }
}

TEST_F(LightShowTest, FirstEntriesStayBlackAndSceneThreeNeverTouchesEntry160) {
    // Read before either picture is drawn, so the comparison at the end covers both pictures and
    // all 80 beats.
    const Colour entry_160 = dac(160);
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        scene.picture();
        for (int beat = 0; beat < 40; ++beat) {
            beat_flags() = 1;
            scene.beat();
            for (const ColourGroup& group : scene.groups) {
                ASSERT_EQ(dac(group.first_index), (Colour{0, 0, 0})) << group.first_index;
            }
        }
    }
    EXPECT_EQ(dac(160), entry_160);
    // The first reading is itself compared with the palette that the mode set loads, which rules
    // out an entry already altered before the test began.
    const machine::Rgb6 loaded = machine::default_graphics_palette()[160];
    EXPECT_EQ(entry_160, (Colour{loaded.red, loaded.green, loaded.blue}));
}

TEST_F(LightShowTest, WithoutTheFirstChannelsBeatNothingChanges) {
    for (const SceneCase& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        scene.picture();
        const auto palette = dac_entries();
        const uint16_t draws = draws_made();
        for (int iteration = 0; iteration < 10; ++iteration) {
            // Bits 1 to 3 without bit 0: the beat must do nothing and leave them set.
            beat_flags() = 0x000E;
            scene.beat();
            EXPECT_EQ(beat_flags(), 0x000E);
        }
        EXPECT_EQ(dac_entries(), palette);
        // Draws are counted as well, since a beat that drew numbers and changed no colour would
        // still shift every later random choice.
        EXPECT_EQ(draws_made(), draws);
    }
}

}  // namespace
}  // namespace scene_test
