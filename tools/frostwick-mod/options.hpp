// frostwick-mod's command line: a command, its files and its options, each number checked
// against its range before any work, with one-line errors for a usage mistake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace frostwick_mod {

enum class Command : uint8_t { none, render, play, trace, info };

// What the song is played through: the mixer's bytes as they are, or the virtual PC's own
// sound device, driven by the player's output engine as the demo drives it.
enum class Through : uint8_t { mixer, speaker, card };

// The kind of sound file render writes, chosen by the output's name (see output_format.hpp).
enum class OutputFormat : uint8_t { wav, raw, flac, ogg, opus, mp3 };

struct Options {
    Command command = Command::none;
    std::vector<std::string> files;
    std::string output;  // render: -o
    OutputFormat format = OutputFormat::wav;
    uint32_t loops = 1;    // render, play
    double seconds = 600;  // render, play: the bound
    bool seconds_given = false;
    uint32_t rate = 0;  // render: 0 = the mixing rate as it stands
    uint16_t bits = 8;  // render
    bool bits_given = false;
    bool raw = false;                  // render: headerless frames, whatever the output's name
    Through through = Through::mixer;  // render, play
    bool loop_forever = false;         // play
    bool shuffle = false;              // play
    uint32_t start_order = 0;          // render, play: the order position to start at
    uint32_t ticks = 30000;            // trace
    bool help = false;
    bool version = false;
};

inline constexpr double DEFAULT_SECONDS = 600;
inline constexpr double MIN_SECONDS = 0.02;
inline constexpr double MAX_SECONDS = 86400;
inline constexpr uint32_t MAX_LOOPS = 1000;
inline constexpr uint32_t MAX_TICKS = 100000000;
inline constexpr uint32_t MAX_ORDER = 127;

// The parsed line, or the usage error in one line (without the program's name). A first word
// that is no command but names a file (or looks like a file's name) is a file to play.
struct Parsed {
    Options options;
    std::optional<std::string> error;
};
Parsed parse_options(const std::vector<std::string>& arguments);

// The help text, wrapped to 80 columns: the whole tool's, or one command's.
std::string help_text(Command command);

}  // namespace frostwick_mod
