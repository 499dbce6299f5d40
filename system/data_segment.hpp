// The map of the program's data segment: every static record has a fixed place in it, as a DOS
// linker would give it. Each subsystem owns one region and checks that its records fit.
#pragma once

#include <cstdint>

namespace data_segment {

struct Region {
    uint16_t offset;
    uint16_t size;
    constexpr uint16_t end() const { return static_cast<uint16_t>(offset + size); }
};

// The first 16 bytes stay unused, so that no record sits at offset 0 (a null near pointer).
inline constexpr Region SYSTEM{0x0010, 0x00F0};  // start-up words, random state, helpers
inline constexpr Region TEXT{0x0100, 0x0100};    // the text writer and the text library
inline constexpr Region VGA{0x0200, 0x0A00};     // the viewport, line statics, polygon spans
inline constexpr Region DEMO{0x0C00, 0x3400};    // texts, names, sprites, scene variables
inline constexpr Region PLAYER{0x4000, 0x7000};  // PlayerState
inline constexpr uint16_t DATA_BYTES = 0xB000;
inline constexpr uint16_t STACK_BYTES = 0x1000;

static_assert(SYSTEM.end() <= TEXT.offset && TEXT.end() <= VGA.offset && VGA.end() <= DEMO.offset &&
              DEMO.end() <= PLAYER.offset && PLAYER.end() <= DATA_BYTES);
static_assert(uint32_t{DATA_BYTES} + STACK_BYTES <= 0x10000, "data and stack share one segment");

}  // namespace data_segment
