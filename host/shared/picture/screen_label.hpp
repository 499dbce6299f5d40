// A small label of text drawn over the screen by the host, never into the demo's picture: in
// full screen, where there is no title bar, it says that the demo is paused or muted. Drawn
// with the text mode's own font, white on a dark box.
#pragma once

#include <string_view>

#include "host/shared/picture/picture_renderer.hpp"

namespace host {

inline constexpr machine::Rgb LABEL_TEXT{0xFF, 0xFF, 0xFF};
inline constexpr machine::Rgb LABEL_BACKGROUND{0x20, 0x20, 0x28};

// The label's font dots scaled by this for an output `output_height` pixels high: small, yet
// readable from a sofa (2 on a 1080-line screen).
unsigned label_scale(unsigned output_height);

// `text` (printable ASCII; anything else shows as '?') as a label, each font dot a square of
// `scale` pixels, with a margin of half a character around it. Empty text is an empty image.
RgbaImage render_label(std::string_view text, unsigned scale);

// How far the label's top left corner lies from the output's, across and down: a character's
// height at the label's scale.
unsigned label_inset(unsigned scale);

}  // namespace host
