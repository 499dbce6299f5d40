// A score as the composer reads it: instruments, patterns of finished cells and the order in
// which the patterns play. The score reader fills it; the module builder writes it out.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace compose {

inline constexpr int CHANNEL_COUNT = 4;
inline constexpr int ROWS_PER_PATTERN = 64;
inline constexpr int SAMPLE_SLOTS = 31;
inline constexpr int MAX_PATTERNS = 64;
inline constexpr int ORDER_SLOTS = 128;
inline constexpr int TITLE_LENGTH = 20;
inline constexpr int SAMPLE_NAME_LENGTH = 22;
inline constexpr int VOLUME_MAX = 64;
// Speeds of 32 and above are read as tempos by players of the format; scores keep to ticks.
inline constexpr int SPEED_MAX = 31;

// The effects the demo's player implements, by their number in a cell.
enum class Effect : uint8_t {
    none = 0x0,
    volume_slide = 0xA,
    position_jump = 0xB,
    set_volume = 0xC,
    pattern_break = 0xD,
    set_speed = 0xF,
};

// The synthesised sounds an instrument is made of.
enum class Voice : uint8_t {
    bell,
    pluck,
    pulse,
    organ,
    pad,
    bass,
    kick,
    snare,
    hat,
    sleigh,
    woodblock
};

struct Instrument {
    std::string name;
    std::vector<Voice> voices;  // layered and normalised together
    int volume = VOLUME_MAX;    // header volume, 1..64
    int lowest_pitch = 0;       // the pitch played at C-1, period index 0
    int natural_index = 0;      // period index played when the instrument is named alone
    double length_scale = 1.0;  // stretches a one-shot's envelope and length
    int decay = 0;              // volume lost per tick by a held note, 0..15
    int line = 0;
};

struct Cell {
    uint8_t sample = 0;  // 1..31, 0 = none
    uint16_t period = 0;
    Effect effect = Effect::none;
    uint8_t parameter = 0;
};

struct Pattern {
    std::string name;
    int rows = ROWS_PER_PATTERN;  // rows played; a shorter pattern ends with a pattern break
    std::array<std::array<Cell, CHANNEL_COUNT>, ROWS_PER_PATTERN> cells{};
    int line = 0;
};

struct Score {
    std::string title;
    int speed = 6;
    int restart = 127;  // at or beyond the song length, so the song ends at its last order
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;  // only the patterns the order plays, numbered as stored
    std::vector<uint8_t> order;
};

// A fault in a score, with the line it was found on (0 when it concerns the whole score).
class ScoreError : public std::runtime_error {
  public:
    ScoreError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

}  // namespace compose
