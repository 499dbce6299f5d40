// How the window puts frames on the display: one of two engines behind one small interface,
// chosen when the window opens. Where the display has a graphics processor, SDL's renderer
// scales the picture in textures (`TextureDrawing`). Where drawing is the processor's work
// anyway (OpenGL by Mesa's software rasterisers, as on a virtual display, or no OpenGL at all),
// the window's own pixels are written directly, and only the rows that changed are scaled and
// sent (`SurfaceDrawing`).
#pragma once

#include <string>

#include "host/shared/picture/crt_look.hpp"
#include "host/shared/picture/picture_box.hpp"
#include "host/shared/picture/picture_renderer.hpp"
#include "host/shared/picture/screen_label.hpp"
#include "machine/frame.hpp"

namespace host {

// Whether a frame read back shows the label drawn over the screen.
enum class Label : uint8_t { shown, left_out };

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
    // The window's frame as shown now, at the window's size, with the label or without it;
    // false when it cannot be read.
    virtual bool read(RgbaImage& image, Label label) = 0;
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
    // How the picture looks (crt_look.hpp); set before the first frame is shown.
    void set_look(Look look) { look_ = look; }
    Look look() const { return look_; }

    // The text of a label drawn over the output's top left corner, none when empty; the
    // whole window is to be drawn again after a change.
    void set_label(const std::string& text) {
        if (text == label_text_) return;
        label_text_ = text;
        ++label_generation_;
    }

  protected:
    // The label for an output `output_height` pixels high (empty when there is none), made
    // anew when its text or its scale changes; the generation counts the changes.
    const RgbaImage& label(unsigned output_height) {
        const unsigned scale = label_scale(output_height);
        if (scale != label_made_scale_ || label_made_generation_ != label_generation_) {
            label_image_ = render_label(label_text_, scale);
            label_made_scale_ = scale;
            label_made_generation_ = label_generation_;
            ++label_image_generation_;
        }
        return label_image_;
    }
    unsigned label_image_generation() const { return label_image_generation_; }

  private:
    bool full_screen_ = false;
    Scaling scaling_ = Scaling::sharp;
    Look look_ = Look::plain;
    std::string label_text_;
    unsigned label_generation_ = 0;
    RgbaImage label_image_;
    unsigned label_made_scale_ = 0;
    unsigned label_made_generation_ = 0;
    unsigned label_image_generation_ = 0;
};

}  // namespace host
