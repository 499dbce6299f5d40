// The window's events, read when the machine asks (once per retrace, and at most some 35 times
// a second: often enough for keys and the window manager, and each read is a round over the
// display's connection). Keys typed become the PC keyboard's codes; closing the window ends the
// run with exit code 0; F11 and Alt+Enter switch full screen and never reach the DOS program.
#pragma once

#include <chrono>

#include "machine/host_input.hpp"

union SDL_Event;

namespace host {

class SdlWindow;

class WindowInput final : public machine::HostInput {
  public:
    explicit WindowInput(SdlWindow& window) : window_(window) {}

    void poll(machine::Tick tick, machine::InputReport& report) override;

  private:
    void handle_key(const SDL_Event& event, machine::InputReport& report);

    SdlWindow& window_;
    std::chrono::steady_clock::time_point last_read_{};
};

}  // namespace host
