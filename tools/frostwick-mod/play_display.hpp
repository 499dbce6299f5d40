// What play shows and which keys it reads: the lines above the status line, the status line
// itself, and the bytes a terminal sends for each key. Everything fits 40 columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/frostwick-mod/module_session.hpp"

namespace frostwick_mod {

inline constexpr int STATUS_COLUMNS = 40;

enum class Key : uint8_t {
    pause,       // space
    order_back,  // left arrow
    order_on,    // right arrow
    previous,    // p
    next,        // n
    louder,      // + (or =)
    softer,      // -
    loop,        // l: this module for ever, or no longer
    shuffle,     // z: the files after this one
    help,        // h or ?
    quit,        // q
};

// Reads the key that starts at `at` in `bytes`: how many bytes it took (a byte that is no key
// is taken and passed over), or 0 when `bytes` ends inside an escape sequence.
std::size_t read_key(const std::string& bytes, std::size_t at, std::vector<Key>& keys);

struct PlayStatus {
    std::size_t file_number = 0;  // counted from 1
    std::size_t file_count = 0;
    uint8_t position = 0;
    uint8_t song_length = 0;
    uint8_t row = 0;
    double elapsed_seconds = 0;
    double total_seconds = 0;
    int volume_percent = 100;
    bool paused = false;
    bool looping = false;
};

// "2 of 5  Title", the file's name standing in for a module with no title.
std::string header_line(std::size_t number, std::size_t count, const std::string& title,
                        const std::string& file);
// "skips: vibrato, arpeggio, 2 more": the effects one pass uses that the player does not
// perform, most rows first.
std::string skips_line(const std::vector<SkippedEffect>& skipped);
// "order 12/40 row 33  1:23/3:40  vol 80%", with "paused" or "loop" ahead of it.
std::string status_line(const PlayStatus& status);
// The keys, a line each.
std::vector<std::string> key_help_lines();

}  // namespace frostwick_mod
