#include "vga/gradient_box.hpp"

#include <algorithm>

#include "vga/fixed_step.hpp"
#include "vga/surface.hpp"
#include "vga/vga_state.hpp"

void draw_gradient_box(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                       uint16_t start_colour, uint16_t end_colour, uint16_t style) {
    GradientStatics& box = gradient_statics();
    box.half_side = static_cast<uint16_t>(std::min(width, height) / 2);
    // A side shorter than 2 has no steps to divide into: its single rectangle keeps the start
    // colour.
    const auto difference = static_cast<int16_t>(end_colour - start_colour);
    box.step = box.half_side == 0 ? 0 : fixed_point_step(difference, box.half_side);
    box.accumulator = static_cast<int16_t>(start_colour << 8);
    if (style != GRADIENT_STYLE_NESTED) return;

    // The sides shrink as signed words and the box ends when either is used up.
    auto remaining_width = static_cast<int16_t>(width);
    auto remaining_height = static_cast<int16_t>(height);
    for (;;) {
        fill_rect(x, y, static_cast<uint16_t>(remaining_width),
                  static_cast<uint16_t>(remaining_height),
                  static_cast<uint16_t>(whole_part(box.accumulator)));
        remaining_width = static_cast<int16_t>(remaining_width - 2);
        if (remaining_width <= 0) return;
        remaining_height = static_cast<int16_t>(remaining_height - 2);
        if (remaining_height <= 0) return;
        ++x;
        ++y;
        box.accumulator = wrapping_add(box.accumulator, box.step);
    }
}
