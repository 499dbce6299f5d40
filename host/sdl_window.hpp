// The window: the only SDL code of the picture side. It shows each picture the machine presents
// when its moment of virtual time comes, scaled into a 4:3 box, and hands the keys typed into it
// to the machine's keyboard buffer with the codes a PC keyboard gives.
#pragma once

#include <memory>
#include <string>

#include "host/pacing.hpp"
#include "host/picture_renderer.hpp"
#include "machine/host_sink.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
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
    SdlWindow(SDL_Window* window, SDL_Renderer* renderer);
    void handle_events();
    void handle_key(const SDL_Event& event);
    void toggle_full_screen();
    bool picture_changed(const machine::Picture& picture) const;
    void keep_for_comparison(const machine::Picture& picture);
    bool upload(const RgbaImage& image);
    void draw();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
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
    bool redraw_ = true;
};

}  // namespace host
