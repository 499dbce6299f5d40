// The window's events, read when the machine asks (once per retrace, and at most some 35 times
// a second: often enough for keys and the window manager, and each read is a round over the
// display's connection). Keys typed become the PC keyboard's codes; closing the window ends the
// run with exit code 0. The window's own keys never reach the DOS program: F11 and Alt+Enter
// switch full screen, Ctrl+F5 saves a screenshot, Alt+Pause pauses, Ctrl+F9 ends the demo,
// Ctrl+F10 mutes. The title bar says what state the run is in.
//
// For tests, FROSTWICK_WINDOW_TEST_KEYS="1.5:ctrl+f5,~4:ctrl+f9" types keys into the window's
// own event queue, as if pressed: at a moment of virtual time, or (after "~") of wall-clock
// seconds since the window opened, which passes during a pause too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/window/window_screenshot.hpp"
#include "machine/host_input.hpp"

union SDL_Event;

namespace host {

class AudioOutput;
class SdlWindow;

// What the title bar tells besides the program's name.
struct WindowState {
    bool paused = false;
    bool muted = false;
    bool recording = false;
    bool no_sound = false;
};

// "Frostwick", or "Frostwick - paused, muted" and so on.
std::string window_title(const WindowState& state);
// What the label over the screen says in full screen: "Paused", "Muted", "Paused, muted", or
// nothing.
std::string screen_label(const WindowState& state);

class WindowInput final : public machine::HostInput {
  public:
    // Messages (the screenshots' names, their failures) go to `messages`.
    explicit WindowInput(SdlWindow& window, std::ostream* messages = nullptr);

    // The sound the hotkeys pause and mute; none means the run is silent (the title says so).
    void set_sound(AudioOutput* sound);
    // The keys the PC is given are being recorded (by the run's input): the title says so.
    void show_recording(bool recording);

    void poll(machine::Tick tick, machine::InputReport& report) override;

  private:
    struct TestKey {
        bool wall_clock = false;
        machine::Tick when = 0;  // virtual ticks, or wall-clock microseconds
        int scancode = 0;
        uint16_t modifiers = 0;
    };

    void handle(const SDL_Event& event, machine::InputReport& report);
    void handle_key(const SDL_Event& event, machine::InputReport& report);
    void save_screenshot();
    void show_state();
    void read_test_keys(const char* script);
    void push_due_test_keys(machine::Tick tick);

    SdlWindow& window_;
    std::ostream* messages_;
    AudioOutput* sound_ = nullptr;
    WindowState state_;
    NumberedScreenshots screenshots_{"."};
    std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_read_{};
    std::vector<TestKey> test_keys_;
};

}  // namespace host
