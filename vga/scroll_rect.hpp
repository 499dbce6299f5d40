// Moving the contents of a rectangle of the mode 13h screen (A000h, 320 bytes a row, whatever
// the Viewport) up, down, left or right inside the rectangle, optionally filling the strip the
// move vacates. The rectangle runs from (left, top) to (right, bottom), corners included;
// nothing outside it is touched.
//
// `fill` is a colour in its low byte, or exactly NO_FILL to leave the vacated strip as it was.
// An amount of the rectangle's full extent or more vacates all of it (moving nothing, filling
// it all); an amount of 0 moves and fills nothing; a rectangle whose right is left of its left,
// or whose bottom is above its top, is empty.
#pragma once

#include <cstdint>

inline constexpr uint16_t NO_FILL = 0xFFFF;

void scroll_rect_up(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                    uint16_t fill);
void scroll_rect_down(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill);
void scroll_rect_left(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t amount,
                      uint16_t fill);
void scroll_rect_right(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                       uint16_t amount, uint16_t fill);
