#include "demo/snowfall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/random.hpp"
#include "tests/demo/scene_fixture.hpp"
#include "vga/surface.hpp"

namespace scene_test {
namespace {

class SnowfallTest : public SceneTest {
  protected:
    SnowFlake& flake(uint16_t index) { return snow_flake(snowfall_state().block, index); }
    // Parks every flake on the top-left corner of an empty strip, one column apart, so that a
    // test can set up the few it looks at.
    void park_flakes() {
        for (uint16_t index = 0; index < SNOW_FLAKES; ++index) {
            flake(index) =
                SnowFlake{.x = static_cast<int16_t>(10 + index), .y = 100, .drift = 0, .speed = 1};
        }
    }
    // Takes every block DOS can give, so that the next request is refused.
    void use_up_memory() {
        for (int blocks = 0; blocks < 64; ++blocks) {
            if (!platform::dos_allocate(0x0400).ok()) break;
        }
        while (platform::dos_allocate(1).ok()) {
        }
    }
};

TEST_F(SnowfallTest, InitScattersTheFlakesInTheirRangesAndDrawsNothing) {
    const std::vector<uint16_t> first_flake = next_draws({319, 199, 7, 3});
    snow_init();
    ASSERT_NE(snowfall_state().block, 0);
    EXPECT_EQ(draws_made(), 4 * SNOW_FLAKES);
    EXPECT_EQ(flake(0).x, first_flake[0]);
    EXPECT_EQ(flake(0).y, first_flake[1]);
    EXPECT_EQ(flake(0).drift, first_flake[2] - 4);
    EXPECT_EQ(flake(0).speed, first_flake[3]);
    std::vector<int> drifts;
    for (uint16_t index = 0; index < SNOW_FLAKES; ++index) {
        const SnowFlake& each = flake(index);
        EXPECT_TRUE(each.x >= 1 && each.x <= 319) << index;
        EXPECT_TRUE(each.y >= 1 && each.y <= 199) << index;
        EXPECT_TRUE(each.speed >= 1 && each.speed <= 3) << index;
        drifts.push_back(each.drift);
    }
    EXPECT_EQ(*std::min_element(drifts.begin(), drifts.end()), -3);
    EXPECT_EQ(*std::max_element(drifts.begin(), drifts.end()), 3);
    EXPECT_EQ(screen_segment(), std::vector<uint8_t>(SEGMENT_BYTES, 0));
}

struct StepCase {
    const char* name;
    SnowFlake before;
    uint16_t drawn_at;  // the offset of the new place in the screen segment
};

TEST_F(SnowfallTest, AStepFallsWrapsDriftsAndDrawsThroughTheAddressingRule) {
    // Drifts of 3 and -3 come out as 2 and -2 whatever the draw, so these places are fixed.
    const std::vector<StepCase> cases = {
        {"from row 198 at speed 3 to the top row", {100, 198, 3, 3}, 0 * 320 + 102},
        {"to row 199 at speed 2", {50, 197, -3, 2}, 199 * 320 + 48},
        {"past the right edge onto the next row", {319, 50, 3, 1}, 51 * 320 + 321},
        {"past the left edge of the top row into the hidden bytes", {1, 199, -3, 1}, 0xFFFF},
    };
    snow_init();
    park_flakes();
    for (uint16_t index = 0; index < cases.size(); ++index) flake(index) = cases[index].before;
    snow_step();
    for (uint16_t index = 0; index < cases.size(); ++index) {
        const StepCase& test = cases[index];
        SCOPED_TRACE(test.name);
        const int8_t drift = test.before.drift > 0 ? 2 : -2;
        EXPECT_EQ(flake(index).drift, drift);
        EXPECT_EQ(flake(index).x, test.before.x + drift);
        EXPECT_EQ(screen(test.drawn_at), SNOW_COLOUR);
        EXPECT_EQ(screen(static_cast<uint16_t>(flake(index).y * 320 + flake(index).x)),
                  SNOW_COLOUR);
    }
    EXPECT_EQ(flake(0).y, 0);
    EXPECT_EQ(flake(1).y, 199);
}

TEST_F(SnowfallTest, DriftWandersByOneAndIsHeldWithinTwo) {
    snow_init();
    // Every starting drift, a few times over, each with its own draw.
    for (uint16_t index = 0; index < SNOW_FLAKES; ++index) {
        flake(index) = SnowFlake{.x = static_cast<int16_t>(index),
                                 .y = 100,
                                 .drift = static_cast<int8_t>(index % 7 - 3),
                                 .speed = 1};
    }
    const std::vector<uint16_t> wander(SNOW_FLAKES, 3);
    const std::vector<uint16_t> draws = next_draws(wander);
    snow_step();
    std::vector<std::vector<bool>> seen(7, std::vector<bool>(3, false));
    for (uint16_t index = 0; index < SNOW_FLAKES; ++index) {
        const int start = index % 7 - 3;
        const int expected = std::clamp(start + draws[index] - 2, -2, 2);
        EXPECT_EQ(flake(index).drift, expected) << "start " << start << " draw " << draws[index];
        EXPECT_EQ(flake(index).x, index + expected);
        seen[start + 3][draws[index] - 1] = true;
    }
    for (const auto& by_draw : seen) {
        EXPECT_EQ(std::count(by_draw.begin(), by_draw.end(), true), 3) << "a draw never came";
    }
    EXPECT_EQ(draws_made(), 4 * SNOW_FLAKES + SNOW_FLAKES) << "one draw per flake";
}

TEST_F(SnowfallTest, FlakesNeverDamageThePicture) {
    // A picture of every colour but black and snow, in stripes and blocks, over half the
    // screen; the other half stays black.
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const bool drawn = (x / 16 + y / 10) % 2 == 0;
            uint8_t colour = static_cast<uint8_t>(1 + (x * 7 + y * 3) % 255);
            if (colour == SNOW_COLOUR) colour = 8;
            pixel(x, y) = drawn ? colour : 0;
        }
    }
    const std::vector<uint8_t> picture = screen_segment();
    snow_init();
    for (int step = 0; step < 300; ++step) snow_step();

