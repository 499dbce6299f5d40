#include "host/text_font.hpp"

namespace host {

// Placeholder until the glyphs are drawn.
const std::array<TextGlyph, 256> TEXT_FONT_9X16{};

bool text_font_pixel(uint8_t character, unsigned x, unsigned y) {
    if (y >= 16 || x >= 9) return false;
    const uint8_t row = TEXT_FONT_9X16[character][y];
    if (x == 8) return character >= 0xC0 && character <= 0xDF && (row & 0x01) != 0;
    return (row & (0x80u >> x)) != 0;
}

}  // namespace host
