// The window: the only SDL code of the picture side. It shows each picture the machine presents
// when its moment of virtual time comes, scaled into a 4:3 box, and hands the keys typed into it
// to the machine's keyboard buffer with the codes a PC keyboard gives.
//
// Where the display has a graphics processor, SDL's renderer scales the picture in textures.
// Where drawing is the processor's work anyway (OpenGL by Mesa's software rasterisers, as on a
// virtual display, or no OpenGL at all), the window's own pixels are written directly, and only
// the rows that changed are scaled and sent.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/pacing.hpp"
#include "host/picture_renderer.hpp"
#include "host/window_scaler.hpp"
#include "machine/host_sink.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

namespace machine {
class Machine;
}

namespace host {

// The buffer code for a key typed into the window, given as SDL's scan code (the key's place
// on a US keyboard) and SDL's modifier bits; 0 for a key or combination the PC gives no code.
uint16_t pc_key_code_for_window_key(int scancode, uint16_t modifiers);

class SdlWindow final : public machine::HostSink {
  public:
    // Opens the window, or returns nothing and says why in `problem` (no display, no video).
    static std::unique_ptr<SdlWindow> open(std::string& problem);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // The machine that gets the keys, and that ends when the window is closed.
    void attach(machine::Machine& machine) { machine_ = &machine; }
    // What each picture waits for before it is shown; until one is set, nothing waits.
    void set_pacing(Pacing& pacing) { pacing_ = &pacing; }
    void present(const machine::Picture& picture) override;
    // The window's frame as shown now, at the window's size.
    bool read_frame(RgbaImage& image);

  private:
    // A null renderer means the processor draws into the window's own pixels.
    SdlWindow(SDL_Window* window, SDL_Renderer* renderer);
    void handle_events();
    void handle_key(const SDL_Event& event);
    void toggle_full_screen();
    bool picture_changed(const machine::Picture& picture) const;
    void keep_for_comparison(const machine::Picture& picture);
    bool upload(const RgbaImage& image);
    void draw();
    // The processor's drawing: the changed rows (all of them with `everything`) into the
    // window's pixels; false when the window has no pixels to write.
    bool draw_pixels(bool everything);
    void show_pixels();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    // The processor's drawing: the window's pixels (fetched again after every resize), the
    // palette or the rendered text in their format, the scaler, and the parts of the window to
    // send.
    SDL_Surface* surface_ = nullptr;
    std::array<uint32_t, 256> colours_{};
    std::vector<uint32_t> text_pixels_;
    WindowScaler scaler_;
    bool picture_fresh_ = false;  // text_pixels_ are to be converted from image_ again
    bool whole_window_ = true;
    std::vector<SDL_Rect> changed_areas_;
    // A picture waits for the next present when the display would not show it any sooner.
    std::chrono::steady_clock::duration display_frame_{};
    std::chrono::steady_clock::time_point last_shown_{};
    std::chrono::steady_clock::time_point last_events_{};
    Pacing* pacing_ = nullptr;
    machine::Machine* machine_ = nullptr;
    // The picture at its native size, and, when the box is not a whole multiple of it, the same
    // picture scaled up by whole numbers with square dots, which is then smoothed into the box.
    SDL_Texture* picture_texture_ = nullptr;
    SDL_Texture* scaled_texture_ = nullptr;
    unsigned scaled_width_ = 0;
    unsigned scaled_height_ = 0;
    RgbaImage image_;
    // The last picture shown, to skip frames that change nothing.
    machine::Picture shown_;
    std::vector<uint8_t> shown_bytes_;
    bool have_shown_ = false;
    bool redraw_ = true;    // everything is to be drawn again
    bool unshown_ = false;  // a picture has changed since the window last showed one
};

}  // namespace host
