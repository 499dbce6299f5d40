// The codes a PC keyboard and its BIOS put in the key buffer (scan code << 8 | character), for
// the keys the window and the key scripts can press. The grey keys of the enhanced keyboard
// (arrows and the block above them, keypad Enter and /) carry E0h as their character, the way
// the BIOS stores them; their keypad twins carry 0.
#pragma once

#include <cstdint>

namespace host {

// A key by its make code in scan code set 1; the grey keys are prefixed with E0h, as the
// keyboard sends them.
enum class PcKey : uint16_t {
    escape = 0x01,
    digit_1 = 0x02,
    digit_2 = 0x03,
    digit_3 = 0x04,
    digit_4 = 0x05,
    digit_5 = 0x06,
    digit_6 = 0x07,
    digit_7 = 0x08,
    digit_8 = 0x09,
    digit_9 = 0x0A,
    digit_0 = 0x0B,
    minus = 0x0C,
    equals = 0x0D,
    backspace = 0x0E,
    tab = 0x0F,
    q = 0x10,
    w = 0x11,
    e = 0x12,
    r = 0x13,
    t = 0x14,
    y = 0x15,
    u = 0x16,
    i = 0x17,
    o = 0x18,
    p = 0x19,
    left_bracket = 0x1A,
    right_bracket = 0x1B,
    enter = 0x1C,
    a = 0x1E,
    s = 0x1F,
    d = 0x20,
    f = 0x21,
    g = 0x22,
    h = 0x23,
    j = 0x24,
    k = 0x25,
    l = 0x26,
    semicolon = 0x27,
    apostrophe = 0x28,
    grave = 0x29,
    backslash = 0x2B,
    z = 0x2C,
    x = 0x2D,
    c = 0x2E,
    v = 0x2F,
    b = 0x30,
    n = 0x31,
    m = 0x32,
    comma = 0x33,
    period = 0x34,
    slash = 0x35,
    keypad_multiply = 0x37,
    space = 0x39,
    f1 = 0x3B,
    f2 = 0x3C,
    f3 = 0x3D,
    f4 = 0x3E,
    f5 = 0x3F,
    f6 = 0x40,
    f7 = 0x41,
    f8 = 0x42,
    f9 = 0x43,
    f10 = 0x44,
    keypad_7 = 0x47,
    keypad_8 = 0x48,
    keypad_9 = 0x49,
    keypad_minus = 0x4A,
    keypad_4 = 0x4B,
    keypad_5 = 0x4C,
    keypad_6 = 0x4D,
    keypad_plus = 0x4E,
    keypad_1 = 0x4F,
    keypad_2 = 0x50,
    keypad_3 = 0x51,
    keypad_0 = 0x52,
    keypad_period = 0x53,
    f11 = 0x57,
    f12 = 0x58,
    keypad_enter = 0xE01C,
    keypad_divide = 0xE035,
    home = 0xE047,
    up = 0xE048,
    page_up = 0xE049,
    left = 0xE04B,
    right = 0xE04D,
    end = 0xE04F,
    down = 0xE050,
    page_down = 0xE051,
    insert = 0xE052,
    delete_key = 0xE053,
};

// Which shift key is held; the BIOS looks at Alt first, then Ctrl, then Shift. For the
// keypad, Shift also stands for Num Lock: either gives the digits.
enum class KeyModifier : uint8_t { none, shift, control, alt };

// The buffer code for a key under a modifier, or 0 when the BIOS stores nothing for that
// combination (Ctrl with most digits, for example).
uint16_t pc_key_code(PcKey key, KeyModifier modifier);

// What a host's keyboard says along with a key: the shift keys held and the lock keys' state.
struct KeyboardState {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// The buffer code for a key typed on a host's keyboard in `state`, as the BIOS makes it: Alt,
// then Ctrl, then Shift decide; without Alt or Ctrl, Num Lock turns the keypad's cursor keys
// into digits and Caps Lock the letters into capitals, and Shift turns either back. Every host
// (the window, the browser page) types through this.
uint16_t pc_key_code(PcKey key, const KeyboardState& state);

}  // namespace host
