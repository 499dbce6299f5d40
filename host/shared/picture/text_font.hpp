// The text mode's 9 x 16 character set, all 256 characters of the PC's code page 437: 16 rows a
// character, top row first, bit 7 the leftmost of the 8 drawn columns. The ninth column is blank,
// except for the line-drawing characters C0h-DFh, which repeat their eighth column there so that
// lines join, as a VGA does. Our own pixel art.
#pragma once

#include <array>
#include <cstdint>

namespace host {

using TextGlyph = std::array<uint8_t, 16>;
extern const std::array<TextGlyph, 256> TEXT_FONT_9X16;

// Whether pixel (x 0..8, y 0..15) of a character is lit, the ninth column included.
bool text_font_pixel(uint8_t character, unsigned x, unsigned y);

}  // namespace host
