#include "machine/rom_font.hpp"

namespace machine {

// Placeholder until the glyphs are drawn.
const std::array<RomGlyph, 128> ROM_FONT_8X8{};

}  // namespace machine
