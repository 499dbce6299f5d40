/*
 * Draws a line of text into a small RGBA image of its own, and works out how large and how far
 * from the corner it should be. Sizes are counted in font dots and multiplied by one whole-number
 * scale.
 */
#include "host/shared/picture/screen_label.hpp"

#include <algorithm>

#include "host/shared/picture/text_font.hpp"

namespace host {
namespace {

constexpr unsigned LINES_PER_SCALE = 540;
constexpr unsigned MARGIN_X = CELL_WIDTH / 2;
constexpr unsigned MARGIN_Y = CELL_HEIGHT / 4;

}  // namespace

// The division rounds down: 1080 lines give 2, 1079 give 1, and below 540 the floor of 1 applies.
unsigned label_scale(unsigned output_height) {
    return std::max(1u, output_height / LINES_PER_SCALE);
}

RgbaImage render_label(std::string_view text, unsigned scale) {
    RgbaImage label;
    if (text.empty() || scale == 0) return label;
    // Five characters at scale 2 take 5 x 9 + 2 x 4 = 53 dots, so 106 pixels.
    const unsigned dots_across = static_cast<unsigned>(text.size()) * CELL_WIDTH + 2 * MARGIN_X;
    const unsigned dots_down = CELL_HEIGHT + 2 * MARGIN_Y;
    label.width = dots_across * scale;
    label.height = dots_down * scale;
    label.bytes.resize(size_t{label.width} * label.height * 4);
    for (unsigned y = 0; y < label.height; ++y) {
        for (unsigned x = 0; x < label.width; ++x) {
            const unsigned dot_x = x / scale;
            const unsigned dot_y = y / scale;
            bool lit = false;
            // Must come before the look-up: inside the margins the unsigned subtractions cannot
            // wrap and the index stays below the text's length.
            if (dot_x >= MARGIN_X && dot_x < dots_across - MARGIN_X && dot_y >= MARGIN_Y &&
                dot_y < dots_down - MARGIN_Y) {
                const char wanted = text[(dot_x - MARGIN_X) / CELL_WIDTH];
                const auto character =
                    static_cast<uint8_t>(wanted >= ' ' && wanted <= '~' ? wanted : '?');
                lit = text_font_pixel(character, (dot_x - MARGIN_X) % CELL_WIDTH, dot_y - MARGIN_Y);
            }
            const machine::Rgb colour = lit ? LABEL_TEXT : LABEL_BACKGROUND;
            uint8_t* pixel = &label.bytes[(size_t{y} * label.width + x) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            pixel[3] = 0xFF;
        }
    }
    return label;
}

unsigned label_inset(unsigned scale) {
    return CELL_HEIGHT * scale;
}

}  // namespace host
