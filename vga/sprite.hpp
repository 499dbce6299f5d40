// Sprites: images of palette bytes drawn onto the frame through the Viewport, with 0 as the
// transparent colour, captured from it, or drawn scaled. Nothing is clipped.
#pragma once

#include <cstdint>

#include "system/platform.hpp"

#pragma pack(push, 1)

// An image record: the width and height words, then width x height palette bytes row by row
// from the top. A record lies within one segment and is passed as a far pointer to its width.
struct Sprite {
    uint16_t width;
    uint16_t height;
};

// A sprite record of a size fixed when the program is built, for images kept in the data.
template <uint16_t Width, uint16_t Height>
struct SpriteImage {
    uint16_t width = Width;
    uint16_t height = Height;
    uint8_t pixels[Width * Height];
};

#pragma pack(pop)

// The sprite with its top-left pixel at (x, y); its 0 pixels leave the frame as it is.
void draw_sprite(platform::FarPtr sprite, uint16_t x, uint16_t y);

// Stores width, height and the frame's width x height pixels from (x, y) at `destination`,
// which needs room for 4 + width x height bytes.
void capture_sprite(platform::FarPtr destination, uint16_t x, uint16_t y, uint16_t width,
                    uint16_t height);

// The sprite scaled by two 10.6 fixed-point steps (64 = natural size, 32 = double, 128 = half),
// nearest neighbour: screen pixel n of a row shows source column floor(n * x_step / 64).
// A zero step would never leave the first source column or row, so it draws nothing.
void draw_sprite_scaled(platform::FarPtr sprite, uint16_t x, uint16_t y, uint16_t x_step,
                        uint16_t y_step);
