// The audio stream's resampling filter as integers: RESAMPLER_PHASES + 1 rows of
// RESAMPLER_TAPS coefficients, each row summing to exactly RESAMPLER_TAP_SCALE. Row p holds the
// kernel at offsets p / RESAMPLER_PHASES + RESAMPLER_TAPS / 2 - 1 - j for taps j; row
// RESAMPLER_PHASES - p is row p reversed, so only the rows up to the middle are stored.
// tools/resampler-taps designs it and prints resampler_taps.cpp.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr int RESAMPLER_TAPS = 48;
inline constexpr int RESAMPLER_PHASES = 128;
inline constexpr int32_t RESAMPLER_TAP_SCALE = 65536;

extern const int32_t RESAMPLER_HALF_TABLE[RESAMPLER_PHASES / 2 + 1][RESAMPLER_TAPS];

}  // namespace machine
