// The window's keys: SDL's scan codes (a key's place on a US keyboard) as the PC keys they
// stand for, typed through the shared keyboard code.
#pragma once

#include <cstdint>

namespace host {

// The buffer code for a key typed into the window, given as SDL's scan code and SDL's
// modifier bits; 0 for a key or combination the PC gives no code.
uint16_t pc_key_code_for_window_key(int scancode, uint16_t modifiers);

}  // namespace host
