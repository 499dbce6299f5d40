/*
 * Turns a key press reported by SDL into the code a PC's keyboard buffer would hold for it. The
 * scan code is looked up in a fixed table that gives the PC key, SDL's modifier bits are unpacked
 * into a `KeyboardState`, and `pc_key_code` makes the code from the two. Nothing is kept between
 * calls, so the result depends on the two arguments alone.
 */
#include "host/window/sdl_keys.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "host/shared/keys/pc_keyboard.hpp"

namespace host {
namespace {

// One row of the table below. Several scan codes may share a `PcKey`, as Return and Return2 both
// give `enter`, but a scan code should appear once, since the search stops at its first row. The
// array's length is written out by hand: a row added without raising it does not compile, while a
// length set too high leaves zeroed rows that would match scan code 0, SDL's unknown key.
struct KeyMapping {
    SDL_Scancode scancode;
    PcKey key;
};

// SDL names keys by their place on a US keyboard, which is what a PC with no keyboard driver
// loaded assumes too.
constexpr std::array<KeyMapping, 95> KEY_MAPPINGS{{
    {SDL_SCANCODE_ESCAPE, PcKey::escape},
    {SDL_SCANCODE_1, PcKey::digit_1},
    {SDL_SCANCODE_2, PcKey::digit_2},
    {SDL_SCANCODE_3, PcKey::digit_3},
    {SDL_SCANCODE_4, PcKey::digit_4},
    {SDL_SCANCODE_5, PcKey::digit_5},
    {SDL_SCANCODE_6, PcKey::digit_6},
    {SDL_SCANCODE_7, PcKey::digit_7},
    {SDL_SCANCODE_8, PcKey::digit_8},
    {SDL_SCANCODE_9, PcKey::digit_9},
    {SDL_SCANCODE_0, PcKey::digit_0},
    {SDL_SCANCODE_MINUS, PcKey::minus},
    {SDL_SCANCODE_EQUALS, PcKey::equals},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_Q, PcKey::q},
    {SDL_SCANCODE_W, PcKey::w},
    {SDL_SCANCODE_E, PcKey::e},
    {SDL_SCANCODE_R, PcKey::r},
    {SDL_SCANCODE_T, PcKey::t},
    {SDL_SCANCODE_Y, PcKey::y},
    {SDL_SCANCODE_U, PcKey::u},
    {SDL_SCANCODE_I, PcKey::i},
    {SDL_SCANCODE_O, PcKey::o},
    {SDL_SCANCODE_P, PcKey::p},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::left_bracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::right_bracket},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_A, PcKey::a},
    {SDL_SCANCODE_S, PcKey::s},
    {SDL_SCANCODE_D, PcKey::d},
    {SDL_SCANCODE_F, PcKey::f},
    {SDL_SCANCODE_G, PcKey::g},
    {SDL_SCANCODE_H, PcKey::h},
    {SDL_SCANCODE_J, PcKey::j},
    {SDL_SCANCODE_K, PcKey::k},
    {SDL_SCANCODE_L, PcKey::l},
    {SDL_SCANCODE_SEMICOLON, PcKey::semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::apostrophe},
    {SDL_SCANCODE_GRAVE, PcKey::grave},
    {SDL_SCANCODE_BACKSLASH, PcKey::backslash},
    {SDL_SCANCODE_Z, PcKey::z},
    {SDL_SCANCODE_X, PcKey::x},
    {SDL_SCANCODE_C, PcKey::c},
    {SDL_SCANCODE_V, PcKey::v},
    {SDL_SCANCODE_B, PcKey::b},
    {SDL_SCANCODE_N, PcKey::n},
    {SDL_SCANCODE_M, PcKey::m},
    {SDL_SCANCODE_COMMA, PcKey::comma},
    {SDL_SCANCODE_PERIOD, PcKey::period},
    {SDL_SCANCODE_SLASH, PcKey::slash},
    {SDL_SCANCODE_SPACE, PcKey::space},
    {SDL_SCANCODE_F1, PcKey::f1},
    {SDL_SCANCODE_F2, PcKey::f2},
    {SDL_SCANCODE_F3, PcKey::f3},
    {SDL_SCANCODE_F4, PcKey::f4},
    {SDL_SCANCODE_F5, PcKey::f5},
    {SDL_SCANCODE_F6, PcKey::f6},
    {SDL_SCANCODE_F7, PcKey::f7},
    {SDL_SCANCODE_F8, PcKey::f8},
    {SDL_SCANCODE_F9, PcKey::f9},
    {SDL_SCANCODE_F10, PcKey::f10},
    {SDL_SCANCODE_F12, PcKey::f12},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::keypad_multiply},
    {SDL_SCANCODE_KP_7, PcKey::keypad_7},
    {SDL_SCANCODE_KP_8, PcKey::keypad_8},
    {SDL_SCANCODE_KP_9, PcKey::keypad_9},
    {SDL_SCANCODE_KP_MINUS, PcKey::keypad_minus},
    {SDL_SCANCODE_KP_4, PcKey::keypad_4},
    {SDL_SCANCODE_KP_5, PcKey::keypad_5},
    {SDL_SCANCODE_KP_6, PcKey::keypad_6},
    {SDL_SCANCODE_KP_PLUS, PcKey::keypad_plus},
    {SDL_SCANCODE_KP_1, PcKey::keypad_1},
    {SDL_SCANCODE_KP_2, PcKey::keypad_2},
    {SDL_SCANCODE_KP_3, PcKey::keypad_3},
    {SDL_SCANCODE_KP_0, PcKey::keypad_0},
    {SDL_SCANCODE_KP_PERIOD, PcKey::keypad_period},
    {SDL_SCANCODE_KP_ENTER, PcKey::keypad_enter},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::keypad_divide},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_PAGEUP, PcKey::page_up},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_PAGEDOWN, PcKey::page_down},
    {SDL_SCANCODE_INSERT, PcKey::insert},
    {SDL_SCANCODE_DELETE, PcKey::delete_key},
    // Keys with no PC twin of their own that a modern keyboard places where one was.
    {SDL_SCANCODE_NONUSBACKSLASH, PcKey::backslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::backslash},
    {SDL_SCANCODE_KP_EQUALS, PcKey::equals},
    {SDL_SCANCODE_RETURN2, PcKey::enter},
    {SDL_SCANCODE_KP_TAB, PcKey::tab},
    {SDL_SCANCODE_KP_BACKSPACE, PcKey::backspace},
}};

}  // namespace

