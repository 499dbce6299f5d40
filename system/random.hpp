// The program's one source of randomness, and a busy wait measured in BIOS timer ticks.
#pragma once

#include <cstdint>

#include "system/data_segment.hpp"
#include "system/platform.hpp"
#include "system/startup.hpp"

#pragma pack(push, 1)

// The generator's record. All of its arithmetic is on 16-bit unsigned words.
struct RandomState {
    uint8_t seeded;    // 0 until the first draw seeds the generator, FFh after
    uint16_t state;    // the current value
    uint16_t counter;  // advanced before each draw and added into the state
};

#pragma pack(pop)

inline constexpr uint16_t RANDOM_STATE_OFFSET = SYSTEM_SERVICES_OFFSET;
static_assert(RANDOM_STATE_OFFSET + sizeof(RandomState) <= data_segment::SYSTEM.end());

inline RandomState& random_state() {
    return platform::record<RandomState>(RANDOM_STATE_OFFSET);
}

// Zeroes RandomState, as it is at load.
void random_initialise_state();

// A number from 1 to n, both included; 0 for n = 0, which draws nothing. The first call, whatever
// its n, seeds the generator from the DOS time of day, so every run looks different.
uint16_t random_number(uint16_t n);
