/*
 * Translates a browser's name for a key into a PcKey by searching a constant table, then asks
 * host::pc_key_code what that key gives under the current keyboard state. The table settles only
 * which key was pressed; shift, control, alt and the locks count only in the second step. Nothing
 * is kept here between calls.
 */
#include "web/browser_keys.hpp"

#include <algorithm>
#include <array>

namespace web {
namespace {

using host::PcKey;

struct KeyMapping {
    // Matched exactly, letter case included. The page's loop reads names into a 32-byte buffer, so
    // a name over 31 characters would arrive cut and never match; the longest here,
    // NumpadBackspace, has 15.
    std::string_view code;
    PcKey key;
};

// Rows go by place, not by the character printed on the key: on a French keyboard the key marked A
// reports KeyQ and so gives PcKey::q. Several names may share one PcKey, as Backslash and IntlYen
// do, but a name should have one row, since the search stops at the first match.
constexpr std::array<KeyMapping, 96> KEY_MAPPINGS{{
    {"Escape", PcKey::escape},
    {"Digit1", PcKey::digit_1},
    {"Digit2", PcKey::digit_2},
    {"Digit3", PcKey::digit_3},
    {"Digit4", PcKey::digit_4},
    {"Digit5", PcKey::digit_5},
    {"Digit6", PcKey::digit_6},
    {"Digit7", PcKey::digit_7},
    {"Digit8", PcKey::digit_8},
    {"Digit9", PcKey::digit_9},
    {"Digit0", PcKey::digit_0},
    {"Minus", PcKey::minus},
    {"Equal", PcKey::equals},
    {"Backspace", PcKey::backspace},
    {"Tab", PcKey::tab},
    {"KeyQ", PcKey::q},
    {"KeyW", PcKey::w},
    {"KeyE", PcKey::e},
    {"KeyR", PcKey::r},
    {"KeyT", PcKey::t},
    {"KeyY", PcKey::y},
    {"KeyU", PcKey::u},
    {"KeyI", PcKey::i},
    {"KeyO", PcKey::o},
    {"KeyP", PcKey::p},
    {"BracketLeft", PcKey::left_bracket},
    {"BracketRight", PcKey::right_bracket},
    {"Enter", PcKey::enter},
    {"KeyA", PcKey::a},
    {"KeyS", PcKey::s},
    {"KeyD", PcKey::d},
    {"KeyF", PcKey::f},
    {"KeyG", PcKey::g},
    {"KeyH", PcKey::h},
    {"KeyJ", PcKey::j},
    {"KeyK", PcKey::k},
    {"KeyL", PcKey::l},
    {"Semicolon", PcKey::semicolon},
    {"Quote", PcKey::apostrophe},
    {"Backquote", PcKey::grave},
    {"Backslash", PcKey::backslash},
    {"KeyZ", PcKey::z},
    {"KeyX", PcKey::x},
    {"KeyC", PcKey::c},
    {"KeyV", PcKey::v},
    {"KeyB", PcKey::b},
    {"KeyN", PcKey::n},
    {"KeyM", PcKey::m},
    {"Comma", PcKey::comma},
    {"Period", PcKey::period},
    {"Slash", PcKey::slash},
    {"Space", PcKey::space},
    {"F1", PcKey::f1},
    {"F2", PcKey::f2},
    {"F3", PcKey::f3},
    {"F4", PcKey::f4},
    {"F5", PcKey::f5},
    {"F6", PcKey::f6},
    {"F7", PcKey::f7},
    {"F8", PcKey::f8},
    {"F9", PcKey::f9},
    {"F10", PcKey::f10},
    {"F12", PcKey::f12},
    {"NumpadMultiply", PcKey::keypad_multiply},
    {"Numpad7", PcKey::keypad_7},
    {"Numpad8", PcKey::keypad_8},
    {"Numpad9", PcKey::keypad_9},
    {"NumpadSubtract", PcKey::keypad_minus},
    {"Numpad4", PcKey::keypad_4},
    {"Numpad5", PcKey::keypad_5},
    {"Numpad6", PcKey::keypad_6},
    {"NumpadAdd", PcKey::keypad_plus},
    {"Numpad1", PcKey::keypad_1},
    {"Numpad2", PcKey::keypad_2},
    {"Numpad3", PcKey::keypad_3},
    {"Numpad0", PcKey::keypad_0},
    {"NumpadDecimal", PcKey::keypad_period},
    {"NumpadEnter", PcKey::keypad_enter},
    {"NumpadDivide", PcKey::keypad_divide},
    {"Home", PcKey::home},
    {"ArrowUp", PcKey::up},
    {"PageUp", PcKey::page_up},
    {"ArrowLeft", PcKey::left},
    {"ArrowRight", PcKey::right},
    {"End", PcKey::end},
    {"ArrowDown", PcKey::down},
    {"PageDown", PcKey::page_down},
    {"Insert", PcKey::insert},
    {"Delete", PcKey::delete_key},
    // Keys with no PC twin of their own that a modern keyboard places where one was.
    {"IntlBackslash", PcKey::backslash},
    {"IntlYen", PcKey::backslash},
    {"IntlRo", PcKey::slash},
    {"NumpadEqual", PcKey::equals},
    {"NumpadComma", PcKey::keypad_period},
    {"NumpadBackspace", PcKey::backspace},
}};

}  // namespace

uint16_t pc_key_code_for_browser_key(std::string_view code, const host::KeyboardState& state) {
    const auto mapping = std::find_if(KEY_MAPPINGS.begin(), KEY_MAPPINGS.end(),
                                      [&](const KeyMapping& entry) { return entry.code == code; });
    // A name without a row, such as F11 or ShiftLeft, ends here. The page's take_keys drops a 0,
    // so such a key puts nothing in its list of codes.
    if (mapping == KEY_MAPPINGS.end()) return 0;
    // The state is passed on untouched: KeyA with shift held still finds PcKey::a, and the shift
    // reaches the result only through this call.
    return host::pc_key_code(mapping->key, state);
}

}  // namespace web
