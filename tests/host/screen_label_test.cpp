#include "host/shared/picture/screen_label.hpp"

#include <gtest/gtest.h>

#include "host/shared/picture/text_font.hpp"

namespace host {
namespace {

// A label is its text in the text font, white on its dark box, each font dot `scale` pixels
// square, half a character of margin around it; its scale grows with the screen.
TEST(ScreenLabel, TextInTheFontOnADarkBoxAtItsScale) {
    for (const unsigned scale : {1u, 2u, 3u}) {
        const RgbaImage label = render_label("Muted", scale);
        ASSERT_EQ(label.width, (5 * CELL_WIDTH + CELL_WIDTH / 2 * 2) * scale);
        ASSERT_EQ(label.height, (CELL_HEIGHT + CELL_HEIGHT / 4 * 2) * scale);
        for (unsigned y = 0; y < label.height; ++y) {
            for (unsigned x = 0; x < label.width; ++x) {
                const unsigned dot_x = x / scale;
                const unsigned dot_y = y / scale;
                const bool inside = dot_x >= CELL_WIDTH / 2 && dot_x < CELL_WIDTH / 2 + 45 &&
                                    dot_y >= CELL_HEIGHT / 4 && dot_y < CELL_HEIGHT / 4 + 16;
                const bool lit =
                    inside &&
                    text_font_pixel(static_cast<uint8_t>("Muted"[(dot_x - 4) / CELL_WIDTH]),
                                    (dot_x - 4) % CELL_WIDTH, dot_y - 4);
                ASSERT_EQ(label.at(x, y), lit ? LABEL_TEXT : LABEL_BACKGROUND) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(render_label("", 2).width, 0u);
    // Bytes outside printable ASCII show as '?', never as whatever the font holds there.
    EXPECT_EQ(render_label("\x01", 1).bytes, render_label("?", 1).bytes);
    EXPECT_EQ(label_scale(480), 1u);
    EXPECT_EQ(label_scale(1080), 2u);
    EXPECT_EQ(label_scale(2160), 4u);
}

}  // namespace
}  // namespace host
