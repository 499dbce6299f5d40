/*
 * Draws the window with the processor, into the surface SDL keeps for it. A frame passes through
 * `prepare` and `take_prepared` and reaches the surface in `show`, which draws the picture, lays
 * the label over it and sends the result. Drawing and sending are tied by shared state: `draw` and
 * `draw_label` note what they wrote in `whole_window_` and `changed_areas_`, and `send` hands that
 * to SDL and clears it. After a resize the surface pointer is null, and the next draw fetches a
 * new surface and fills it completely.
 */
#include "host/window/surface_drawing.hpp"

#include <SDL.h>

namespace host {
namespace {

// Pixels sent again that a request to the display is worth: under Xvfb, joining areas this
// close cut its own CPU by a tenth to a fifth (some 6.3 to 5.6 ms a second in the first scene,
// where 300 areas a picture change); at 512 the pixels sent again cost what the requests saved.
constexpr unsigned JOIN_SLACK_PIXELS = 256;

}  // namespace

// No frame is held yet, so `draw` only fills the surface with black and `send` shows that.
SurfaceDrawing::SurfaceDrawing(SDL_Window* window) : window_(window) {
    if (draw(true)) send();
}

// Leaves the window's pixels alone, so it can run ahead of the frame's moment. For text, `image_`
// already holds the new dots while `shown_` is still the old frame: a full draw before
// `take_prepared` would convert the new ones.
void SurfaceDrawing::prepare(const machine::FramePtr& frame) {
    // Mode 13h goes into the window's format straight from its palette indices; text is
    // rendered into dots first.
    if (frame->mode != machine::VideoMode::graphics) render_picture(*frame, image_);
    prepared_ = frame;
}

// False when nothing was prepared since the last call. The explicit reset makes sure that one
// prepared frame is taken once.
bool SurfaceDrawing::take_prepared() {
    if (!prepared_) return false;
    shown_ = std::move(prepared_);
    prepared_.reset();
    picture_fresh_ = true;
    return true;
}

void SurfaceDrawing::show(bool everything) {
    if (!draw(everything)) return;
    draw_label();
    send();
}

void SurfaceDrawing::draw_label() {
    const RgbaImage& shown = label(static_cast<unsigned>(surface_->h));
    if (shown.width == 0) return;
    const unsigned inset = label_inset(label_scale(static_cast<unsigned>(surface_->h)));
    if (inset + shown.width > static_cast<unsigned>(surface_->w) ||
        inset + shown.height > static_cast<unsigned>(surface_->h)) {
        return;  // a window too small for it: the title bar says it anyway
    }
    const SDL_PixelFormat* format = surface_->format;
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    for (unsigned y = 0; y < shown.height; ++y) {
        // The pitch counts bytes, so the row is found in bytes before the cast, and the inset is
        // then added in dots. With an inset of 8 and a pitch of 5120, row 0 begins at byte 8 *
        // 5120 + 8 * 4 = 40992.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                                size_t{inset + y} * size_t(surface_->pitch)) +
                    inset;
        for (unsigned x = 0; x < shown.width; ++x) {
            const machine::Rgb colour = shown.at(x, y);
            row[x] = SDL_MapRGB(format, colour.red, colour.green, colour.blue);
        }
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    // Without this entry a partial send would leave the label out, as the picture's areas need not
    // cover it.
    changed_areas_.push_back({static_cast<int>(inset), static_cast<int>(inset),
                              static_cast<int>(shown.width), static_cast<int>(shown.height)});
}

bool SurfaceDrawing::draw(bool everything) {
    // A newly fetched surface holds nothing of the earlier picture, so drawing just the changes
    // would leave gaps.
    if (surface_ == nullptr) {
        surface_ = SDL_GetWindowSurface(window_);
        everything = true;
    }
    if (surface_ == nullptr || surface_->format->BytesPerPixel != 4) return false;
    if (everything) {
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
        whole_window_ = true;
    }
    // Still true, so that the caller sends the black window.
    if (!shown_) return true;
    const machine::Frame& frame = *shown_;
    const SDL_PixelFormat* format = surface_->format;
    const bool graphics = frame.mode == machine::VideoMode::graphics;
    if (graphics) {
        // Converted at each draw, because a frame may change its palette and keep its pixels.
        for (size_t index = 0; index < colours_.size(); ++index) {
            const machine::Rgb colour = frame.palette[index];
            colours_[index] = SDL_MapRGB(format, colour.red, colour.green, colour.blue);
        }
    } else if (picture_fresh_ || everything) {
        text_pixels_.resize(size_t{image_.width} * image_.height);
        SDL_ConvertPixels(static_cast<int>(image_.width), static_cast<int>(image_.height),
                          SDL_PIXELFORMAT_RGBA32, image_.bytes.data(),
                          static_cast<int>(image_.width * 4), format->format, text_pixels_.data(),
                          static_cast<int>(image_.width * 4));
    }
    picture_fresh_ = false;
    const Box box = this->box(surface_->w, surface_->h);
    scaler_.set_filter(scaling() == Scaling::smooth ? WindowScaler::Filter::smooth
                                                    : WindowScaler::Filter::sharp);
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const auto pitch = static_cast<size_t>(surface_->pitch);
    // Points at the box's top left dot and keeps the surface's pitch, so the scaler can work as if
    // the box were the whole image. A box at x 160, y 0 starts 640 bytes in.
    const WindowScaler::Box target{
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                    size_t(box.y) * pitch + size_t(box.x) * 4),
        pitch, static_cast<unsigned>(box.width), static_cast<unsigned>(box.height)};
    const auto& areas = graphics ? scaler_.draw(frame.pixels(), colours_, GRAPHICS_WIDTH,
                                                GRAPHICS_HEIGHT, target, everything)
                                 : scaler_.draw(text_pixels_.data(), image_.width, image_.height,
                                                target, everything);
    // Applied to the areas just written and before they are joined: a joined area can take in dots
    // that were not rewritten and have been through the look already.
    if (look() == Look::crt) {
        const CrtLook::Channels channels{format->Rshift, format->Gshift, format->Bshift};
        for (const WindowScaler::Area& area : areas) {
            crt_look_.apply(target.pixels, pitch, target.width, target.height, area.x, area.y,
                            area.width, area.height, channels);
        }
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    joined_areas_.assign(areas.begin(), areas.end());
    join_near_areas(joined_areas_, JOIN_SLACK_PIXELS);
    // The scaler counts from the box's corner, SDL from the window's: with the box at x 160, an
    // area at x 0 is sent from x 160.
    for (const WindowScaler::Area& area : joined_areas_) {
        changed_areas_.push_back({box.x + static_cast<int>(area.x),
                                  box.y + static_cast<int>(area.y), static_cast<int>(area.width),
                                  static_cast<int>(area.height)});
    }
    return true;
}

void SurfaceDrawing::send() {
    // A full draw outranks the list of areas, which the whole window covers anyway. With neither,
    // nothing is sent.
    if (whole_window_) {
        SDL_UpdateWindowSurface(window_);
    } else if (!changed_areas_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, changed_areas_.data(),
                                     static_cast<int>(changed_areas_.size()));
    }
    whole_window_ = false;
    changed_areas_.clear();
}

bool SurfaceDrawing::read(RgbaImage& image, Label label) {
    // Everything again, so that the frame read is the picture as it stands now.
    if (!draw(true)) return false;
    // The full draw has just wiped the old label, so leaving it out of the image only means
    // drawing it after the copy below.
    if (label == Label::shown) draw_label();
    image.width = static_cast<unsigned>(surface_->w);
    image.height = static_cast<unsigned>(surface_->h);
    image.bytes.resize(size_t{image.width} * image.height * 4);
    const bool read = SDL_ConvertPixels(surface_->w, surface_->h, surface_->format->format,
                                        surface_->pixels, surface_->pitch, SDL_PIXELFORMAT_RGBA32,
                                        image.bytes.data(), static_cast<int>(image.width * 4)) == 0;
    if (label == Label::left_out) draw_label();
    // The surface was rewritten, so it is sent even if the conversion failed.
    send();
    return read;
}

}  // namespace host
