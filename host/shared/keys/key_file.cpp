/*
 * Reads a key file line by line into an optional clock time and a list of keys, and writes the
 * clock line for one. Each line is trimmed, then taken as blank, as a clock line or as entries
 * separated by commas, which read_key_entry checks one at a time. The first problem stops the
 * reading and comes back with its line number. Keys stay in file order; nothing here sorts them by
 * time.
 */
#include "host/shared/keys/key_file.hpp"

#include <cstdio>

namespace host {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view CLOCK_WORD = "clock";
constexpr std::string_view CLOCK_FORM = "'clock HH:MM:SS[.hh]'";

bool is_blank(char character) {
    // The carriage return counts as a blank, so lines ending in CR LF read like those ending in
    // LF.
    return character == ' ' || character == '\t' || character == '\r';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A line that is a clock line: the word, then a blank or nothing.
bool is_clock_line(std::string_view line) {
    // The character after the word is checked too, so "clocks" is read as a key entry and refused
    // as one.
    return line.starts_with(CLOCK_WORD) &&
           (line.size() == CLOCK_WORD.size() || is_blank(line[CLOCK_WORD.size()]));
}

std::string at_line(std::size_t number, std::string_view what) {
    std::string message = "line ";
    message += std::to_string(number);
    message += ": ";
    message += what;
    return message;
}

}  // namespace

KeyFile parse_key_file(std::string_view text) {
    KeyFile file;
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    bool anything_yet = false;  // a clock line may only be the first line with anything on it
    std::size_t number = 0;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = trim_blanks(text.substr(line_start, line_end - line_start));
        // After a last line without a newline this is one past the size, which ends the loop; a
        // final newline adds no extra line.
        line_start = line_end + 1;
        // Blank lines are counted as well, so the number matches what an editor shows.
        ++number;
        if (line.empty()) continue;

        if (is_clock_line(line)) {
            if (anything_yet) {
                file.error = at_line(number, "a clock line comes only first, before the keys, as " +
                                                 std::string(CLOCK_FORM));
                break;
            }
            anything_yet = true;
            const std::string_view time = trim_blanks(line.substr(CLOCK_WORD.size()));
            file.clock = parse_time_of_day(time);
            if (!file.clock) {
                std::string what = "the clock line's ";
                what += quoted_for_message(time);
                what += " is not a time of day; the line is ";
                what += CLOCK_FORM;
                what += " (hours 0 to 23)";
                file.error = at_line(number, what);
                break;
            }
            continue;
        }
        anything_yet = true;
        // One entry, or several separated by commas.
        std::size_t entry_start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', entry_start);
            ScriptedKey key;
            // Without a comma the length is still huge, and substr cuts it to the rest of the
            // line. After a trailing comma the entry is empty, which read_key_entry refuses.
            const std::string problem =
                read_key_entry(line.substr(entry_start, comma - entry_start), key);
            if (!problem.empty()) {
                file.error = at_line(number, problem);
                break;
            }
            file.keys.push_back(key);
            if (comma == std::string_view::npos) break;
            entry_start = comma + 1;
        }
        // The break above leaves only the entry loop; this one leaves the line loop.
        if (!file.error.empty()) break;
    }
    // A bad file gives nothing but its error: the keys and clock read before the bad line are
    // dropped.
    if (!file.error.empty()) {
        file.keys.clear();
        file.clock.reset();
    }
    return file;
}

std::string key_file_clock_line(const TimeOfDay& time) {
    char line[32];
    std::snprintf(line, sizeof line, "clock %02u:%02u:%02u.%02u", unsigned{time.hour},
                  unsigned{time.minute}, unsigned{time.second}, unsigned{time.hundredths});
    return line;
}

}  // namespace host
