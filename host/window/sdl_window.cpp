#include "host/window/sdl_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/window/surface_drawing.hpp"
#include "host/window/texture_drawing.hpp"

namespace host {
namespace {

// Window sizes to start with, largest first: 4:3 boxes of whole multiples of 320 x 240.
constexpr std::array<std::pair<int, int>, 3> WINDOW_SIZES{{{1280, 960}, {960, 720}, {640, 480}}};
// Room for the title bar and a panel when choosing a size that fits the display.
constexpr int DECORATION_ALLOWANCE = 32;

bool has_display() {
    // An explicit SDL video driver (an off-screen one, say) needs no display server.
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

// Whether SDL found the display the environment names. Asked for nothing, SDL tries its
// drivers in turn and, when the display named is not there (DISPLAY=:99 with no server), can
// settle on an invisible one; a driver asked for by name is taken at its word.
bool reached_a_display() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != '\0') return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    for (const char* shown : {"x11", "wayland"}) {
        if (SDL_strcasecmp(driver, shown) == 0) return true;
    }
    return false;
}

// OpenGL drawn by the processor: Mesa's llvmpipe and softpipe, and its older swrast.
bool is_software_rasteriser(const char* renderer_name) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (std::strstr(renderer_name, name) != nullptr) return true;
    }
    return false;
}

// Whether drawing on this display is the processor's work in any case: OpenGL by a software
// rasteriser, or no OpenGL at all (SDL's renderer would then draw in software itself). A
// hidden window of its own asks OpenGL, so that the real one is never tied to it. A renderer
// named in SDL's own hint is taken at its word.
bool drawing_is_software() {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver != nullptr && driver[0] != '\0') return SDL_strcasecmp(driver, "software") == 0;
    // No graphics device in the kernel (a DRM node, NVIDIA's own, a virtual machine's): OpenGL
    // could only rasterise in software, and starting it to ask would cost more than a second
    // of drawing.
    bool device = false;
    for (const char* path : {"/dev/dri", "/dev/nvidiactl", "/dev/dxg"}) {
        std::error_code error;
        device = device || std::filesystem::exists(path, error);
    }
    if (!device) return true;
    SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return true;
    bool software = true;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
        using GetString = const unsigned char* (*)(unsigned);
        const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* name = get_string != nullptr ? get_string(GL_RENDERER_NAME) : nullptr;
        software = name == nullptr || is_software_rasteriser(reinterpret_cast<const char*>(name));
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return software;
}

// How long the display shows each frame, from its refresh rate (60 Hz when it does not say).
std::chrono::steady_clock::duration display_frame_of(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int index = SDL_GetWindowDisplayIndex(window);
    const int rate_hz =
        index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : 60;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / rate_hz));
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(std::string& problem, const WindowStart& start) {
    const std::string no_display = "no display available; run with --headless (see --help)";
    if (!has_display()) {
        problem = no_display;
        return nullptr;
    }
    // Unasked, only the drivers of the displays the environment names are tried, so that a
    // display that is not there fails here, quietly, instead of in another driver's words.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr || asked[0] == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* x11 = std::getenv("DISPLAY");
        std::string drivers;
        if (wayland != nullptr && wayland[0] != '\0') drivers = "wayland";
        if (x11 != nullptr && x11[0] != '\0') drivers.append(drivers.empty() ? "x11" : ",x11");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        problem = no_display;
        return nullptr;
    }
    if (!reached_a_display()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        problem = no_display;
        return nullptr;
    }
    int width = WINDOW_SIZES.back().first;
    int height = WINDOW_SIZES.back().second;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        for (const auto& [candidate_width, candidate_height] : WINDOW_SIZES) {
            if (candidate_width <= usable.w &&
                candidate_height + DECORATION_ALLOWANCE <= usable.h) {
                width = candidate_width;
                height = candidate_height;
                break;
            }
        }
    }
    if (start.width > 0 && start.height > 0) {
        width = start.width;
        height = start.height;
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE |
                         (start.full_screen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : Uint32{0});
    SDL_Window* window = SDL_CreateWindow("Frostwick", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (window == nullptr) {
        problem = no_display + " (" + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (drawing_is_software()) {
        // The window's own pixels, sent to the display as they are: no texture between.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr && surface->format->BytesPerPixel == 4) {
            return std::unique_ptr<SdlWindow>(new SdlWindow(
                window, std::make_unique<SurfaceDrawing>(window), width, height, start));
        }
    }
    // No vertical sync: the machine's 70 Hz frames are paced by virtual time, and a 60 Hz
    // display must not slow virtual time down.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        problem = std::string("cannot draw in the window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::unique_ptr<SdlWindow>(
        new SdlWindow(window, std::make_unique<TextureDrawing>(renderer), width, height, start));
}

