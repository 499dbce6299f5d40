// The graphics library's static records: the one drawing target, the working values of the
// line, the scaled blit, the ramp, the gradient box, the block text and the polygon edge walker,
// and the polygon span tables. They live in the library's region of the data segment for the
// whole run; no drawing operation is reentrant because of them.
#pragma once

#include <cstdint>

#include "system/data_segment.hpp"
#include "system/platform.hpp"

#pragma pack(push, 1)

// Where the frame lies and how long a row is. Pixel (x, y) is the byte at offset
// origin + y * stride + x of the segment, all in 16-bit arithmetic.
struct Viewport {
    uint16_t segment;
    uint16_t origin;
    uint16_t stride;
    uint16_t height;           // rows; only the polygon fill reads it
    uint16_t negative_stride;  // always -stride: the line's upward step
};

// The line's working values, left as the last line set them.
struct LineStatics {
    uint16_t horizontal_step;  // +1 or -1 (FFFFh), as an address step
    uint16_t vertical_step;    // the stride or the negative stride
    uint16_t delta_x;          // |x2 - x1|
    uint16_t delta_y;          // |y2 - y1|
    uint16_t error;            // the error term, always below the major delta between steps
};

// The scaled blit's 10.6 fixed-point accumulators; 0 between calls. They are 32 bits wide so
// that a long row or a tall sprite cannot wrap them back to column 0 and loop for ever.
struct SpriteScaleStatics {
    uint32_t horizontal;
    uint32_t vertical;
};

// The palette ramp's working values; colours in 8.8 fixed point.
struct RampStatics {
    int16_t direction;  // +1 or -1
    uint16_t count;     // entries to program
    uint16_t index;     // the entry being programmed
    int16_t step[3];    // red, green, blue
    int16_t accumulator[3];
};

// The gradient box's working values; the colour index in 8.8 fixed point.
struct GradientStatics {
    uint16_t half_side;  // min(width, height) / 2
    int16_t step;
    int16_t accumulator;
};

// The block text's working values.
struct BlockTextStatics {
    uint8_t glyph_height;   // bytes per character of the ROM font: 8
    uint16_t glyph_offset;  // offset of the current glyph in the ROM segment
    uint16_t x;             // left edge of the current character
};

// The polygon edge walker's working values, in pixel coordinates.
struct EdgeStatics {
    int16_t x;
    int16_t y;
    int16_t step_x;  // +1 or -1
    int16_t step_y;  // +1 or -1
    uint16_t delta_x;
    uint16_t delta_y;
    uint16_t error;
};

inline constexpr uint16_t SPAN_ROWS = 200;

// Per row, the left-most and right-most x an edge reached; left > right is an empty row.
struct PolygonSpans {
    int16_t fill_colour;
    int16_t top_row;
    int16_t bottom_row;
    int16_t left[SPAN_ROWS];
    int16_t right[SPAN_ROWS];
};

#pragma pack(pop)

inline constexpr uint16_t VIEWPORT_OFFSET = data_segment::VGA.offset;
inline constexpr uint16_t LINE_STATICS_OFFSET = VIEWPORT_OFFSET + 0x10;
inline constexpr uint16_t SPRITE_SCALE_STATICS_OFFSET = VIEWPORT_OFFSET + 0x20;
inline constexpr uint16_t RAMP_STATICS_OFFSET = VIEWPORT_OFFSET + 0x30;
inline constexpr uint16_t GRADIENT_STATICS_OFFSET = VIEWPORT_OFFSET + 0x50;
inline constexpr uint16_t BLOCK_TEXT_STATICS_OFFSET = VIEWPORT_OFFSET + 0x60;
inline constexpr uint16_t EDGE_STATICS_OFFSET = VIEWPORT_OFFSET + 0x70;
inline constexpr uint16_t POLYGON_SPANS_OFFSET = VIEWPORT_OFFSET + 0x100;

static_assert(sizeof(Viewport) <= LINE_STATICS_OFFSET - VIEWPORT_OFFSET);
static_assert(sizeof(LineStatics) <= SPRITE_SCALE_STATICS_OFFSET - LINE_STATICS_OFFSET);
static_assert(sizeof(SpriteScaleStatics) <= RAMP_STATICS_OFFSET - SPRITE_SCALE_STATICS_OFFSET);
static_assert(sizeof(RampStatics) <= GRADIENT_STATICS_OFFSET - RAMP_STATICS_OFFSET);
static_assert(sizeof(GradientStatics) <= BLOCK_TEXT_STATICS_OFFSET - GRADIENT_STATICS_OFFSET);
static_assert(sizeof(BlockTextStatics) <= EDGE_STATICS_OFFSET - BLOCK_TEXT_STATICS_OFFSET);
static_assert(sizeof(EdgeStatics) <= POLYGON_SPANS_OFFSET - EDGE_STATICS_OFFSET);
static_assert(POLYGON_SPANS_OFFSET + sizeof(PolygonSpans) <= data_segment::VGA.end());

inline Viewport& viewport() {
    return platform::record<Viewport>(VIEWPORT_OFFSET);
}
inline LineStatics& line_statics() {
    return platform::record<LineStatics>(LINE_STATICS_OFFSET);
}
inline SpriteScaleStatics& sprite_scale_statics() {
    return platform::record<SpriteScaleStatics>(SPRITE_SCALE_STATICS_OFFSET);
}
inline RampStatics& ramp_statics() {
    return platform::record<RampStatics>(RAMP_STATICS_OFFSET);
}
inline GradientStatics& gradient_statics() {
    return platform::record<GradientStatics>(GRADIENT_STATICS_OFFSET);
}
inline BlockTextStatics& block_text_statics() {
    return platform::record<BlockTextStatics>(BLOCK_TEXT_STATICS_OFFSET);
}
inline EdgeStatics& edge_statics() {
    return platform::record<EdgeStatics>(EDGE_STATICS_OFFSET);
}
inline PolygonSpans& polygon_spans() {
    return platform::record<PolygonSpans>(POLYGON_SPANS_OFFSET);
}

// Puts every record of the library at its value as loaded: the mode 13h screen as the drawing
// target, zeroed working values. The span tables are the polygon's own (poly_reset), which the
// program's start-up list calls next.
void vga_initialise_state();
