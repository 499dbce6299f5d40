/*
 * Checks scene one from its figure images to its clean-up, calling its steps directly. The picture
 * comes first, as it draws the tree and sets up the snow; each frame then moves the snow and, when
 * bit 0 of the beat flags is set, walks the figure one step. A beat at the figure's last place
 * sends it back to the left edge and drops the presents. Where the outcome is random, a test reads
 * the coming draws ahead and works out the pixels from them, so the order and number of draws are
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "demo/figure_images.hpp"
#include "demo/scene_data.hpp"
#include "demo/scenes.hpp"
#include "demo/snowfall.hpp"
#include "tests/demo/scene_fixture.hpp"

namespace scene_test {
namespace {

constexpr int FIGURE_TOP = 160;
constexpr uint8_t BROWN = 6;
constexpr uint8_t FIRST_GREEN = 64;
constexpr uint8_t LAST_GREEN = 79;

bool is_green(uint8_t colour) {
    return colour >= FIRST_GREEN && colour <= LAST_GREEN;
}

struct Box {
    int left, top, right, bottom;  // inclusive
    bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

constexpr Box HEADLINE{30, 5, 285, 31};
constexpr Box TRUNK{266, 50, 272, 194};
// The bounds follow from the strokes' draws of 1 to 100: they start at rows 31 to 130, end 50 rows
// lower, at most at 180, and reach columns 220 to 319.
constexpr Box CROWN{220, 31, 319, 180};

class SceneOneTest : public SceneTest {
  protected:
    // A frame with the beat flags as given.
    void frame(uint16_t flags) {
        // Set anew for each frame, because a frame that takes a beat clears them.
        beat_flags() = flags;
        scene_one_frame();
    }
};

TEST(FigureImages, ThreePosesOfTheAllowedColoursInColumnsSixToTwentySeven) {
    const std::set<uint8_t> allowed = {0,  4,  24, 25, 26, 27, 28, 29,  30,
                                       31, 40, 42, 43, 64, 88, 91, 113, 127};
    const FigureImage* poses[] = {&FIGURE_STAND, &FIGURE_STRIDE_1, &FIGURE_STRIDE_2};
    for (const FigureImage* pose : poses) {
        EXPECT_EQ(pose->width, 32);
        EXPECT_EQ(pose->height, 40);
        int greens = 0;
        // Starts one below the last row, so a pose without any green pixel fails the check for the
        // sack's top as well.
        int highest_green_row = 40;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 32; ++x) {
                const uint8_t colour = pose->pixels[y * 32 + x];
                EXPECT_TRUE(allowed.count(colour)) << int{colour} << " at " << x << "," << y;
                if (colour != 0) {
                    EXPECT_TRUE(x >= 6 && x <= 27) << x << "," << y;
                }
                if (colour == 64) {
                    ++greens;
                    highest_green_row = std::min(highest_green_row, y);
                }
            }
        }
        EXPECT_EQ(greens, 2) << "two bright green pixels at the sack";
        EXPECT_LT(highest_green_row, 10) << "near the top of the sack";
    }
    // The poses differ only below the head: the legs, and the near arm of the strides.
    EXPECT_TRUE(
        std::equal(FIGURE_STAND.pixels, FIGURE_STAND.pixels + 12 * 32, FIGURE_STRIDE_1.pixels));
    // Rows 28 to 39 are the legs; were they alike, the walk would show no movement.
    EXPECT_FALSE(std::equal(FIGURE_STAND.pixels + 28 * 32, FIGURE_STAND.pixels + 40 * 32,
                            FIGURE_STRIDE_1.pixels + 28 * 32));
    EXPECT_FALSE(std::equal(FIGURE_STRIDE_1.pixels + 28 * 32, FIGURE_STRIDE_1.pixels + 40 * 32,
                            FIGURE_STRIDE_2.pixels + 28 * 32));
}

TEST_F(SceneOneTest, PictureDrawsHeadlineTrunkAndTreeAndStartsTheSnow) {
    // The last of the 350 strokes is drawn over everything before it.
    const std::vector<uint16_t> last_stroke = skip_then_next(349 * 3, 16, {16, 100, 100});
    scene_one_picture();

    for (int green = 0; green < 16; ++green) {
        EXPECT_EQ(dac(FIRST_GREEN + green), (Colour{0, static_cast<uint8_t>(63 - 4 * green), 0}));
    }
    std::set<uint8_t> headline_colours;
    // Rows 200 and up are below the visible picture but in the same 64 KB segment, so a stroke
    // running off the bottom would be found too. Offsets past 0xFFFF wrap round to row 0 in
    // pixel().
    for (int y = 0; y < 205; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t colour = pixel(x, y);
            if (colour == 0) continue;
            if (colour == 1 || colour == 4) {
                ASSERT_TRUE(HEADLINE.holds(x, y)) << x << "," << y;
                headline_colours.insert(colour);
            } else if (colour == BROWN) {
                ASSERT_TRUE(TRUNK.holds(x, y)) << x << "," << y;
            } else {
                ASSERT_TRUE(is_green(colour) && CROWN.holds(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(headline_colours, (std::set<uint8_t>{1, 4}));
    // Below the crown the trunk is whole; its middle column carries every stroke's start.
    for (int y = 181; y <= 194; ++y) {
        for (int x = 266; x <= 272; ++x) ASSERT_EQ(pixel(x, y), BROWN) << x << "," << y;
    }
    // Above the trunk the middle column is green only where some stroke happens to start or pass,
    // so black is accepted too.
    for (int y = 31; y < 50; ++y) {
        if (pixel(269, y) != 0) {
            EXPECT_TRUE(is_green(pixel(269, y))) << y;
        }
    }
    // Draws of 16, 100 and 100 would give colour 79 and a stroke from 269,130 to 319,180, the
    // crown's lower right corner.
    const auto colour = static_cast<uint8_t>(last_stroke[0] + 63);
    const int top = last_stroke[1] + 30;
    const int end_x = last_stroke[2] + 219;
    EXPECT_EQ(pixel(269, top), colour);
    EXPECT_EQ(pixel(end_x, top + 50), colour);

    EXPECT_NE(snowfall_state().block, 0);
    // Three draws for each stroke and four for each flake; with 200 flakes that is 1050 + 800 =
    // 1850.
    EXPECT_EQ(draws_made(), 350 * 3 + 4 * SNOW_FLAKES);
}

TEST_F(SceneOneTest, WithoutTheFirstChannelsBeatOnlyTheSnowMoves) {
    scene_one_picture();
    const std::vector<uint8_t> before = screen_segment();
    for (int frame_count = 1; frame_count <= 20; ++frame_count) {
        const uint16_t draws = draws_made();
        frame(0x000E);
        EXPECT_EQ(beat_flags(), 0x000E) << "other channels' bits are left alone";
        // The subtraction is done in int; the cast brings it back to 16 bits, so the difference
        // stays right even if the counter wraps.
        EXPECT_EQ(static_cast<uint16_t>(draws_made() - draws), SNOW_FLAKES);
    }
    EXPECT_EQ(scene_one_state().figure_x, 0);
    const std::vector<uint8_t> after = screen_segment();
    for (uint32_t offset = 0; offset < 64000; ++offset) {
        if (after[offset] != before[offset]) {
            // A moving flake leaves black behind it and snow colour ahead, so no other new value
            // may appear on the 64000 visible pixels.
            ASSERT_TRUE(after[offset] == 0 || after[offset] == SNOW_COLOUR) << offset;
        }
    }
}

// The figure's place after each beat and the pose drawn there.
TEST_F(SceneOneTest, TheFigureWalksOneStepPerBeatAndTurnsAtItsLastPlace) {
    const FigureImage* const walk[] = {&FIGURE_STRIDE_1, &FIGURE_STAND, &FIGURE_STRIDE_2,
                                       &FIGURE_STAND};
    scene_one_picture();
    int expected_x = 0;
    for (int beat = 1; beat <= 130; ++beat) {
        SCOPED_TRACE(beat);
        // From 0 the figure reaches 183 at beat 61 and turns at beat 62, then turns again at beat
        // 124, so 130 beats cover two full crossings and end at 18.
        const bool turn = expected_x == 183;
        expected_x = turn ? 0 : expected_x + 3;
        const uint16_t draws = draws_made();
        frame(0x000F);
        EXPECT_EQ(beat_flags(), 0);
        // A turn adds 36 draws, four for each of the nine presents.
        EXPECT_EQ(static_cast<uint16_t>(draws_made() - draws), SNOW_FLAKES + (turn ? 36 : 0))
            << "the snow steps once";
        ASSERT_EQ(scene_one_state().figure_x, expected_x);

        // Along the figure's path there is the pose at its place, and snow, and nothing else.
        const FigureImage& pose = *walk[(beat - 1) % 4];
        for (int y = FIGURE_TOP; y < 200; ++y) {
            // Column 214 is the figure's right edge at its last place, 183 + 31; the crown begins
            // at 220 and the presents at 226, so neither disturbs the check.
            for (int x = 0; x <= 214; ++x) {
                const int column = x - expected_x;
                const uint8_t figure =
                    column >= 0 && column < 32 ? pose.pixels[(y - FIGURE_TOP) * 32 + column] : 0;
                const uint8_t shown = pixel(x, y);
                if (figure != 0) {
                    ASSERT_EQ(shown, figure) << x << "," << y;
                } else {
                    ASSERT_TRUE(shown == 0 || shown == SNOW_COLOUR) << x << "," << y;
                }
            }
        }
    }
    EXPECT_EQ(scene_one_state().figure_frame, 130 % 4);
}

TEST_F(SceneOneTest, EachTurnDropsNinePresentsAtTheFootOfTheTree) {
    scene_one_picture();
    // Puts the figure at its last place without walking the 61 beats, so that the next beat is a
    // turn.
    scene_one_state().figure_x = 183;
    // The erase, then the snow's 200 draws, then four draws a box.
    std::vector<uint16_t> limits;
    // The order of a box's draws: height, width, top, left.
    for (int box = 0; box < 9; ++box) limits.insert(limits.end(), {10, 20, 10, 68});
    // The snow's draws come before the boxes' within the frame, so they are skipped here; their n
    // does not matter to the numbers that follow.
    const std::vector<uint16_t> boxes = skip_then_next(SNOW_FLAKES, 3, limits);
    const std::vector<uint8_t> before = screen_segment();
    frame(0x0001);
    EXPECT_EQ(scene_one_state().figure_x, 0);

    const std::vector<uint8_t> after = screen_segment();
    std::set<uint8_t> colours;
    for (uint32_t offset = 0; offset < SEGMENT_BYTES; ++offset) {
        if (after[offset] == before[offset] || after[offset] == SNOW_COLOUR) continue;
        if (before[offset] == SNOW_COLOUR && after[offset] == 0) continue;
        const int x = static_cast<int>(offset % 320);
        const int y = static_cast<int>(offset / 320);
        if (y >= FIGURE_TOP && y < 200 && x < 32) continue;  // the figure at its new place
        // The extremes of the draws: a left edge of 225 + 68 = 293 with width 26 ends at column
        // 318, and a top of 178 + 10 = 188 with height 16 ends at row 203.
        ASSERT_TRUE(x >= 226 && x <= 318 && y >= 179 && y <= 203) << x << "," << y;
        colours.insert(after[offset]);
    }
    EXPECT_FALSE(colours.count(SNOW_COLOUR));
    for (uint8_t colour : colours) {
        EXPECT_TRUE(colour >= 1 && colour <= 10 && colour != SNOW_COLOUR) << int{colour};
    }
    // Each box in its colour where no later box covers it.
    constexpr uint8_t PRESENT_COLOURS[] = {10, 9, 8, 6, 5, 4, 3, 2, 1};
    // Holds the expected colour, or -1 where no box lies. The lowest right corner is offset 203 *
    // 320 + 318 = 65278, so every box pixel fits in 16 bits when it is looked up.
    std::vector<int> heap(320 * 205, -1);
    for (int box = 0; box < 9; ++box) {
        const int height = boxes[4 * box] + 6, width = boxes[4 * box + 1] + 6;
        const int top = boxes[4 * box + 2] + 178, left = boxes[4 * box + 3] + 225;
        for (int y = top; y < top + height; ++y) {
            // Later boxes overwrite earlier ones, in the order in which the frame draws them.
            for (int x = left; x < left + width; ++x) heap[y * 320 + x] = PRESENT_COLOURS[box];
        }
    }
    for (int offset = 0; offset < 320 * 205; ++offset) {
        if (heap[offset] >= 0) {
            ASSERT_EQ(screen(static_cast<uint16_t>(offset)), heap[offset]) << offset;
        }
    }
}

TEST_F(SceneOneTest, CleanUpEndsTheSnowfall) {
    scene_one_picture();
    // Without a block in use beforehand, finding 0 after the clean-up would prove nothing.
    ASSERT_NE(snowfall_state().block, 0);
    scene_one_clean_up();
    EXPECT_EQ(snowfall_state().block, 0);
}

}  // namespace
}  // namespace scene_test
