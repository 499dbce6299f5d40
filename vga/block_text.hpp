// Large letters from the BIOS ROM's 8 x 8 font at F000h:FA6Eh, each font pixel drawn as a
// cell_width x cell_height rectangle, with an optional drop shadow one cell right and down.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

inline constexpr platform::FarPtr ROM_FONT{0xF000, 0xFA6E};

// Draws `text` from (x, y), characters 8 cells apart. The text ends at a byte of 0 or of 128 or
// more (the font has characters 0-127 only), and at the latest after the 65536 bytes of its
// segment. Shadow colour 0 means no shadow; the shadow fills only cells the glyph leaves empty,
// reaching one row below the glyph but not past its right-most column.
void draw_block_text(uint16_t x, uint16_t y, uint16_t cell_width, uint16_t cell_height,
                     uint16_t colour, uint16_t shadow_colour, platform::FarPtr text);