// The modifiers come from the caller and are not asked of SDL here, so a key is judged by the
// state that belonged to its own event even when it is handled later.
uint16_t pc_key_code_for_window_key(int scancode, uint16_t modifiers) {
    // A linear search is enough for 95 rows at typing speed, and it lets the table stay in
    // keyboard order instead of sorted by scan code.
    const auto mapping =
        std::find_if(KEY_MAPPINGS.begin(), KEY_MAPPINGS.end(),
                     [&](const KeyMapping& entry) { return entry.scancode == scancode; });
    // Keys without a row, F11 among them, end here with 0, whatever modifiers are held.
    if (mapping == KEY_MAPPINGS.end()) return 0;
    KeyboardState state;
    // SDL's masks for Alt, Control and Shift each cover the left and the right key, so either one
    // sets the flag. With right Shift alone the modifiers are 0x0002; masked with KMOD_SHIFT
    // (0x0003) that leaves 2, so `shift` is true and the others stay false.
    state.alt = (modifiers & KMOD_ALT) != 0;
    state.control = (modifiers & KMOD_CTRL) != 0;
    state.shift = (modifiers & KMOD_SHIFT) != 0;
    // Caps Lock and Num Lock are passed on as the lock's state, not as a held key; what they do to
    // a letter or a keypad key is left to `pc_key_code`.
    state.caps_lock = (modifiers & KMOD_CAPS) != 0;
    state.num_lock = (modifiers & KMOD_NUM) != 0;
    // This too can give 0, for a combination without a code, so a caller cannot tell that from a
    // key missing in the table.
    return pc_key_code(mapping->key, state);
}

}  // namespace host
