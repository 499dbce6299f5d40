// The window's drawing on a graphics processor: the picture at its native size in a texture,
// scaled into the window's 4:3 box by SDL's renderer.
#pragma once

#include "host/window/window_drawing.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class TextureDrawing final : public WindowDrawing {
  public:
    // Takes the renderer over; clears the window to black.
    explicit TextureDrawing(SDL_Renderer* renderer);
    ~TextureDrawing() override;
    TextureDrawing(const TextureDrawing&) = delete;
    TextureDrawing& operator=(const TextureDrawing&) = delete;

    void prepare(const machine::FramePtr& frame) override;
    bool take_prepared() override;
    void show(bool everything) override;
    bool read(RgbaImage& image, Label label) override;
    void resized() override {}

  private:
    void draw();
    void draw_label();

    SDL_Renderer* renderer_;
    RgbaImage image_;
    // The picture at its native size, and, when the box is not a whole multiple of it, the same
    // picture scaled up by whole numbers with square dots, which is then smoothed into the box.
    SDL_Texture* picture_texture_ = nullptr;
    SDL_Texture* scaled_texture_ = nullptr;
    unsigned scaled_width_ = 0;
    unsigned scaled_height_ = 0;
    // The label, and the generation of the label image it holds.
    SDL_Texture* label_texture_ = nullptr;
    unsigned label_texture_generation_ = 0;
};

}  // namespace host
