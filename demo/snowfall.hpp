// Scene one's snowfall: single-pixel flakes that fall over the picture without damaging it. A
// flake is drawn only on black and erased only from black or snow, so it passes behind
// everything else; the snowfall keeps no copy of the background.
#pragma once

#include <cstdint>

#include "demo/scene_data.hpp"
#include "system/platform.hpp"

inline constexpr uint16_t SNOW_FLAKES = 200;
inline constexpr uint8_t SNOW_COLOUR = 7;
inline constexpr uint16_t SNOW_BLOCK_PARAGRAPHS = 100;

#pragma pack(push, 1)

// One flake, in the DOS block that holds them all in flake order.
struct SnowFlake {
    int16_t x;      // 1..319 at first, then unbounded: the addressing rule places it
    uint16_t y;     // 0..199
    int8_t drift;   // sideways pixels per step: -3..3 at first, -2..2 after a step
    uint8_t speed;  // rows per step, 1..3
};

struct SnowfallState {
    uint16_t block;  // the flakes' block, by segment; 0 = none
};

#pragma pack(pop)

static_assert(sizeof(SnowFlake) * SNOW_FLAKES <= SNOW_BLOCK_PARAGRAPHS * 16);
static_assert(SNOWFALL_STATE_OFFSET + sizeof(SnowfallState) <= SCENE_TEXTS_OFFSET);

inline SnowfallState& snowfall_state() {
    return platform::record<SnowfallState>(SNOWFALL_STATE_OFFSET);
}

// The flake at `index` of the block at `segment`.
inline SnowFlake& snow_flake(uint16_t segment, uint16_t index) {
    const platform::FarPtr at(segment, static_cast<uint16_t>(index * sizeof(SnowFlake)));
    return *reinterpret_cast<SnowFlake*>(platform::address_of(at));
}

void snowfall_initialise_state();  // no block, as at load

// Obtains the flakes' block and gives every flake a random place, drift and speed; draws
// nothing. When DOS refuses the block nothing changes, and the scene has no snow.
void snow_init();
// Moves every flake by one step: erased at its old place, drawn at its new one.
void snow_step();
// Returns the block to DOS and forgets it, so a second call does nothing.
void snow_free();
