#include <SDL.h>
#include <gtest/gtest.h>

#include "host/window/sdl_keys.hpp"

namespace host {
namespace {

TEST(WindowKeys, KeysTypedIntoTheWindowGiveThePcKeyboardsCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint16_t modifiers;
        uint16_t code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
        {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
        {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
        {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
        {SDL_SCANCODE_A, KMOD_RSHIFT, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_LSHIFT, 0x1E61},  // Shift undoes Caps Lock
        {SDL_SCANCODE_1, KMOD_CAPS, 0x0231},                // which only touches letters
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
        {SDL_SCANCODE_X, KMOD_LALT | KMOD_LSHIFT, 0x2D00},  // Alt wins over Shift
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
        {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
        {SDL_SCANCODE_F10, KMOD_LCTRL, 0x6700},
        {SDL_SCANCODE_UP, KMOD_NONE, 0x48E0},
        {SDL_SCANCODE_UP, KMOD_NUM, 0x48E0},  // the grey arrows ignore Num Lock
        {SDL_SCANCODE_KP_8, KMOD_NONE, 0x4800},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x4838},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},  // Shift undoes Num Lock
        {SDL_SCANCODE_KP_8, KMOD_LSHIFT, 0x4838},
        {SDL_SCANCODE_KP_MINUS, KMOD_NONE, 0x4A2D},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0xE00D},
        {SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, 0x2B5C},
        {SDL_SCANCODE_3, KMOD_LCTRL, 0x0000},  // nothing in the buffer
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0x0000},
        {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, 0x0000},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pc_key_code_for_window_key(test.scancode, test.modifiers), test.code)
            << SDL_GetScancodeName(test.scancode) << " modifiers " << std::hex << test.modifiers;
    }
}

}  // namespace
}  // namespace host
