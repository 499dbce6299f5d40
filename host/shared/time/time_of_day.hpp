// A time of day as the command line and the page's query string write it: the moment the
// virtual PC's clock starts at.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct TimeOfDay {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// "HH:MM:SS" or "HH:MM:SS.hh" (hours 0-23, one or two digits; the rest two digits each).
std::optional<TimeOfDay> parse_time_of_day(std::string_view text);

}  // namespace host
