#include "host/window/window_input.hpp"

#include <SDL.h>

#include "host/window/sdl_keys.hpp"
#include "host/window/sdl_window.hpp"

namespace host {
namespace {

constexpr std::chrono::milliseconds EVENT_INTERVAL{25};

}  // namespace

void WindowInput::poll(machine::Tick, machine::InputReport& report) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_read_ < EVENT_INTERVAL) return;
    last_read_ = now;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                report.quit = 0;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    window_.redraw(event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
                }
                break;
            case SDL_KEYDOWN:
                handle_key(event, report);
                break;
            default:
                break;
        }
    }
}

void WindowInput::handle_key(const SDL_Event& event, machine::InputReport& report) {
    const SDL_Keysym& keysym = event.key.keysym;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    if (keysym.scancode == SDL_SCANCODE_F11 ||
        (alt &&
         (keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER))) {
        if (event.key.repeat == 0) window_.toggle_full_screen();
        return;
    }
    const uint16_t code = pc_key_code_for_window_key(keysym.scancode, keysym.mod);
    // Held keys repeat, as the keyboard's typematic repeat does; a full buffer drops the key.
    if (code != 0) report.keys.push_back(code);
}

}  // namespace host
