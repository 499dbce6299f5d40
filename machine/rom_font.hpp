// The BIOS ROM's 8 x 8 character set for characters 0-127: 8 bytes a character, top row first,
// bit 7 the leftmost pixel. Our own pixel art.
#pragma once

#include <array>
#include <cstdint>

namespace machine {

using RomGlyph = std::array<uint8_t, 8>;
extern const std::array<RomGlyph, 128> ROM_FONT_8X8;

}  // namespace machine
