// The window's drawing by the processor: the picture scaled straight into the window's own
// pixels (mode 13h from its palette indices, text from its rendered dots in the window's
// format), and only the areas that changed sent to the display.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <SDL_rect.h>

#include "host/shared/picture/window_scaler.hpp"
#include "host/window/window_drawing.hpp"

struct SDL_Window;
struct SDL_Surface;

namespace host {

class SurfaceDrawing final : public WindowDrawing {
  public:
    // Draws into `window`'s pixels, which must be four bytes a dot; clears them to black.
    explicit SurfaceDrawing(SDL_Window* window);

    void prepare(const machine::FramePtr& frame) override;
    bool take_prepared() override;
    void show(bool everything) override;
    bool read(RgbaImage& image, Label label) override;
    // The window's pixels are made anew at its new size.
    void resized() override { surface_ = nullptr; }

  private:
    // The changed rows (all of them with `everything`) into the window's pixels; false when the
    // window has no pixels to write.
    bool draw(bool everything);
    // The label over the window's pixels (after every draw, which may have written over it).
    void draw_label();
    // Sends what was drawn to the display: the areas written, or the whole window.
    void send();

    SDL_Window* window_;
    // The window's pixels, fetched again after every resize.
    SDL_Surface* surface_ = nullptr;
    machine::FramePtr prepared_;
    machine::FramePtr shown_;
    RgbaImage image_;  // text: the prepared frame's dots
    // The palette or the rendered text in the window's format.
    std::array<uint32_t, 256> colours_{};
    std::vector<uint32_t> text_pixels_;
    bool picture_fresh_ = false;  // text_pixels_ are to be converted from image_ again
    WindowScaler scaler_;
    CrtLook crt_look_;
    bool whole_window_ = true;
    std::vector<WindowScaler::Area> joined_areas_;
    std::vector<SDL_Rect> changed_areas_;
};

}  // namespace host
