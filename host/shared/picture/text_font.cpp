// The text mode's 9 x 16 character set, packed at build time from the glyph pictures under
// fonts/text_9x16/, and its ninth column.
#include "host/shared/picture/text_font.hpp"

namespace host {

constinit const std::array<TextGlyph, 256> TEXT_FONT_9X16{{
#include "fonts/text_9x16.inc"
}};

bool text_font_pixel(uint8_t character, unsigned x, unsigned y) {
    if (y >= 16 || x >= 9) return false;
    const uint8_t row = TEXT_FONT_9X16[character][y];
    if (x == 8) return character >= 0xC0 && character <= 0xDF && (row & 0x01) != 0;
    return (row & (0x80u >> x)) != 0;
}

}  // namespace host
