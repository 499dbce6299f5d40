// The BIOS ROM's 8 x 8 character set, packed at build time from the glyph pictures under
// fonts/rom_8x8/.
#include "machine/rom_font.hpp"

namespace machine {

constinit const std::array<RomGlyph, 128> ROM_FONT_8X8{{
#include "fonts/rom_8x8.inc"
}};

}  // namespace machine
