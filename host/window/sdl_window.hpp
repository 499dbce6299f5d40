// The window: the only SDL code of the picture side. It shows each frame the machine offers
// when its moment of virtual time comes, scaled into a 4:3 box by one of two drawing engines
// (window_drawing.hpp). Its events (keys, closing, exposes) are read apart, by `WindowInput`,
// which the machine asks once per retrace.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/sound/pacing.hpp"
#include "host/window/window_drawing.hpp"
#include "machine/host_sink.hpp"

struct SDL_Window;

namespace host {

// How the window starts: its size (else the largest default that fits the display), whether
// in full screen, how the picture fills it and how it looks.
struct WindowStart {
    int width = 0;
    int height = 0;
    bool full_screen = false;
    Scaling scaling = Scaling::sharp;
    Look look = Look::plain;
};

class SdlWindow final : public machine::HostSink {
  public:
    // Opens the window, or returns nothing and says why in `problem` (no display, no video).
    static std::unique_ptr<SdlWindow> open(std::string& problem, const WindowStart& start = {});
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // What each frame waits for before it is shown; until one is set, nothing waits.
    void set_pacing(Pacing& pacing) { pacing_ = &pacing; }
    void present(machine::FrameOffer& offer) override;
    // The window's frame as shown now, at the window's size.
    // The label shows in it, as on the screen.
    bool read_frame(RgbaImage& image) { return drawing_->read(image, Label::shown); }

    // From the window's events: the whole window is to be drawn again at the next frame,
    // `resized` when its size has changed too.
    void redraw(bool resized);
    void toggle_full_screen();
    // Draws what a redraw asked for now, not at the next frame (time may be standing still).
    void refresh();
    // What is shown, cut to the picture's 4:3 box: a screenshot as the user sees it, without
    // the label.
    bool read_picture(RgbaImage& image);
    void set_title(const std::string& title);
    // What the label over the screen says in full screen, where there is no title bar; none
    // when empty. A window shows none.
    void set_label(const std::string& text);

  private:
    SdlWindow(SDL_Window* window, std::unique_ptr<WindowDrawing> drawing, int width, int height,
              const WindowStart& start);
    void show_label();

    SDL_Window* window_;
    // The size to return to on leaving full screen: without a window manager nobody else
    // restores it.
    int windowed_width_;
    int windowed_height_;
    std::unique_ptr<WindowDrawing> drawing_;
    Pacing* pacing_ = nullptr;
    // The last frame taken for showing, to skip frames a monitor would show the same.
    machine::FramePtr shown_;
    // A frame waits for the next present when the display would not show it any sooner.
    std::chrono::steady_clock::duration display_frame_{};
    std::chrono::steady_clock::time_point last_shown_{};
    std::string label_;
    bool redraw_ = true;    // everything is to be drawn again
    bool unshown_ = false;  // a frame has changed since the window last showed one
};

}  // namespace host
