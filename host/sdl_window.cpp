#include "host/sdl_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/pc_keyboard.hpp"
#include "machine/machine.hpp"

namespace host {
namespace {

constexpr size_t GRAPHICS_BYTES = size_t{GRAPHICS_WIDTH} * GRAPHICS_HEIGHT;
constexpr size_t TEXT_BYTES = size_t{TEXT_COLUMNS} * TEXT_ROWS * 2;

// Window sizes to start with, largest first: 4:3 boxes of whole multiples of 320 x 240.
constexpr std::array<std::pair<int, int>, 3> WINDOW_SIZES{{{1280, 960}, {960, 720}, {640, 480}}};
// How often the window reads its events.
constexpr std::chrono::milliseconds EVENT_INTERVAL{25};
// Room for the title bar and a panel when choosing a size that fits the display.
constexpr int DECORATION_ALLOWANCE = 32;

struct KeyMapping {
    SDL_Scancode scancode;
    PcKey key;
};

// SDL names keys by their place on a US keyboard, which is what a PC with no keyboard driver
// loaded assumes too.
constexpr std::array<KeyMapping, 95> KEY_MAPPINGS{{
    {SDL_SCANCODE_ESCAPE, PcKey::escape},
    {SDL_SCANCODE_1, PcKey::digit_1},
    {SDL_SCANCODE_2, PcKey::digit_2},
    {SDL_SCANCODE_3, PcKey::digit_3},
    {SDL_SCANCODE_4, PcKey::digit_4},
    {SDL_SCANCODE_5, PcKey::digit_5},
    {SDL_SCANCODE_6, PcKey::digit_6},
    {SDL_SCANCODE_7, PcKey::digit_7},
    {SDL_SCANCODE_8, PcKey::digit_8},
    {SDL_SCANCODE_9, PcKey::digit_9},
    {SDL_SCANCODE_0, PcKey::digit_0},
    {SDL_SCANCODE_MINUS, PcKey::minus},
    {SDL_SCANCODE_EQUALS, PcKey::equals},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_Q, PcKey::q},
    {SDL_SCANCODE_W, PcKey::w},
    {SDL_SCANCODE_E, PcKey::e},
    {SDL_SCANCODE_R, PcKey::r},
    {SDL_SCANCODE_T, PcKey::t},
    {SDL_SCANCODE_Y, PcKey::y},
    {SDL_SCANCODE_U, PcKey::u},
    {SDL_SCANCODE_I, PcKey::i},
    {SDL_SCANCODE_O, PcKey::o},
    {SDL_SCANCODE_P, PcKey::p},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::left_bracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::right_bracket},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_A, PcKey::a},
    {SDL_SCANCODE_S, PcKey::s},
    {SDL_SCANCODE_D, PcKey::d},
    {SDL_SCANCODE_F, PcKey::f},
    {SDL_SCANCODE_G, PcKey::g},
    {SDL_SCANCODE_H, PcKey::h},
    {SDL_SCANCODE_J, PcKey::j},
    {SDL_SCANCODE_K, PcKey::k},
    {SDL_SCANCODE_L, PcKey::l},
    {SDL_SCANCODE_SEMICOLON, PcKey::semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::apostrophe},
    {SDL_SCANCODE_GRAVE, PcKey::grave},
    {SDL_SCANCODE_BACKSLASH, PcKey::backslash},
    {SDL_SCANCODE_Z, PcKey::z},
    {SDL_SCANCODE_X, PcKey::x},
    {SDL_SCANCODE_C, PcKey::c},
    {SDL_SCANCODE_V, PcKey::v},
    {SDL_SCANCODE_B, PcKey::b},
    {SDL_SCANCODE_N, PcKey::n},
    {SDL_SCANCODE_M, PcKey::m},
    {SDL_SCANCODE_COMMA, PcKey::comma},
    {SDL_SCANCODE_PERIOD, PcKey::period},
    {SDL_SCANCODE_SLASH, PcKey::slash},
    {SDL_SCANCODE_SPACE, PcKey::space},
    {SDL_SCANCODE_F1, PcKey::f1},
    {SDL_SCANCODE_F2, PcKey::f2},
    {SDL_SCANCODE_F3, PcKey::f3},
    {SDL_SCANCODE_F4, PcKey::f4},
    {SDL_SCANCODE_F5, PcKey::f5},
    {SDL_SCANCODE_F6, PcKey::f6},
    {SDL_SCANCODE_F7, PcKey::f7},
    {SDL_SCANCODE_F8, PcKey::f8},
    {SDL_SCANCODE_F9, PcKey::f9},
    {SDL_SCANCODE_F10, PcKey::f10},
    {SDL_SCANCODE_F12, PcKey::f12},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::keypad_multiply},
    {SDL_SCANCODE_KP_7, PcKey::keypad_7},
    {SDL_SCANCODE_KP_8, PcKey::keypad_8},
    {SDL_SCANCODE_KP_9, PcKey::keypad_9},
    {SDL_SCANCODE_KP_MINUS, PcKey::keypad_minus},
    {SDL_SCANCODE_KP_4, PcKey::keypad_4},
    {SDL_SCANCODE_KP_5, PcKey::keypad_5},
    {SDL_SCANCODE_KP_6, PcKey::keypad_6},
    {SDL_SCANCODE_KP_PLUS, PcKey::keypad_plus},
    {SDL_SCANCODE_KP_1, PcKey::keypad_1},
    {SDL_SCANCODE_KP_2, PcKey::keypad_2},
    {SDL_SCANCODE_KP_3, PcKey::keypad_3},
    {SDL_SCANCODE_KP_0, PcKey::keypad_0},
    {SDL_SCANCODE_KP_PERIOD, PcKey::keypad_period},
    {SDL_SCANCODE_KP_ENTER, PcKey::keypad_enter},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::keypad_divide},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_PAGEUP, PcKey::page_up},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_PAGEDOWN, PcKey::page_down},
    {SDL_SCANCODE_INSERT, PcKey::insert},
    {SDL_SCANCODE_DELETE, PcKey::delete_key},
    // Keys with no PC twin of their own that a modern keyboard places where one was.
    {SDL_SCANCODE_NONUSBACKSLASH, PcKey::backslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::backslash},
    {SDL_SCANCODE_KP_EQUALS, PcKey::equals},
    {SDL_SCANCODE_RETURN2, PcKey::enter},
    {SDL_SCANCODE_KP_TAB, PcKey::tab},
    {SDL_SCANCODE_KP_BACKSPACE, PcKey::backspace},
}};

