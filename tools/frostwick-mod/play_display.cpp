/*
 * Turns keystrokes into Key values, and the state of play into the short lines shown for it.
 * read_key works on a buffer the caller holds, one step a call, and its result tells how far to
 * move on. The line builders share no state: each makes its text from its arguments alone.
 */
#include "tools/frostwick-mod/play_display.hpp"

#include <cstdio>

namespace frostwick_mod {
namespace {

std::string fitted(std::string line) {
    if (line.size() > STATUS_COLUMNS - 1) line.resize(STATUS_COLUMNS - 1);
    return line;
}

// Drops the fraction and does not roll minutes into hours: 83.9 gives "1:23" and 3700 gives
// "61:40".
std::string clock_of(double seconds) {
    char text[32];
    const auto whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

// `at` must lie inside `bytes`. A result of 0 has added no key, so the same bytes can be read
// again once more have come.
std::size_t read_key(const std::string& bytes, std::size_t at, std::vector<Key>& keys) {
    const char first = bytes[at];
    if (first == '\x1b') {
        // ESC [ C and ESC [ D, or ESC O C and ESC O D in the terminal's application mode.
        if (at + 1 >= bytes.size()) return 0;
        // An escape followed by something else is taken alone, and the next call reads that byte
        // as a key of its own.
        if (bytes[at + 1] != '[' && bytes[at + 1] != 'O') return 1;
        if (at + 2 >= bytes.size()) return 0;
        const char last = bytes[at + 2];
        if (last == 'D') keys.push_back(Key::order_back);
        if (last == 'C') keys.push_back(Key::order_on);
        return 3;
    }
    switch (first) {
        case ' ':
            keys.push_back(Key::pause);
            break;
        case 'p':
        case 'P':
            keys.push_back(Key::previous);
            break;
        case 'n':
        case 'N':
            keys.push_back(Key::next);
            break;
        case '+':
        case '=':
            keys.push_back(Key::louder);
            break;
        case '-':
        case '_':
            keys.push_back(Key::softer);
            break;
        case 'l':
        case 'L':
            keys.push_back(Key::loop);
            break;
        case 'z':
        case 'Z':
            keys.push_back(Key::shuffle);
            break;
        case 'h':
        case 'H':
        case '?':
            keys.push_back(Key::help);
            break;
        case 'q':
        case 'Q':
            keys.push_back(Key::quit);
            break;
        default:
            break;
    }
    return 1;
}

std::string header_line(std::size_t number, std::size_t count, const std::string& title,
                        const std::string& file) {
    std::string name = title;
    // A title of nothing but spaces and dots counts as none. In a file name without a slash, npos
    // + 1 wraps to 0 and the whole name is kept.
    if (name.find_first_not_of(" .") == std::string::npos) {
        name = file.substr(file.find_last_of('/') + 1);
    }
    return fitted(std::to_string(number) + " of " + std::to_string(count) + "  " + name);
}

std::string skips_line(const std::vector<SkippedEffect>& skipped) {
    std::string line = "skips:";
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        // With four effects, "skips: vibrato, arpeggio" is 24 long and ", 2 more" makes it 32. A
        // third, ", portamento", with ", 1 more" would need 44, over the 39 allowed, so the line
        // ends at ", 2 more".
        const std::size_t left = skipped.size() - i - 1;
        const std::string more = left > 0 ? ", " + std::to_string(left) + " more" : "";
        const std::string next = (i == 0 ? " " : ", ") + skipped[i].short_name;
        // Room for this one, and for saying how many are left after it.
        if (line.size() + next.size() + more.size() > STATUS_COLUMNS - 1) {
            // The count includes effect i itself, and the turn before kept room for exactly this
            // text.
            line += (i == 0 ? " " : ", ") + std::to_string(skipped.size() - i) + " more";
            break;
        }
        line += next;
    }
    return fitted(line);
}

std::string status_line(const PlayStatus& status) {
    // A paused module that also loops shows only "paused".
    std::string line = status.paused ? "paused " : (status.looping ? "loop " : "");
    line += "order " + std::to_string(status.position) + "/" + std::to_string(status.song_length) +
            " row " + std::to_string(status.row) + "  " + clock_of(status.elapsed_seconds) + "/" +
            clock_of(status.total_seconds) + "  vol " + std::to_string(status.volume_percent) + "%";
    return fitted(line);
}

std::vector<std::string> key_help_lines() {
    return {
        "keys: space pause, q quit",        "  left/right  one order back/on",
        "  p/n         previous/next file", "  +/-         volume",
        "  l           loop this module",   "  z           shuffle the rest",
        "  h or ?      these keys",
    };
}

}  // namespace frostwick_mod
