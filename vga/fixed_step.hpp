// The 8.8 fixed-point step that the palette ramp and the gradient box share.
#pragma once

#include <algorithm>
#include <cstdint>

// (difference x 256) / count, truncated toward zero, for a count of at least 1. A quotient that
// does not fit a signed word (a large difference over very few steps) is held at the nearest
// end of the range rather than wrapped, so the colours still move the right way.
inline int16_t fixed_point_step(int16_t difference, uint16_t count) {
    const int32_t quotient = int32_t{difference} * 256 / int32_t{count};
    return static_cast<int16_t>(std::clamp<int32_t>(quotient, INT16_MIN, INT16_MAX));
}

// The whole part of an 8.8 value, keeping the sign.
inline int16_t whole_part(int16_t fixed) {
    return static_cast<int16_t>(fixed >> 8);
}

// Adds in 16 bits, wrapping as the register would.
inline int16_t wrapping_add(int16_t value, int16_t step) {
    return static_cast<int16_t>(static_cast<uint16_t>(value) + static_cast<uint16_t>(step));
}
