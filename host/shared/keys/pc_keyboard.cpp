/*
 * Turns a key and its shift and lock state into the 16-bit word a PC BIOS keeps in its key buffer,
 * with 0 for a combination that gives none. The overload taking a keyboard state only reduces the
 * held keys and locks to one modifier and hands that to the other overload. That one tries three
 * sources in turn: letters worked out from a string indexed by scan code, F1 to F10 by adding an
 * offset, and the remaining keys from a table. It all rests on constant data, so calls may come in
 * any order.
 */
#include "host/shared/keys/pc_keyboard.hpp"

#include <array>
#include <cstddef>

namespace host {
namespace {

// One row of the table below. Rows are filled by position, so the field order here must match the
// columns there. Whole codes are kept because the high byte is not always the key's make code:
// Alt+1 gives 78h there, not 02h.
struct KeyCodes {
    PcKey key;
    uint16_t normal;
    uint16_t shifted;
    uint16_t control;
    uint16_t alt;
};

// The enhanced keyboard BIOS's translation, for every key that does not follow the letter or
// function-key pattern below.
constexpr std::array<KeyCodes, 54> KEY_CODES{{
    {PcKey::escape, 0x011B, 0x011B, 0x011B, 0x0100},
    {PcKey::digit_1, 0x0231, 0x0221, 0x0000, 0x7800},
    {PcKey::digit_2, 0x0332, 0x0340, 0x0300, 0x7900},
    {PcKey::digit_3, 0x0433, 0x0423, 0x0000, 0x7A00},
    {PcKey::digit_4, 0x0534, 0x0524, 0x0000, 0x7B00},
    {PcKey::digit_5, 0x0635, 0x0625, 0x0000, 0x7C00},
    {PcKey::digit_6, 0x0736, 0x075E, 0x071E, 0x7D00},
    {PcKey::digit_7, 0x0837, 0x0826, 0x0000, 0x7E00},
    {PcKey::digit_8, 0x0938, 0x092A, 0x0000, 0x7F00},
    {PcKey::digit_9, 0x0A39, 0x0A28, 0x0000, 0x8000},
    {PcKey::digit_0, 0x0B30, 0x0B29, 0x0000, 0x8100},
    {PcKey::minus, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {PcKey::equals, 0x0D3D, 0x0D2B, 0x0000, 0x8300},
    {PcKey::backspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {PcKey::tab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {PcKey::left_bracket, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {PcKey::right_bracket, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {PcKey::enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {PcKey::semicolon, 0x273B, 0x273A, 0x0000, 0x2700},
    {PcKey::apostrophe, 0x2827, 0x2822, 0x0000, 0x2800},
    {PcKey::grave, 0x2960, 0x297E, 0x0000, 0x2900},
    {PcKey::backslash, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {PcKey::comma, 0x332C, 0x333C, 0x0000, 0x3300},
    {PcKey::period, 0x342E, 0x343E, 0x0000, 0x3400},
    {PcKey::slash, 0x352F, 0x353F, 0x0000, 0x3500},
    {PcKey::keypad_multiply, 0x372A, 0x372A, 0x9600, 0x3700},
    {PcKey::space, 0x3920, 0x3920, 0x3920, 0x3920},
    {PcKey::f11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {PcKey::f12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The keypad: Shift (or Num Lock) gives the digit.
    {PcKey::keypad_7, 0x4700, 0x4737, 0x7700, 0x0000},
    {PcKey::keypad_8, 0x4800, 0x4838, 0x8D00, 0x0000},
    {PcKey::keypad_9, 0x4900, 0x4939, 0x8400, 0x0000},
    {PcKey::keypad_minus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {PcKey::keypad_4, 0x4B00, 0x4B34, 0x7300, 0x0000},
    {PcKey::keypad_5, 0x4C00, 0x4C35, 0x8F00, 0x0000},
    {PcKey::keypad_6, 0x4D00, 0x4D36, 0x7400, 0x0000},
    {PcKey::keypad_plus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {PcKey::keypad_1, 0x4F00, 0x4F31, 0x7500, 0x0000},
    {PcKey::keypad_2, 0x5000, 0x5032, 0x9100, 0x0000},
    {PcKey::keypad_3, 0x5100, 0x5133, 0x7600, 0x0000},
    {PcKey::keypad_0, 0x5200, 0x5230, 0x9200, 0x0000},
    {PcKey::keypad_period, 0x5300, 0x532E, 0x9300, 0x0000},
    // The grey keys.
    {PcKey::keypad_enter, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {PcKey::keypad_divide, 0xE02F, 0xE02F, 0x9500, 0xA400},
    {PcKey::home, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {PcKey::up, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {PcKey::page_up, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {PcKey::left, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {PcKey::right, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {PcKey::end, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {PcKey::down, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {PcKey::page_down, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {PcKey::insert, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {PcKey::delete_key, 0x53E0, 0x53E0, 0x93E0, 0xA300},
}};

// The letters by scan code, so that a letter key's character can be found from its scan code.
constexpr char LETTER_BY_SCAN[] = "qwertyuiop....asdfghjkl.....zxcvbnm";  // scan codes 10h-32h
// The scan code of the string's first character, so 'a' at index 14 is 1Eh. The dots hold the
// places of keys that are not letters; dropping one would move each later letter to a wrong scan
// code.
constexpr uint8_t FIRST_LETTER_SCAN = 0x10;

uint16_t code(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>(scan << 8 | character);
}

}  // namespace

uint16_t pc_key_code(PcKey key, KeyModifier modifier) {
    const auto value = static_cast<uint16_t>(key);
    const auto scan = static_cast<uint8_t>(value & 0xFF);

    // Tests the whole value rather than its low byte, so the E0h prefix keeps grey keys out. The -
    // 1 leaves out the string's closing NUL, which is not a dot and would make 33h, the comma key,
    // pass for a letter.
    if (value >= FIRST_LETTER_SCAN && value < FIRST_LETTER_SCAN + sizeof(LETTER_BY_SCAN) - 1 &&
        LETTER_BY_SCAN[value - FIRST_LETTER_SCAN] != '.') {
        const char letter = LETTER_BY_SCAN[value - FIRST_LETTER_SCAN];
        switch (modifier) {
            case KeyModifier::none:
                return code(scan, static_cast<uint8_t>(letter));
            case KeyModifier::shift:
                return code(scan, static_cast<uint8_t>(letter - 'a' + 'A'));
            case KeyModifier::control:
                // Ctrl numbers the letters from 1: for C, 'c' - 'a' + 1 = 3, which gives 2E03h.
                return code(scan, static_cast<uint8_t>(letter - 'a' + 1));
            case KeyModifier::alt:
                return code(scan, 0);
        }
    }
    if (key >= PcKey::f1 && key <= PcKey::f10) {
        // Shift, Ctrl and Alt each move the function keys up a block of ten scan codes.
        constexpr std::array<uint8_t, 4> block_offset{0x00, 0x19, 0x23, 0x2D};
        // The modifier's enum value is the index, so the offsets must stay in the order none,
        // shift, control, alt. Shift+F1 is 3Bh + 19h = 54h, with character 0.
        return code(static_cast<uint8_t>(scan + block_offset[static_cast<std::size_t>(modifier)]),
                    0);
    }
    // F11 and F12 lie outside the range above and are found here. A key with no row ends at the 0
    // below.
    for (const KeyCodes& entry : KEY_CODES) {
        if (entry.key != key) continue;
        switch (modifier) {
            case KeyModifier::none:
                return entry.normal;
            case KeyModifier::shift:
                return entry.shifted;
            case KeyModifier::control:
                return entry.control;
            case KeyModifier::alt:
                return entry.alt;
        }
    }
    return 0;
}

namespace {

// The keypad's keys that Num Lock turns into digits and the point: 7-9, 4-6, 1-3, 0 and Del,
// the keypad's minus and plus aside.
bool is_keypad_digit_key(PcKey key) {
    // The full value is compared, so the grey arrows and the block above them (E047h to E053h)
    // stay out although their low bytes match.
    const auto value = static_cast<uint16_t>(key);
    return value >= 0x47 && value <= 0x53 && key != PcKey::keypad_minus &&
           key != PcKey::keypad_plus;
}

}  // namespace

uint16_t pc_key_code(PcKey key, const KeyboardState& state) {
    KeyModifier modifier = state.alt       ? KeyModifier::alt
                           : state.control ? KeyModifier::control
                           : state.shift   ? KeyModifier::shift
                                           : KeyModifier::none;
    if (!state.alt && !state.control) {
        // The unmodified code shows by its low byte whether the key is a letter. A key that is
        // neither a letter nor on the keypad keeps the modifier chosen above, so Caps Lock leaves
        // the digit row alone.
        const auto character = static_cast<uint8_t>(pc_key_code(key, KeyModifier::none));
        const bool letter = character >= 'a' && character <= 'z';
        if (is_keypad_digit_key(key)) {
            // Unequal means just one of the two is on: keypad 7 gives 4737h with Num Lock, but
            // 4700h with Num Lock and Shift.
            modifier = state.num_lock != state.shift ? KeyModifier::shift : KeyModifier::none;
        } else if (letter) {
            modifier = state.caps_lock != state.shift ? KeyModifier::shift : KeyModifier::none;
        }
    }
    return pc_key_code(key, modifier);
}

}  // namespace host
