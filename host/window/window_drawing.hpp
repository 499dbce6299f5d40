// How the window puts frames on the display: one of two engines behind one small interface,
// chosen when the window opens. Where the display has a graphics processor, SDL's renderer
// scales the picture in textures (`TextureDrawing`). Where drawing is the processor's work
// anyway (OpenGL by Mesa's software rasterisers, as on a virtual display, or no OpenGL at all),
// the window's own pixels are written directly, and only the rows that changed are scaled and
// sent (`SurfaceDrawing`).
#pragma once

#include "host/shared/picture/picture_box.hpp"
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

    // Where the picture goes in an output of this size (picture_box.hpp's rule).
    Box box(int output_width, int output_height) const {
        return picture_box(output_width, output_height, full_screen_, scaling_);
    }
    void set_full_screen(bool full_screen) { full_screen_ = full_screen; }
    bool full_screen() const { return full_screen_; }
    // How the picture fills its box; set before the first frame is shown.
    void set_scaling(Scaling scaling) { scaling_ = scaling; }
    Scaling scaling() const { return scaling_; }

  private:
    bool full_screen_ = false;
    Scaling scaling_ = Scaling::sharp;
};

}  // namespace host