    const std::vector<uint8_t> after = screen_segment();
    int flakes_seen = 0;
    for (uint32_t offset = 0; offset < 64000; ++offset) {
        if (picture[offset] != 0) {
            ASSERT_EQ(after[offset], picture[offset]) << "offset " << offset;
        } else {
            ASSERT_TRUE(after[offset] == 0 || after[offset] == SNOW_COLOUR) << "offset " << offset;
            flakes_seen += after[offset] == SNOW_COLOUR;
        }
    }
    EXPECT_GT(flakes_seen, 0);
    EXPECT_LE(flakes_seen, SNOW_FLAKES);
}

TEST_F(SnowfallTest, AFlakeOnThePictureIsNeitherDrawnNorErasedThere) {
    snow_init();
    park_flakes();
    // Flake 0 falls onto a red pixel; flake 1 lies under a red pixel that was drawn over it
    // and then cleared to black; flake 2 lies on a pixel of the snow's colour that belongs to
    // the picture, which it takes for snow.
    flake(0) = SnowFlake{.x = 40, .y = 20, .drift = 3, .speed = 1};
    pixel(42, 21) = 4;
    flake(1) = SnowFlake{.x = 60, .y = 20, .drift = 3, .speed = 1};
    pixel(60, 20) = 0;
    flake(2) = SnowFlake{.x = 80, .y = 20, .drift = 3, .speed = 1};
    pixel(80, 20) = SNOW_COLOUR;
    pixel(40, 20) = 4;  // flake 0's old place is part of the picture too
    snow_step();
    EXPECT_EQ(pixel(40, 20), 4);
    EXPECT_EQ(pixel(42, 21), 4);
    EXPECT_EQ(pixel(60, 20), 0);
    EXPECT_EQ(pixel(62, 21), SNOW_COLOUR);
    EXPECT_EQ(pixel(80, 20), 0);
}

TEST_F(SnowfallTest, TwoFlakesOnOnePixelShowOnceAndMoveOnApart) {
    snow_init();
    park_flakes();
    flake(0) = SnowFlake{.x = 100, .y = 10, .drift = 3, .speed = 2};   // to (102, 12)
    flake(1) = SnowFlake{.x = 104, .y = 11, .drift = -3, .speed = 1};  // to (102, 12)
    snow_step();
    EXPECT_EQ(pixel(102, 12), SNOW_COLOUR);
    EXPECT_EQ(flake(0).x, 102);
    EXPECT_EQ(flake(1).x, 102);
    EXPECT_EQ(flake(0).y, 12);
    EXPECT_EQ(flake(1).y, 12);
    snow_step();
    EXPECT_EQ(pixel(102, 12), 0);
    EXPECT_EQ(flake(0).y, 14);
    EXPECT_EQ(flake(1).y, 13);
    EXPECT_EQ(pixel(flake(0).x, 14), SNOW_COLOUR);
    EXPECT_EQ(pixel(flake(1).x, 13), SNOW_COLOUR);
}

TEST_F(SnowfallTest, ARefusedBlockMeansNoSnowAndNoMemoryTouched) {
    use_up_memory();
    const RandomState random_before = random_state();
    // With no block the stored segment is 0: the vector table is what a flake would hit.
    std::vector<uint8_t> low_memory(memory(), memory() + 0x1000);
    snow_init();
    EXPECT_EQ(snowfall_state().block, 0);
    for (int step = 0; step < 10; ++step) snow_step();
    snow_free();
    EXPECT_EQ(std::memcmp(memory(), low_memory.data(), low_memory.size()), 0);
    EXPECT_EQ(screen_segment(), std::vector<uint8_t>(SEGMENT_BYTES, 0));
    EXPECT_EQ(std::memcmp(&random_state(), &random_before, sizeof(RandomState)), 0);
}

TEST_F(SnowfallTest, FreeGivesTheBlockBackOnceOnly) {
    snow_init();
    const uint16_t block = snowfall_state().block;
    snow_free();
    EXPECT_EQ(snowfall_state().block, 0);
    // DOS hands the same place out again; a second free must not take it from its new owner.
    const platform::DosResult<uint16_t> again = platform::dos_allocate(SNOW_BLOCK_PARAGRAPHS);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value, block);
    snow_free();
    EXPECT_EQ(platform::dos_free(again.value), 0) << "the block was still allocated";
}

}  // namespace
}  // namespace scene_test
