// The lock and shift keys as every host types them, without a window.
#include "host/shared/keys/pc_keyboard.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(PcKeyboard, LockKeysAndShiftsGiveTheBiosCodes) {
    struct Case {
        PcKey key;
        KeyboardState state;
        uint16_t code;
    };
    const KeyboardState none{};
    const KeyboardState shift{.shift = true};
    const KeyboardState caps{.caps_lock = true};
    const KeyboardState caps_shift{.shift = true, .caps_lock = true};
    const KeyboardState num{.num_lock = true};
    const KeyboardState num_shift{.shift = true, .num_lock = true};
    const KeyboardState control_caps{.control = true, .caps_lock = true};
    const KeyboardState alt_shift{.shift = true, .alt = true};
    const KeyboardState alt_num{.alt = true, .num_lock = true};
    const Case cases[] = {
        {PcKey::a, none, 0x1E61},
        {PcKey::a, shift, 0x1E41},
        {PcKey::a, caps, 0x1E41},
        {PcKey::a, caps_shift, 0x1E61},  // Shift undoes Caps Lock
        {PcKey::digit_1, caps, 0x0231},  // which only touches letters
        {PcKey::digit_1, caps_shift, 0x0221},
        {PcKey::a, control_caps, 0x1E01},  // Ctrl wins over the lock
        {PcKey::x, alt_shift, 0x2D00},     // Alt wins over Shift
        {PcKey::keypad_8, none, 0x4800},
        {PcKey::keypad_8, num, 0x4838},
        {PcKey::keypad_8, num_shift, 0x4800},  // Shift undoes Num Lock
        {PcKey::keypad_8, shift, 0x4838},
        {PcKey::keypad_period, num, 0x532E},
        {PcKey::keypad_minus, num, 0x4A2D},  // the same with and without Num Lock
        {PcKey::keypad_plus, shift, 0x4E2B},
        {PcKey::up, num, 0x48E0},            // the grey arrows ignore Num Lock
        {PcKey::keypad_8, alt_num, 0x0000},  // Alt with a keypad digit stores nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc_key_code(c.key, c.state), c.code) << std::hex << static_cast<unsigned>(c.key);
    }
}

}  // namespace
}  // namespace host
