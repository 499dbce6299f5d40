/*
 * Checks sprite capture, plain drawing and scaled drawing. A sprite record is a width word, a
 * height word and then one byte per pixel by rows, where a pixel of 0 is transparent and leaves
 * the screen as it was. The tests build records with put_sprite or capture them from the screen,
 * draw them, and compare the result with values computed from the source pixels. Scale steps count
 * 64ths of a source pixel, so 64 is natural size and 32 doubles it.
 */
#include "vga/sprite.hpp"

#include "tests/vga/vga_fixture.hpp"
#include "vga/vga_state.hpp"

namespace vga_test {
namespace {

using SpriteTest = VgaTest;

constexpr uint8_t BACKGROUND = 0xEE;

// Pixel values that differ between neighbours, with a few transparent ones.
std::vector<uint8_t> test_pixels(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Opaque values lie between 1 and 200, so they can equal neither the transparent 0 nor
            // BACKGROUND, and each opaque pixel shows up in points_not.
            pixels.push_back((row + column) % 7 == 3 ? 0 : 1 + (column * 7 + row * 13) % 200);
        }
    }
    return pixels;
}

TEST_F(SpriteTest, AllTransparentSpriteDrawsNothing) {
    fill_screen_segment(BACKGROUND);
    const platform::FarPtr sprite = put_sprite(4, 3, std::vector<uint8_t>(12, 0));
    draw_sprite(sprite, 10, 10);
    draw_sprite_scaled(sprite, 10, 10, 32, 32);
    EXPECT_TRUE(points_not(BACKGROUND).empty());
}

TEST_F(SpriteTest, CaptureThenDrawReproducesTheRectangleExceptItsZeros) {
    for (uint32_t offset = 0; offset < SEGMENT_BYTES; ++offset) {
        // Zeros at multiples of 11 put transparent pixels into the captured area. The period of
        // 251 does not divide 320, so successive rows differ.
        screen(static_cast<uint16_t>(offset)) = offset % 11 == 0 ? 0 : offset % 251;
    }
    // Four header bytes and 9 x 6 = 54 pixels.
    const platform::FarPtr record = scratch(4 + 9 * 6);
    capture_sprite(record, 315, 10, 9, 6);  // runs past the right edge onto the next row
    EXPECT_EQ(platform::peek16(record), 9);
    EXPECT_EQ(platform::peek16(record + 2), 6);
    EXPECT_EQ(platform::peek8(record + 4), screen_at(315, 10));
    EXPECT_EQ(platform::peek8(record + (4 + 9 * 6 - 1)), screen_at(315 + 8, 15));

    // Drawing the record back where it came from must change nothing. The copy also supplies the
    // old pixels for the second draw, where a zero in the source has to leave them visible.
    std::vector<uint8_t> before(memory() + SCREEN_LINEAR, memory() + SCREEN_LINEAR + SEGMENT_BYTES);
    draw_sprite(record, 315, 10);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), memory() + SCREEN_LINEAR));

    draw_sprite(record, 100, 50);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 9; ++column) {
            const uint8_t source = before[(10 + row) * 320 + 315 + column];
            const uint8_t old = before[(50 + row) * 320 + 100 + column];
            EXPECT_EQ(screen_at(100 + column, 50 + row), source != 0 ? source : old)
                << column << ", " << row;
        }
    }
}

