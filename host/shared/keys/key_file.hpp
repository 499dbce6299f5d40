// Key files (--keys @FILE, and what --record-keys writes): an optional clock line first,
// "clock HH:MM:SS[.hh]", then the script, one entry a line or several separated by commas.
// Blank lines are nothing; a UTF-8 byte-order mark before the first line is allowed. Read in
// one pass, in time linear in the file's length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/keys/key_script.hpp"
#include "host/shared/time/time_of_day.hpp"

namespace host {

// The largest key file read: a recorded session of a million keys fits in it; a device that
// never ends does not grow the memory past it.
inline constexpr std::size_t KEY_FILE_LIMIT_BYTES = 16 * 1024 * 1024;

struct KeyFile {
    std::optional<TimeOfDay> clock;
    std::vector<ScriptedKey> keys;
    // Empty when the file is good; else "line N: what is wrong", with the form it accepts.
    std::string error;
};
KeyFile parse_key_file(std::string_view text);

// The line a key file starts with: "clock 08:05:09.30".
std::string key_file_clock_line(const TimeOfDay& time);

}  // namespace host
