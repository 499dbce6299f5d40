/*
 * Overwrites in place the shared records that drawing calls work through, so it must not run
 * during one.
 */
#include "vga/vga_state.hpp"

#include "system/pc.hpp"

void vga_initialise_state() {
    viewport() = Viewport{.segment = pc::GRAPHICS_SEGMENT,
                          .origin = 0,
                          .stride = 320,
                          .height = 200,
                          .negative_stride = static_cast<uint16_t>(-320)};
    line_statics() = LineStatics{};
    sprite_scale_statics() = SpriteScaleStatics{};
    ramp_statics() = RampStatics{};
    gradient_statics() = GradientStatics{};
    // draw_block_text reads glyph_height but never sets it; at 0 it would draw nothing.
    block_text_statics() = BlockTextStatics{.glyph_height = 8, .glyph_offset = 0, .x = 0};
    edge_statics() = EdgeStatics{};
}
