// Turns the machine's frame into RGBA pixels at the picture's native size: 720 x 400 in text
// mode (80 x 25 cells of 9 x 16 dots, drawn with our own font), 320 x 200 in graphics mode. The
// window, the screenshots and any other recorder share this one renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/frame.hpp"

namespace host {

using machine::GRAPHICS_BYTES;
using machine::GRAPHICS_HEIGHT;
using machine::GRAPHICS_WIDTH;
using machine::TEXT_BYTES;
using machine::TEXT_COLUMNS;
using machine::TEXT_ROWS;
// A text cell as our own font draws it.
inline constexpr unsigned CELL_WIDTH = 9;
inline constexpr unsigned CELL_HEIGHT = 16;

// Pixels top row first, four bytes each: red, green, blue, alpha (always FFh).
struct RgbaImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> bytes;

    machine::Rgb at(unsigned x, unsigned y) const {
        const uint8_t* pixel = &bytes[(size_t{y} * width + x) * 4];
        return {pixel[0], pixel[1], pixel[2]};
    }
};

struct PictureSize {
    unsigned width;
    unsigned height;
};
PictureSize native_size(machine::VideoMode mode);

// Renders `frame` into `image`, resizing it when the mode's size differs (so a window that
// renders every frame allocates only when the mode changes).
void render_picture(const machine::Frame& frame, RgbaImage& image);

}  // namespace host
