// Note names and the module format's three octaves of periods.
//
// Pitches are semitone numbers in equal temperament with middle C (C4) = 60 and A4 = 69 at
// 440 Hz. A period names a playback rate: the player plays a sample at PERIOD_CLOCK_HZ ÷ period
// bytes a second, so a larger period is a lower note.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace compose {

inline constexpr int PERIOD_COUNT = 36;
inline constexpr double PERIOD_CLOCK_HZ = 3575872.0;

// C-1 (856) to B-3 (113), twelve periods an octave: the table every player of the format
// shares, so notes written with these periods sound the same everywhere.
inline constexpr std::array<uint16_t, PERIOD_COUNT> PERIODS = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Index of C-2 (period 428), the note at which pitched instruments are synthesised.
inline constexpr int DESIGN_INDEX_PITCHED = 12;
// Index of F-3 (period 160, about 22350 bytes a second): drums are synthesised for it, which
// is close to the mixer's own rate, so they play back almost one to one.
inline constexpr int DESIGN_INDEX_DRUM = 29;

// "C4", "F#3", "Bb2": a capital letter A to G, an optional # or b, and an octave 0 to 9.
std::optional<int> parse_pitch(std::string_view text);
std::string pitch_name(int pitch);
double pitch_frequency_hz(int pitch);
double playback_rate_hz(int period_index);

}  // namespace compose
