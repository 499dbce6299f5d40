// The instrument sounds, synthesised by our own code into signed 8-bit samples.
//
// Pitched voices are made for C-2 (period 428), sounding the instrument's lowest pitch plus an
// octave; drums are made for F-3 (period 160). A looped voice is one seamless loop of whole
// cycles from its first byte to its last, so that it loops the same in any player; a one-shot
// voice carries its own envelope and fades to silence at its end. Noise comes from a seeded
// generator: the same instrument always gives the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/compose/score.hpp"

namespace compose {

// The longest sample the format's 16-bit word count and the player's byte count both hold.
inline constexpr size_t SAMPLE_BYTES_MAX = 65534;

struct VoiceTraits {
    std::string_view name;
    bool drum;       // unpitched, made for F-3
    bool looped;     // one loop of whole cycles; otherwise a one-shot
    double seconds;  // a one-shot's length at the rate it is made for
};

std::optional<Voice> voice_by_name(std::string_view name);
const VoiceTraits& voice_traits(Voice voice);

struct SampleData {
    std::vector<int8_t> bytes;  // even length, peak at full scale
    bool looped = false;
};

// The sample of one instrument; slot (1..31) seeds its noise. Throws ScoreError (at the
// instrument's line) if the sample would be too long for the format.
SampleData synthesise(const Instrument& instrument, int slot);

}  // namespace compose
