// Keys typed into the page: the browser's key places to the codes a PC keyboard's BIOS stores,
// with Shift, Ctrl, Alt, Caps Lock and Num Lock.
#include <gtest/gtest.h>

#include "web/browser_keys.hpp"

namespace {

host::KeyboardState held(bool shift, bool control, bool alt, bool caps_lock, bool num_lock) {
    host::KeyboardState state;
    state.shift = shift;
    state.control = control;
    state.alt = alt;
    state.caps_lock = caps_lock;
    state.num_lock = num_lock;
    return state;
}

TEST(BrowserKeys, PlacesBecomeTheBiosCodes) {
    const host::KeyboardState none = held(false, false, false, false, false);
    const host::KeyboardState shift = held(true, false, false, false, false);
    const host::KeyboardState control = held(false, true, false, false, false);
    const host::KeyboardState alt = held(false, false, true, false, false);
    const host::KeyboardState caps = held(false, false, false, true, false);
    const host::KeyboardState caps_shift = held(true, false, false, true, false);
    const host::KeyboardState caps_control = held(false, true, false, true, false);
    const host::KeyboardState num = held(false, false, false, false, true);
    const host::KeyboardState num_shift = held(true, false, false, false, true);
    const struct {
        const char* code;
        host::KeyboardState state;
        uint16_t expected;
    } cases[] = {
        {"Enter", none, 0x1C0D},
        {"Escape", none, 0x011B},
        {"Space", none, 0x3920},
        {"KeyA", none, 0x1E61},
        {"KeyA", shift, 0x1E41},
        {"KeyA", caps, 0x1E41},
        {"KeyA", caps_shift, 0x1E61},    // Shift undoes Caps Lock
        {"KeyA", caps_control, 0x1E01},  // Ctrl wins over both
        {"KeyA", alt, 0x1E00},
        {"Digit1", caps, 0x0231},  // Caps Lock leaves digits alone
        {"Digit2", control, 0x0300},
        {"Numpad7", none, 0x4700},
        {"Numpad7", num, 0x4737},
        {"Numpad7", num_shift, 0x4700},  // Shift undoes Num Lock
        {"Numpad7", shift, 0x4737},
        {"NumpadAdd", num, 0x4E2B},
        {"NumpadEnter", none, 0xE00D},
        {"ArrowUp", none, 0x48E0},
        {"ArrowUp", num, 0x48E0},  // the grey arrows ignore Num Lock
        {"F1", none, 0x3B00},
        {"F1", shift, 0x5400},
        {"F12", none, 0x8600},
        {"IntlBackslash", none, 0x2B5C},
        // The page keeps F11 for the full screen; keys the PC has no code for give nothing.
        {"F11", none, 0},
        {"MetaLeft", none, 0},
        {"ShiftLeft", none, 0},
        {"", none, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::pc_key_code_for_browser_key(c.code, c.state), c.expected) << c.code;
    }
}

}  // namespace
