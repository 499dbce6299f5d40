/*
 * Converts between note names, semitone numbers and frequencies, and turns a period index into a
 * playback rate. Parsing and naming share one octave rule, with C4 at 60.
 */
#include "tools/compose/note_table.hpp"

#include <cmath>

namespace compose {

std::optional<int> parse_pitch(std::string_view text) {
    // Semitones above C of each letter A..G.
    static constexpr std::array<int, 7> LETTER_SEMITONES = {9, 11, 0, 2, 4, 5, 7};
    if (text.size() < 2 || text.size() > 3 || text[0] < 'A' || text[0] > 'G') return std::nullopt;
    int semitone = LETTER_SEMITONES[static_cast<size_t>(text[0] - 'A')];
    size_t next = 1;
    if (text.size() == 3) {
        if (text[1] == '#') {
            semitone += 1;
        } else if (text[1] == 'b') {
            semitone -= 1;
        } else {
            return std::nullopt;
        }
        next = 2;
    }
    const char octave = text[next];
    if (octave < '0' || octave > '9') return std::nullopt;
    // An accidental may cross the octave: Cb4 gives 5 * 12 - 1 = 59, the same pitch as B3.
    return (octave - '0' + 1) * 12 + semitone;
}

std::string pitch_name(int pitch) {
    static constexpr std::array<const char*, 12> NAMES = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    const int octave = pitch / 12 - 1;
    // Names use sharps only, so Bb2 parses to 46 and comes back as A#2.
    return std::string(NAMES[static_cast<size_t>(pitch % 12)]) + std::to_string(octave);
}

double pitch_frequency_hz(int pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

double playback_rate_hz(int period_index) {
    // The index must be 0 to 35; index 12, period 428, gives about 8355 bytes a second.
    return PERIOD_CLOCK_HZ / PERIODS[static_cast<size_t>(period_index)];
}

}  // namespace compose
