// The walking figure of scene one: a bearded figure in a red cap with a pale grey bobble, a
// white beard, a dark red suit with a grey belt and grey-outlined boots, carrying a large bright
// red sack on its back. It faces right, the way it walks. Three poses of 32 x 40 pixels; only
// columns 6 to 27 hold figure pixels, and 0 is transparent.
#pragma once

#include <cstdint>

#include "vga/sprite.hpp"

inline constexpr uint16_t FIGURE_WIDTH = 32;
inline constexpr uint16_t FIGURE_HEIGHT = 40;
inline constexpr uint16_t FIGURE_FIRST_COLUMN = 6;
inline constexpr uint16_t FIGURE_LAST_COLUMN = 27;

using FigureImage = SpriteImage<FIGURE_WIDTH, FIGURE_HEIGHT>;

extern const FigureImage FIGURE_STAND;     // both legs together
extern const FigureImage FIGURE_STRIDE_1;  // the near leg forward, the far leg back
extern const FigureImage FIGURE_STRIDE_2;  // the far leg forward, the near leg back