SdlWindow::SdlWindow(SDL_Window* window, std::unique_ptr<WindowDrawing> drawing, int width,
                     int height, const WindowStart& start)
    : window_(window),
      windowed_width_(width),
      windowed_height_(height),
      drawing_(std::move(drawing)),
      display_frame_(display_frame_of(window)) {
    drawing_->set_scaling(start.scaling);
    drawing_->set_look(start.look);
    drawing_->set_full_screen((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
}

SdlWindow::~SdlWindow() {
    drawing_.reset();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::present(machine::FrameOffer& offer) {
    const machine::FramePtr& frame = offer.frame();
    const bool changed = !shown_ || machine::shows_differently(*frame, *shown_);
    if (changed) {
        drawing_->prepare(frame);
        shown_ = frame;
    }
    // Nothing to show: virtual time only has to keep up with the real world, without a
    // wake-up at each retrace.
    if (!changed && !redraw_ && !unshown_) {
        if (pacing_ != nullptr) pacing_->keep_up(offer.tick());
        return;
    }
    if (pacing_ != nullptr) pacing_->wait_until(offer.tick());
    if (changed && drawing_->take_prepared()) unshown_ = true;
    if (!redraw_ && !unshown_) return;
    // The display shows a new frame only so often: a frame that would come sooner waits for
    // the next present, which shows whatever is newest by then.
    const auto now = std::chrono::steady_clock::now();
    if (!redraw_ && now - last_shown_ < display_frame_) return;
    last_shown_ = now;
    drawing_->show(redraw_);
    redraw_ = false;
    unshown_ = false;
}

void SdlWindow::redraw(bool resized) {
    redraw_ = true;
    if (resized) drawing_->resized();
}

void SdlWindow::toggle_full_screen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!full) SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // With no window manager, leaving full screen keeps the full screen's size and sends no
    // event for it: the window is given its own size back, and everything is laid out anew.
    if (full) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    drawing_->set_full_screen(!full);
    show_label();
    redraw(true);
}

void SdlWindow::set_label(const std::string& text) {
    label_ = text;
    show_label();
}

void SdlWindow::show_label() {
    drawing_->set_label(drawing_->full_screen() ? label_ : std::string());
    // What the label covered is drawn again.
    redraw(false);
}

void SdlWindow::refresh() {
    if (!redraw_) return;
    drawing_->show(true);
    redraw_ = false;
    unshown_ = false;
}

bool SdlWindow::read_picture(RgbaImage& image) {
    RgbaImage window;
    if (!drawing_->read(window, Label::left_out)) return false;
    const Box box = drawing_->box(static_cast<int>(window.width), static_cast<int>(window.height));
    image.width = static_cast<unsigned>(box.width);
    image.height = static_cast<unsigned>(box.height);
    image.bytes.resize(size_t{image.width} * image.height * 4);
    for (unsigned row = 0; row < image.height; ++row) {
        const uint8_t* from =
            window.bytes.data() + ((size_t(box.y) + row) * window.width + size_t(box.x)) * 4;
        std::copy_n(from, size_t{image.width} * 4,
                    image.bytes.data() + size_t{row} * image.width * 4);
    }
    return true;
}

void SdlWindow::set_title(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

}  // namespace host
