// Where the picture goes in an output of a given size (a window, a screen, a window
// screenshot), and how it is scaled there. Every host that shows the picture on a screen of
// any size takes its box from here.
#pragma once

#include <algorithm>
#include <cstdint>

namespace host {

// --scaling: how the picture fills its box.
//   sharp    the largest 4:3 box; each dot repeated by the largest whole number that fits and
//            the rest smoothed, so that an edge is at most one screen pixel soft (the default)
//   integer  in a window the largest whole multiple of 320 x 240 that fits, black around it
//   smooth   the largest 4:3 box, every dot smoothed into the next as a plain linear filter does
enum class Scaling : uint8_t { sharp, integer, smooth };

struct Box {
    int x, y, width, height;
};

// The largest 4:3 box that fits the output, centred.
inline Box four_by_three_box(int output_width, int output_height) {
    int width = std::min(output_width, output_height * 4 / 3);
    int height = width * 3 / 4;
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

// Where the picture goes in an output of this size. The largest 4:3 box, except in a window
// with integer scaling: there the largest whole multiple of 320 x 240 that fits (square dots of
// one size, as the window's own default sizes have), or the largest 4:3 box when not even one
// does.
inline Box picture_box(int output_width, int output_height, bool full_screen, Scaling scaling) {
    constexpr int UNIT_WIDTH = 320;
    constexpr int UNIT_HEIGHT = 240;
    const int multiple = std::min(output_width / UNIT_WIDTH, output_height / UNIT_HEIGHT);
    if (full_screen || scaling != Scaling::integer || multiple < 1) {
        return four_by_three_box(output_width, output_height);
    }
    const int width = multiple * UNIT_WIDTH;
    const int height = multiple * UNIT_HEIGHT;
    return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

}  // namespace host
