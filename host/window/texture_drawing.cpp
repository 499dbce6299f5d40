/*
 * Draws the window through an SDL renderer. `prepare` renders a frame to dots in memory,
 * `take_prepared` uploads them to a texture, and `show` clears the window, draws the picture and
 * the label and presents them. `draw` picks the path: a direct copy, a copy by way of an enlarged
 * texture, or for the CRT look a picture scaled by the processor in `draw_crt`. The textures are
 * made when first needed and again when their size or content no longer fits.
 */
#include "host/window/texture_drawing.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// `step` must not be zero. A value of 960 with step 200 gives 1159 / 200 = 5, so 1000; 800 is a
// multiple already and stays 800, as 999 / 200 = 4.
unsigned round_up_to_multiple(unsigned value, unsigned step) {
    return (value + step - 1) / step * step;
}

}  // namespace

// Takes over the renderer, which the destructor destroys. The window is presented black at once,
// before a first frame exists.
TextureDrawing::TextureDrawing(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
}

// The textures go first: destroying a renderer frees its textures as well, and their pointers
// would then be dangling.
TextureDrawing::~TextureDrawing() {
    if (crt_texture_ != nullptr) SDL_DestroyTexture(crt_texture_);
    if (label_texture_ != nullptr) SDL_DestroyTexture(label_texture_);
    if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
    if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
    SDL_DestroyRenderer(renderer_);
}

// Touches memory only, not the renderer. `draw` takes the picture's size from `image_` but its
// dots from the texture, so the two agree again once `take_prepared` has run.
void TextureDrawing::prepare(const machine::FramePtr& frame) {
    render_picture(*frame, image_);
}

// False when the texture cannot be made or filled; `SdlWindow::present` then does not count the
// frame as waiting to be shown.
bool TextureDrawing::take_prepared() {
    int texture_width = 0;
    int texture_height = 0;
    if (picture_texture_ != nullptr) {
        SDL_QueryTexture(picture_texture_, nullptr, nullptr, &texture_width, &texture_height);
    }
    // A texture's size is fixed when it is made, so a frame of other dimensions needs a new one.
    if (picture_texture_ == nullptr || texture_width != static_cast<int>(image_.width) ||
        texture_height != static_cast<int>(image_.height)) {
        if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
        picture_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(image_.width), static_cast<int>(image_.height));
        if (picture_texture_ == nullptr) return false;
        SDL_SetTextureScaleMode(picture_texture_, SDL_ScaleModeNearest);
    }
    // The CRT path scales in memory and cannot use the texture, so it gets its own copy as 32-bit
    // dots: 320 x 200 makes 64000 dots, 256000 bytes. `crt_fresh_` tells `draw_crt` that its
    // scaled picture is out of date.
    if (look() == Look::crt) {
        crt_dots_.resize(size_t{image_.width} * image_.height);
        std::memcpy(crt_dots_.data(), image_.bytes.data(), crt_dots_.size() * 4);
        crt_fresh_ = true;
    }
    return SDL_UpdateTexture(picture_texture_, nullptr, image_.bytes.data(),
                             static_cast<int>(image_.width * 4)) == 0;
}

// The argument makes no difference: after a present, SDL does not promise what the back buffer
// holds, so each call draws the whole window.
void TextureDrawing::show(bool) {
    draw();
    draw_label();
    SDL_RenderPresent(renderer_);
}

void TextureDrawing::draw_label() {
    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    // The size stays 0 if SDL cannot tell it, and the clamp keeps a negative height from turning
    // into a huge unsigned one.
    const unsigned scale = label_scale(static_cast<unsigned>(std::max(output_height, 0)));
    const RgbaImage& shown = label(static_cast<unsigned>(std::max(output_height, 0)));
    if (shown.width == 0) return;
    // The generation number tells whether the texture still matches the label's image, so an
    // unchanged label is not uploaded again at each frame.
    if (label_texture_ == nullptr || label_texture_generation_ != label_image_generation()) {
        if (label_texture_ != nullptr) SDL_DestroyTexture(label_texture_);
        label_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                              static_cast<int>(shown.width), static_cast<int>(shown.height));
        // The pointer is null now, so the next draw tries again.
        if (label_texture_ == nullptr) return;
        SDL_UpdateTexture(label_texture_, nullptr, shown.bytes.data(),
                          static_cast<int>(shown.width * 4));
        label_texture_generation_ = label_image_generation();
    }
    const auto inset = static_cast<int>(label_inset(scale));
    const SDL_Rect target{inset, inset, static_cast<int>(shown.width),
                          static_cast<int>(shown.height)};
    SDL_RenderCopy(renderer_, label_texture_, nullptr, &target);
}

