// Keys typed into the page: a browser names a key by its place on the keyboard
// (KeyboardEvent.code, "KeyA", "Numpad7", "ArrowUp"), which is the place a PC with no keyboard
// driver loaded assumes too; the PC's own tables give the code the BIOS stores.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/shared/keys/pc_keyboard.hpp"

namespace web {

// The buffer code for a key given as its KeyboardEvent.code with the keyboard in `state`; 0
// for a key or combination the PC gives no code.
uint16_t pc_key_code_for_browser_key(std::string_view code, const host::KeyboardState& state);

}  // namespace web
