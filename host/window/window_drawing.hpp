// How the window puts frames on the display: one of two engines behind one small interface,
// chosen when the window opens. Where the display has a graphics processor, SDL's renderer
// scales the picture in textures (`TextureDrawing`). Where drawing is the processor's work
// anyway (OpenGL by Mesa's software rasterisers, as on a virtual display, or no OpenGL at all),
// the window's own pixels are written directly, and only the rows that changed are scaled and
// sent (`SurfaceDrawing`).
#pragma once

#include <algorithm>

#include "host/shared/picture/picture_renderer.hpp"
#include "machine/frame.hpp"

namespace host {

class WindowDrawing {
  public:
    virtual ~WindowDrawing() = default;
    // A frame that shows differently from the last one, given before the wait for its moment,
    // so the costly part of getting it ready is done while the machine runs ahead.
    virtual void prepare(const machine::FramePtr& frame) = 0;
    // Its moment has come: the prepared frame becomes the one the display is to show. False
    // when it could not be taken (it is then not shown).
    virtual bool take_prepared() = 0;
    // Puts the frame taken on the display; `everything` when the whole window is to be drawn
    // again (after an expose, a resize, a change to full screen).
    virtual void show(bool everything) = 0;
    // The window's frame as shown now, at the window's size; false when it cannot be read.
    virtual bool read(RgbaImage& image) = 0;
    // The window's size has changed: what depends on it is made anew.
    virtual void resized() = 0;

    // In full screen the picture fills the largest 4:3 box; in a window it is scaled by whole
    // numbers where one fits.
    void set_full_screen(bool full_screen) { full_screen_ = full_screen; }
    bool full_screen() const { return full_screen_; }

  private:
    bool full_screen_ = false;
};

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

// Where the picture goes in an output of this size: in full screen the largest 4:3 box; in a
// window the largest whole multiple of 320 x 240 that fits (square dots of one size, as the
// window's own default sizes have), or the largest 4:3 box when not even one does.
inline Box picture_box(int output_width, int output_height, bool full_screen) {
    constexpr int UNIT_WIDTH = 320;
    constexpr int UNIT_HEIGHT = 240;
    const int multiple = std::min(output_width / UNIT_WIDTH, output_height / UNIT_HEIGHT);
    if (full_screen || multiple < 1) return four_by_three_box(output_width, output_height);
    const int width = multiple * UNIT_WIDTH;
    const int height = multiple * UNIT_HEIGHT;
    return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

}  // namespace host