// The picture goes into its box of the window (picture_box.hpp). Where the box is a whole multiple
// of the picture, dots are simply repeated. Otherwise the picture is first repeated up to the
// nearest whole multiple at or above the box and then smoothed down into it, which keeps the
// dots square and sharp with at most one blended dot at their edges.
void TextureDrawing::draw() {
    // Clearing acts on the current target, so the window has to be selected first. The black also
    // forms the bars around the box.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    if (picture_texture_ == nullptr) return;

    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    const Box box = this->box(output_width, output_height);
    const SDL_Rect target{box.x, box.y, box.width, box.height};
    const unsigned native_width = image_.width;
    const unsigned native_height = image_.height;
    const auto box_width = static_cast<unsigned>(box.width);
    const auto box_height = static_cast<unsigned>(box.height);

    if (look() == Look::crt) {
        draw_crt(target);
        return;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // For a 320 x 200 picture in a 1280 x 960 box, 1280 is 4 * 320 but 960 leaves 160 over 200, so
    // it is not whole. The enlarged texture becomes 1280 x 1000, and its 1000 rows are smoothed
    // down to 960.
    const bool whole = box_width % native_width == 0 && box_height % native_height == 0;
    const unsigned scaled_width = round_up_to_multiple(box_width, native_width);
    const unsigned scaled_height = round_up_to_multiple(box_height, native_height);
    // The enlarged texture needs a renderer that can draw into textures, and must fit its size
    // limits; a limit of 0 is taken as none.
    const bool can_scale = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0 &&
                           (info.max_texture_width == 0 ||
                            scaled_width <= static_cast<unsigned>(info.max_texture_width)) &&
                           (info.max_texture_height == 0 ||
                            scaled_height <= static_cast<unsigned>(info.max_texture_height));
    // Smooth scaling is the linear filter alone, straight from the picture.
    SDL_SetTextureScaleMode(picture_texture_, scaling() == Scaling::smooth && !whole
                                                  ? SDL_ScaleModeLinear
                                                  : SDL_ScaleModeNearest);
    // One copy is enough here, with the filter just set. A sharp picture that cannot be enlarged
    // first also ends here, with nearest dots of uneven size: 200 rows over 960 are 4 or 5 high.
    if (whole || !can_scale || scaling() == Scaling::smooth) {
        SDL_RenderCopy(renderer_, picture_texture_, nullptr, &target);
        return;
    }
    if (scaled_texture_ == nullptr || scaled_width != scaled_width_ ||
        scaled_height != scaled_height_) {
        if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
        scaled_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                              static_cast<int>(scaled_width), static_cast<int>(scaled_height));
        // Noted even if the texture could not be made; the null pointer alone brings the next draw
        // back in here.
        scaled_width_ = scaled_width;
        scaled_height_ = scaled_height;
        if (scaled_texture_ == nullptr) {
            SDL_RenderCopy(renderer_, picture_texture_, nullptr, &target);
            return;
        }
        // Linear belongs to this second step only. The first copies the picture with the nearest
        // filter, so whole dots are repeated without blending.
        SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
    }
    // The picture fills the enlarged texture, then the target goes back to the window before the
    // second copy, since a texture cannot be drawn into itself.
    SDL_SetRenderTarget(renderer_, scaled_texture_);
    SDL_RenderCopy(renderer_, picture_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, scaled_texture_, nullptr, &target);
}

// `crt_box_` keeps the finished picture between frames, because the scaler rewrites just the areas
// that changed. The texture is a copy of it at exactly the box's size, so the last step does not
// scale.
void TextureDrawing::draw_crt(const SDL_Rect& target) {
    const auto width = static_cast<unsigned>(target.w);
    const auto height = static_cast<unsigned>(target.h);
    int texture_width = 0;
    int texture_height = 0;
    if (crt_texture_ != nullptr) {
        SDL_QueryTexture(crt_texture_, nullptr, nullptr, &texture_width, &texture_height);
    }
    bool everything = false;
    if (crt_texture_ == nullptr || texture_width != target.w || texture_height != target.h) {
        if (crt_texture_ != nullptr) SDL_DestroyTexture(crt_texture_);
        crt_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32,
                                         SDL_TEXTUREACCESS_STREAMING, target.w, target.h);
        if (crt_texture_ == nullptr) return;
        // A buffer of a new size holds no earlier picture to build on, so the scaler is told to
        // write all of it.
        crt_box_.assign(size_t{width} * height, 0);
        everything = true;
    }
    // With no new frame and the same size, a redraw skips the scaling and only copies the texture
    // again.
    if (crt_fresh_ || everything) {
        crt_scaler_.set_filter(scaling() == Scaling::smooth ? WindowScaler::Filter::smooth
                                                            : WindowScaler::Filter::sharp);
        const WindowScaler::Box box{crt_box_.data(), size_t{width} * 4, width, height};
        const auto& areas =
            crt_scaler_.draw(crt_dots_.data(), image_.width, image_.height, box, everything);
        // RGBA bytes in memory: red first.
        for (const WindowScaler::Area& area : areas) {
            // The numbers are bit positions of red, green and blue: on a little-endian machine the
            // bytes 12 34 56 FF read as 0xFF563412, with red lowest. Only areas just rescaled go
            // through the look, so it is not laid twice over the rest.
            crt_look_.apply(box.pixels, box.pitch_bytes, width, height, area.x, area.y, area.width,
                            area.height, {0, 8, 16});
        }
        if (!areas.empty()) {
            SDL_UpdateTexture(crt_texture_, nullptr, crt_box_.data(), static_cast<int>(width * 4));
        }
        crt_fresh_ = false;
    }
    SDL_RenderCopy(renderer_, crt_texture_, nullptr, &target);
}

// Draws anew before reading, since the back buffer is not dependable after the last present, and
// presents only after the pixels are read, for the same reason. Returns false, without presenting,
// when the output has no usable size.
bool TextureDrawing::read(RgbaImage& image, Label label) {
    draw();
    if (label == Label::shown) draw_label();
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
        return false;
    }
    image.width = static_cast<unsigned>(width);
    image.height = static_cast<unsigned>(height);
    image.bytes.resize(size_t{image.width} * image.height * 4);
    const bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32,
                                           image.bytes.data(), width * 4) == 0;
    // What was just drawn is the frame on show; put it on screen so that both agree.
    if (label == Label::left_out) draw_label();
    SDL_RenderPresent(renderer_);
    return read;
}

}  // namespace host