bool has_display() {
    // An explicit SDL video driver (an off-screen one, say) needs no display server.
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

struct Box {
    int x, y, width, height;
};

// The largest 4:3 box that fits the output, centred.
Box four_by_three_box(int output_width, int output_height) {
    int width = std::min(output_width, output_height * 4 / 3);
    int height = width * 3 / 4;
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

unsigned round_up_to_multiple(unsigned value, unsigned step) {
    return (value + step - 1) / step * step;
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

uint16_t pc_key_code_for_window_key(int scancode, uint16_t modifiers) {
    const auto mapping =
        std::find_if(KEY_MAPPINGS.begin(), KEY_MAPPINGS.end(),
                     [&](const KeyMapping& entry) { return entry.scancode == scancode; });
    if (mapping == KEY_MAPPINGS.end()) return 0;
    KeyboardState state;
    state.shift = (modifiers & KMOD_SHIFT) != 0;
    state.control = (modifiers & KMOD_CTRL) != 0;
    state.alt = (modifiers & KMOD_ALT) != 0;
    state.caps_lock = (modifiers & KMOD_CAPS) != 0;
    state.num_lock = (modifiers & KMOD_NUM) != 0;
    return pc_key_code(mapping->key, state);
}

std::unique_ptr<SdlWindow> SdlWindow::open(std::string& problem) {
    const std::string no_display = "no display available; run with --headless (see --help)";
    if (!has_display()) {
        problem = no_display;
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = no_display + " (" + SDL_GetError() + ")";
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
    SDL_Window* window =
        SDL_CreateWindow("Frostwick", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_RESIZABLE);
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
            return std::unique_ptr<SdlWindow>(new SdlWindow(window, nullptr));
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
    return std::unique_ptr<SdlWindow>(new SdlWindow(window, renderer));
}

SdlWindow::SdlWindow(SDL_Window* window, SDL_Renderer* renderer)
    : window_(window), renderer_(renderer), display_frame_(display_frame_of(window)) {
    shown_bytes_.resize(GRAPHICS_BYTES);
    if (renderer_ == nullptr) {
        if (draw_pixels(true)) show_pixels();
        return;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
}

SdlWindow::~SdlWindow() {
    if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
    if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::present(const machine::Picture& picture) {
    // Events are read some 35 times a second rather than at every picture: often enough for
    // keys and the window manager, and each read is a round over the display's connection.
    const auto events_due = std::chrono::steady_clock::now();
    if (events_due - last_events_ >= EVENT_INTERVAL) {
        last_events_ = events_due;
        handle_events();
    }
    const bool changed = picture_changed(picture);
    if (changed) {
        // Drawn by the processor, mode 13h goes into the window's format straight from its
        // palette indices.
        if (renderer_ != nullptr || picture.mode != machine::VideoMode::graphics) {
            render_picture(picture, image_);
        }
        keep_for_comparison(picture);
    }
    if (pacing_ != nullptr) pacing_->wait_until(picture.tick);
    if (changed) {
        if (renderer_ == nullptr) {
            picture_fresh_ = true;
            unshown_ = true;
        } else if (upload(image_)) {
            unshown_ = true;
        }
    }
    if (!redraw_ && !unshown_) return;
    // The display shows a new frame only so often: a picture that would come sooner waits
    // for the next present, which shows whatever is newest by then.
    const auto now = std::chrono::steady_clock::now();
    if (!redraw_ && now - last_shown_ < display_frame_) return;
    last_shown_ = now;
    if (renderer_ == nullptr) {
        if (draw_pixels(redraw_)) show_pixels();
    } else {
        draw();
        SDL_RenderPresent(renderer_);
    }
    redraw_ = false;
    unshown_ = false;
}

bool SdlWindow::picture_changed(const machine::Picture& picture) const {
    if (!have_shown_) return true;
    const machine::Picture& last = shown_;
    if (picture.mode != last.mode || picture.palette != last.palette) return true;
    if (picture.mode == machine::VideoMode::graphics) {
        return std::memcmp(picture.pixels, shown_bytes_.data(), GRAPHICS_BYTES) != 0;
    }
    return picture.bright_backgrounds != last.bright_backgrounds ||
           picture.blink_visible != last.blink_visible ||
           picture.cursor_visible != last.cursor_visible ||
           picture.cursor_column != last.cursor_column || picture.cursor_row != last.cursor_row ||
           picture.cursor_start_line != last.cursor_start_line ||
           picture.cursor_end_line != last.cursor_end_line ||
           std::memcmp(picture.cells, shown_bytes_.data(), TEXT_BYTES) != 0;
}

void SdlWindow::keep_for_comparison(const machine::Picture& picture) {
    shown_ = picture;
    shown_.pixels = nullptr;
    shown_.cells = nullptr;
    if (picture.mode == machine::VideoMode::graphics) {
        std::memcpy(shown_bytes_.data(), picture.pixels, GRAPHICS_BYTES);
    } else {
        std::memcpy(shown_bytes_.data(), picture.cells, TEXT_BYTES);
    }
    have_shown_ = true;
}

bool SdlWindow::upload(const RgbaImage& image) {
    int texture_width = 0;
    int texture_height = 0;
    if (picture_texture_ != nullptr) {
        SDL_QueryTexture(picture_texture_, nullptr, nullptr, &texture_width, &texture_height);
    }
    if (picture_texture_ == nullptr || texture_width != static_cast<int>(image.width) ||
        texture_height != static_cast<int>(image.height)) {
        if (picture_texture_ != nullptr) SDL_DestroyTexture(picture_texture_);
        picture_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(image.width), static_cast<int>(image.height));
        if (picture_texture_ == nullptr) return false;
        SDL_SetTextureScaleMode(picture_texture_, SDL_ScaleModeNearest);
    }
    return SDL_UpdateTexture(picture_texture_, nullptr, image.bytes.data(),
                             static_cast<int>(image.width * 4)) == 0;
}

// The picture goes into the largest 4:3 box of the window. Where the box is a whole multiple
// of the picture, dots are simply repeated. Otherwise the picture is first repeated up to the
// nearest whole multiple at or above the box and then smoothed down into it, which keeps the
// dots square and sharp with at most one blended dot at their edges.
void SdlWindow::draw() {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    if (picture_texture_ == nullptr) return;

    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    const Box box = four_by_three_box(output_width, output_height);
    const SDL_Rect target{box.x, box.y, box.width, box.height};
    const unsigned native_width = image_.width;
    const unsigned native_height = image_.height;
    const auto box_width = static_cast<unsigned>(box.width);
    const auto box_height = static_cast<unsigned>(box.height);

    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const bool whole = box_width % native_width == 0 && box_height % native_height == 0;
    const unsigned scaled_width = round_up_to_multiple(box_width, native_width);
    const unsigned scaled_height = round_up_to_multiple(box_height, native_height);
    const bool can_scale = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0 &&
                           (info.max_texture_width == 0 ||
                            scaled_width <= static_cast<unsigned>(info.max_texture_width)) &&
                           (info.max_texture_height == 0 ||
                            scaled_height <= static_cast<unsigned>(info.max_texture_height));
    if (whole || !can_scale) {
        SDL_RenderCopy(renderer_, picture_texture_, nullptr, &target);
        return;
    }
    if (scaled_texture_ == nullptr || scaled_width != scaled_width_ ||
        scaled_height != scaled_height_) {
        if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
        scaled_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                              static_cast<int>(scaled_width), static_cast<int>(scaled_height));
        scaled_width_ = scaled_width;
        scaled_height_ = scaled_height;
        if (scaled_texture_ == nullptr) {
            SDL_RenderCopy(renderer_, picture_texture_, nullptr, &target);
            return;
        }
        SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
    }
    SDL_SetRenderTarget(renderer_, scaled_texture_);
    SDL_RenderCopy(renderer_, picture_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, scaled_texture_, nullptr, &target);
}

// The processor's drawing: what changed in the picture scaled into the window's pixels (mode
// 13h straight from its palette indices, text from its rendered dots in the window's format),
// and black around the box when everything is drawn.
bool SdlWindow::draw_pixels(bool everything) {
    if (surface_ == nullptr) {
        surface_ = SDL_GetWindowSurface(window_);
        everything = true;
    }
    if (surface_ == nullptr || surface_->format->BytesPerPixel != 4) return false;
    if (everything) {
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
        whole_window_ = true;
    }
    if (!have_shown_) return true;
    const SDL_PixelFormat* format = surface_->format;
    const bool graphics = shown_.mode == machine::VideoMode::graphics;
    if (graphics) {
        for (size_t index = 0; index < colours_.size(); ++index) {
            const machine::Rgb colour = shown_.palette[index];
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
    const Box box = four_by_three_box(surface_->w, surface_->h);
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const auto pitch = static_cast<size_t>(surface_->pitch);
    const WindowScaler::Box target{
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                    size_t(box.y) * pitch + size_t(box.x) * 4),
        pitch, static_cast<unsigned>(box.width), static_cast<unsigned>(box.height)};
    const auto& areas = graphics ? scaler_.draw(shown_bytes_.data(), colours_, GRAPHICS_WIDTH,
                                                GRAPHICS_HEIGHT, target, everything)
                                 : scaler_.draw(text_pixels_.data(), image_.width, image_.height,
                                                target, everything);
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    for (const WindowScaler::Area& area : areas) {
        changed_areas_.push_back({box.x + static_cast<int>(area.x),
                                  box.y + static_cast<int>(area.y), static_cast<int>(area.width),
                                  static_cast<int>(area.height)});
    }
    return true;
}

// Sends what was drawn to the display: the areas written, or the whole window.
void SdlWindow::show_pixels() {
    if (whole_window_) {
        SDL_UpdateWindowSurface(window_);
    } else if (!changed_areas_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, changed_areas_.data(),
                                     static_cast<int>(changed_areas_.size()));
    }
    whole_window_ = false;
    changed_areas_.clear();
}

bool SdlWindow::read_frame(RgbaImage& image) {
    if (renderer_ == nullptr) {
        // Everything again, so that the frame read is the picture as it stands now.
        if (!draw_pixels(true)) return false;
        image.width = static_cast<unsigned>(surface_->w);
        image.height = static_cast<unsigned>(surface_->h);
        image.bytes.resize(size_t{image.width} * image.height * 4);
        const bool read =
            SDL_ConvertPixels(surface_->w, surface_->h, surface_->format->format, surface_->pixels,
                              surface_->pitch, SDL_PIXELFORMAT_RGBA32, image.bytes.data(),
                              static_cast<int>(image.width * 4)) == 0;
        show_pixels();
        return read;
    }
    draw();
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
    SDL_RenderPresent(renderer_);
    return read;
}

void SdlWindow::handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                if (machine_ != nullptr) machine_->request_exit(0);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    redraw_ = true;
                }
                // The window's pixels are made anew at its new size.
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_ = nullptr;
                break;
            case SDL_KEYDOWN:
                handle_key(event);
                break;
            default:
                break;
        }
    }
}

void SdlWindow::handle_key(const SDL_Event& event) {
    const SDL_Keysym& keysym = event.key.keysym;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    if (keysym.scancode == SDL_SCANCODE_F11 ||
        (alt &&
         (keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER))) {
        if (event.key.repeat == 0) toggle_full_screen();
        return;
    }
    if (machine_ == nullptr) return;
    const uint16_t code = pc_key_code_for_window_key(keysym.scancode, keysym.mod);
    // Held keys repeat, as the keyboard's typematic repeat does; a full buffer drops the key.
    if (code != 0) machine_->keyboard().push(code);
}

void SdlWindow::toggle_full_screen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surface_ = nullptr;
    redraw_ = true;
}

}  // namespace host
