// The window's drawing on a graphics processor: the picture at its native size in a texture,
// scaled into the window's 4:3 box by SDL's renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/picture/window_scaler.hpp"
#include "host/window/window_drawing.hpp"

struct SDL_Rect;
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
    // With the CRT look: the picture scaled and given its look by the processor, at the box's
    // size, into a texture shown as it is.
    void draw_crt(const SDL_Rect& target);
    void draw_label();

    SDL_Renderer* renderer_;
    RgbaImage image_;
    // The picture at its native size, and, when the box is not a whole multiple of it, the same
    // picture scaled up by whole numbers with square dots, which is then smoothed into the box.
    SDL_Texture* picture_texture_ = nullptr;
    SDL_Texture* scaled_texture_ = nullptr;
    unsigned scaled_width_ = 0;
    unsigned scaled_height_ = 0;
    // The CRT look's picture: the rendered dots, the box's pixels, and their texture.
    std::vector<uint32_t> crt_dots_;
    std::vector<uint32_t> crt_box_;
    WindowScaler crt_scaler_;
    CrtLook crt_look_;
    SDL_Texture* crt_texture_ = nullptr;
    bool crt_fresh_ = false;  // a picture taken since the box was last drawn
    // The label, and the generation of the label image it holds.
    SDL_Texture* label_texture_ = nullptr;
    unsigned label_texture_generation_ = 0;
};

}  // namespace host