TEST_F(SpriteTest, ScaledSpritePicksSourcePixelsByTruncation) {
    struct Case {
        int width, height;
        uint16_t x_step, y_step;
        int drawn_width, drawn_height;
    };
    // The drawn size counts the steps that stay inside the source. A width of 3 at step 96 reads
    // columns 0 and 96 / 64 = 1, then 192 / 64 = 3 lies outside, so two columns are drawn.
    const Case cases[] = {
        {32, 40, 64, 64, 32, 40},    // natural size
        {32, 40, 32, 32, 64, 80},    // every source pixel a 2 x 2 block
        {32, 40, 128, 128, 16, 20},  // the even columns and rows
        {3, 2, 96, 64, 2, 2},        // source columns 0 and 1
        {5, 3, 64, 80, 5, 3},        // rows 0, 1 and 2 (at 80 and 160 / 64)
    };
    for (const Case& scale : cases) {
        fill_screen_segment(BACKGROUND);
        const std::vector<uint8_t> pixels = test_pixels(scale.width, scale.height);
        draw_sprite_scaled(put_sprite(scale.width, scale.height, pixels), 20, 30, scale.x_step,
                           scale.y_step);
        Points expected_extent;
        for (int row = 0; row < scale.drawn_height; ++row) {
            for (int column = 0; column < scale.drawn_width; ++column) {
                const int source_row = row * scale.y_step / 64;
                const int source_column = column * scale.x_step / 64;
                const uint8_t source = pixels[source_row * scale.width + source_column];
                EXPECT_EQ(screen_at(20 + column, 30 + row), source != 0 ? source : BACKGROUND)
                    << scale.x_step << " " << scale.y_step << " at " << column << ", " << row;
                if (source != 0) expected_extent.emplace(20 + column, 30 + row);
            }
        }
        // The set comparison also fails on pixels drawn beyond the expected width or height, which
        // the loop does not visit.
        EXPECT_EQ(points_not(BACKGROUND), expected_extent) << scale.x_step << " " << scale.y_step;
    }
}

TEST_F(SpriteTest, ScaledSpriteAtNaturalSizeMatchesThePlainDraw) {
    const platform::FarPtr sprite = put_sprite(32, 40, test_pixels(32, 40));
    fill_screen_segment(BACKGROUND);
    draw_sprite(sprite, 300, 170);  // across the right edge and into the hidden rows
    const std::vector<uint8_t> plain(memory() + SCREEN_LINEAR,
                                     memory() + SCREEN_LINEAR + SEGMENT_BYTES);
    fill_screen_segment(BACKGROUND);
    draw_sprite_scaled(sprite, 300, 170, 64, 64);
    // The whole segment is compared because the sprite reaches row 209, while row 205 already
    // starts at offset 65600, past the end of the 64 KiB. Both routines have to treat that overrun
    // alike.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), memory() + SCREEN_LINEAR));
    EXPECT_EQ(sprite_scale_statics().horizontal, 0u);
    EXPECT_EQ(sprite_scale_statics().vertical, 0u);
}

TEST_F(SpriteTest, DegenerateSizesAndStepsDrawNothing) {
    struct Case {
        uint16_t width, height, x_step, y_step;
    };
    // The nine opaque bytes passed for each record would be visible if a zero size were ignored. A
    // step of 0 would keep the source position at its first pixel for ever.
    const Case cases[] = {{0, 3, 64, 64}, {3, 0, 64, 64}, {3, 3, 0, 64}, {3, 3, 64, 0}};
    for (const Case& sprite : cases) {
        fill_screen_segment(BACKGROUND);
        const platform::FarPtr record =
            put_sprite(sprite.width, sprite.height, std::vector<uint8_t>(9, 5));
        draw_sprite_scaled(record, 10, 10, sprite.x_step, sprite.y_step);
        // The plain draw takes no steps, so in the two zero-step cases it would rightly draw the 3
        // x 3 sprite and spoil the check.
        if (sprite.x_step != 0 && sprite.y_step != 0) draw_sprite(record, 10, 10);
        EXPECT_TRUE(points_not(BACKGROUND).empty())
            << sprite.width << " x " << sprite.height << " steps " << sprite.x_step << ", "
            << sprite.y_step;
    }
}

TEST_F(SpriteTest, ScaledRowsLongerThan1023SourcePixelsEnd) {
    // A 16-bit 10.6 accumulator would wrap back to column 0 here and never end the row.
    fill_screen_segment(0);
    draw_sprite_scaled(put_sprite(1100, 1, std::vector<uint8_t>(1100, 9)), 0, 0, 64, 64);
    // Column 1023 is position 65472 in 64ths, while column 1024 is 65536, which is 0 in 16 bits.
    // The row covers offsets 0 to 1099 and so runs on into screen row 3.
    EXPECT_EQ(points_of(9).size(), 1100u);
    EXPECT_EQ(screen(1099), 9);
}

}  // namespace
}  // namespace vga_test
