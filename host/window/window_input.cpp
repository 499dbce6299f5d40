/*
 * Turns SDL's window events into what the machine reads at each poll: key codes for the PC, a
 * request to end, and whether the run is paused. Hotkeys are taken out first and change the shared
 * state, from which the title and the screen label are then made again. Keys scripted for a test
 * go into the same SDL queue ahead of the read, so they take the path of real key presses. While
 * paused, a poll blocks briefly instead of returning at once.
 */
#include "host/window/window_input.hpp"

#include <SDL.h>

#include <ostream>
#include <string_view>

#include "host/shared/time/virtual_seconds.hpp"
#include "host/sound/audio_output.hpp"
#include "host/window/sdl_keys.hpp"
#include "host/window/sdl_window.hpp"

namespace host {
namespace {

constexpr std::chrono::milliseconds EVENT_INTERVAL{25};
// While paused, the window waits for its events this long at a time, then the machine asks
// again (and may be told to end).
constexpr int PAUSED_WAIT_MS = 50;

}  // namespace

// Paused without sound, for example, gives "Frostwick - paused, no sound": the first part that
// applies brings the dash, later ones a comma.
std::string window_title(const WindowState& state) {
    std::string title = "Frostwick";
    const std::pair<bool, const char*> parts[] = {{state.paused, "paused"},
                                                  {state.muted, "muted"},
                                                  {state.recording, "recording keys"},
                                                  {state.no_sound, "no sound"}};
    bool first = true;
    for (const auto& [on, name] : parts) {
        if (!on) continue;
        title += first ? " - " : ", ";
        title += name;
        first = false;
    }
    return title;
}

std::string screen_label(const WindowState& state) {
    // Both flags are tested together first, since either single test below would hide the other
    // state.
    if (state.paused && state.muted) return "Paused, muted";
    if (state.paused) return "Paused";
    if (state.muted) return "Muted";
    return {};
}

WindowInput::WindowInput(SdlWindow& window, std::ostream* messages)
    : window_(window), messages_(messages) {
    if (const char* script = std::getenv("FROSTWICK_WINDOW_TEST_KEYS")) read_test_keys(script);
}

// The pointer is kept for later hotkeys, so the sound must outlive this object or be replaced by
// null first.
void WindowInput::set_sound(AudioOutput* sound) {
    sound_ = sound;
    state_.no_sound = sound == nullptr;
    show_state();
}

void WindowInput::show_recording(bool recording) {
    state_.recording = recording;
    show_state();
}

void WindowInput::poll(machine::Tick tick, machine::InputReport& report) {
    // Pushed before the interval check, so a due key may sit in SDL's queue until a later poll
    // reads it.
    push_due_test_keys(tick);
    SDL_Event event;
    if (state_.paused) {
        // Time stands still: nothing to do but wait for the next event.
        if (SDL_WaitEventTimeout(&event, PAUSED_WAIT_MS) != 0) handle(event, report);
    } else {
        const auto now = std::chrono::steady_clock::now();
        // Running polls closer than 25 ms to the last read leave the queue alone; paused polls
        // skip this limit.
        if (now - last_read_ < EVENT_INTERVAL) return;
        last_read_ = now;
    }
    while (SDL_PollEvent(&event) != 0) handle(event, report);
    // Tested again, because the events just handled may have begun or ended the pause.
    if (state_.paused) window_.refresh();
    // A request to end outranks the pause, so the two are not reported together.
    report.paused = state_.paused && !report.quit;
}

void WindowInput::handle(const SDL_Event& event, machine::InputReport& report) {
    switch (event.type) {
        case SDL_QUIT:
            report.quit = 0;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // True only for a new size; a mere expose passes false.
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

void WindowInput::handle_key(const SDL_Event& event, machine::InputReport& report) {
    const SDL_Keysym& keysym = event.key.keysym;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    // False for the repeats of a held key. Most hotkeys act on the first press only, or holding
    // one would switch its state back and forth; their repeats still return early, so the PC gets
    // none of them.
    const bool first = event.key.repeat == 0;
    const SDL_Scancode key = keysym.scancode;
    if (key == SDL_SCANCODE_F11 ||
        (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER))) {
        if (first) window_.toggle_full_screen();
        return;
    }
    if (ctrl && key == SDL_SCANCODE_F5) {
        if (first) save_screenshot();
        return;
    }
    if (alt && key == SDL_SCANCODE_PAUSE) {
        if (!first) return;
        // Pausing works without sound too; only the call to the sound is left out.
        state_.paused = !state_.paused;
        if (sound_ != nullptr) sound_->set_paused(state_.paused);
        show_state();
        return;
    }
    // Stands before the pause check below, so a paused run can still be ended.
    if (ctrl && key == SDL_SCANCODE_F9) {
        report.quit = 0;
        return;
    }
    if (ctrl && key == SDL_SCANCODE_F10) {
        // Without sound the key is swallowed and the muted state stays as it was.
        if (!first || sound_ == nullptr) return;
        state_.muted = !state_.muted;
        sound_->set_muted(state_.muted);
        show_state();
        return;
    }
    // A paused PC takes no keys.
    if (state_.paused) return;
    const uint16_t code = pc_key_code_for_window_key(key, keysym.mod);
    // Held keys repeat, as the keyboard's typematic repeat does; a full buffer drops the key.
    if (code == 0) return;
    report.keys.push_back(code);
}

// A failed read skips the save, and either step leaves its reason in `problem`. With no message
// stream the picture is still saved, just not announced.
void WindowInput::save_screenshot() {
    RgbaImage image;
    std::string problem;
    if (!window_.read_picture(image)) problem = "cannot read the window's picture";
    const auto file = problem.empty() ? screenshots_.save(image, problem) : std::nullopt;
    if (messages_ == nullptr) return;
    if (file) {
        *messages_ << "frostwick: saved " << file->filename().string() << " (" << image.width
                   << " x " << image.height << ")\n";
    } else {
        *messages_ << "frostwick: " << problem << "\n";
    }
    messages_->flush();
}

// To be called after every change of `state_`, or the title and label go stale.
void WindowInput::show_state() {
    window_.set_title(window_title(state_));
    window_.set_label(screen_label(state_));
}

// --- keys typed by a test ---

void WindowInput::read_test_keys(const char* script) {
    std::string_view rest = script;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const size_t colon = entry.find(':');
        // A malformed entry, here or with an unreadable time below, is passed over and the rest
        // still count.
        if (colon == std::string_view::npos) continue;
        TestKey key;
        std::string_view time = entry.substr(0, colon);
        key.wall_clock = time.starts_with('~');
        if (key.wall_clock) time.remove_prefix(1);
        const auto ticks = parse_virtual_seconds(time);
        if (!ticks) continue;
        // Wall-clock times become microseconds: "~4" is four seconds' worth of ticks, so
        // 4,000,000. Multiplying before dividing keeps the fraction of a second.
        key.when = key.wall_clock ? *ticks * 1'000'000 / machine::TICKS_PER_SECOND : *ticks;
        // "ctrl+alt+f5": the modifiers, then the key by SDL's name for it.
        std::string_view name = entry.substr(colon + 1);
        // A plus at the very start ends the loop, so it can itself be the key: "ctrl++" loses
        // "ctrl+" and leaves "+".
        for (size_t plus = name.find('+'); plus != std::string_view::npos && plus > 0;
             plus = name.find('+')) {
            const std::string_view modifier = name.substr(0, plus);
            if (modifier == "ctrl") key.modifiers |= KMOD_LCTRL;
            if (modifier == "alt") key.modifiers |= KMOD_LALT;
            if (modifier == "shift") key.modifiers |= KMOD_LSHIFT;
            name.remove_prefix(plus + 1);
        }
        key.scancode = SDL_GetScancodeFromName(std::string(name).c_str());
        if (key.scancode != SDL_SCANCODE_UNKNOWN) test_keys_.push_back(key);
    }
}

// Sends each due key once, in script order; the entries need not be sorted by time, as the whole
// list is gone through.
void WindowInput::push_due_test_keys(machine::Tick tick) {
    if (test_keys_.empty()) return;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - opened_);
    for (auto key = test_keys_.begin(); key != test_keys_.end();) {
        const bool due = key->wall_clock ? static_cast<machine::Tick>(since.count()) >= key->when
                                         : tick >= key->when;
        if (!due) {
            ++key;
            continue;
        }
        // Zeroed, so the repeat count is 0 and the key passes for a first press, which the hotkeys
        // require.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(key->scancode);
        event.key.keysym.mod = key->modifiers;
        SDL_PushEvent(&event);
        // Erasing yields the next entry, so the loop must not step forward here as well.
        key = test_keys_.erase(key);
    }
}

}  // namespace host
