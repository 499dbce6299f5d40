// The bytes of a screen dump, as --dump-screen writes them and the page's dump lines hash
// them: the screen memory of the mode (80 x 25 cells of character and attribute, or 320 x 200
// pixels), and in mode 13h the DAC's 256 entries after it, red, green, blue, 6 bits each.
#pragma once

#include <cstdint>
#include <span>

#include "machine/frame.hpp"

namespace host {

struct ScreenDump {
    std::span<const uint8_t> screen;
    std::span<const uint8_t> dac;  // empty in text mode
};

inline ScreenDump screen_dump(const machine::Frame& frame) {
    const bool graphics = frame.mode == machine::VideoMode::graphics;
    return {frame.screen_bytes(),
            graphics ? std::span<const uint8_t>(frame.dac) : std::span<const uint8_t>()};
}

}  // namespace host
