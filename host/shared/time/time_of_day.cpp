/*
 * Takes the text apart by position: the first colon ends the hour, and the length of what follows
 * decides whether hundredths are present. Digits are checked before any field is converted, ranges
 * last, and a failure at any step gives an empty optional.
 */
#include "host/shared/time/time_of_day.hpp"

namespace host {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char character : text) {
        if (character < '0' || character > '9') return false;
    }
    return true;
}

uint8_t two_digit_value(std::string_view text) {
    uint8_t value = 0;
    for (const char character : text) value = static_cast<uint8_t>(value * 10 + (character - '0'));
    return value;
}

}  // namespace

std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
    const size_t first_colon = text.find(':');
    if (first_colon == std::string_view::npos) return {};
    const std::string_view hour = text.substr(0, first_colon);
    const std::string_view rest = text.substr(first_colon + 1);
    // Only "MM:SS" or "MM:SS.hh" can fit these lengths, so the fixed offsets below stay inside the
    // text.
    if (rest.size() != 5 && rest.size() != 8) return {};
    const std::string_view minute = rest.substr(0, 2);
    const std::string_view second = rest.substr(3, 2);
    if (rest[2] != ':' || (rest.size() == 8 && rest[5] != '.')) return {};
    const std::string_view hundredths = rest.size() == 8 ? rest.substr(6, 2) : "00";
    // An empty hour, as in ":10:00", fails in all_digits; two_digit_value itself checks nothing.
    if (hour.size() > 2 || !all_digits(hour) || !all_digits(minute) || !all_digits(second) ||
        !all_digits(hundredths)) {
        return {};
    }
    const TimeOfDay time{two_digit_value(hour), two_digit_value(minute), two_digit_value(second),
                         two_digit_value(hundredths)};
    if (time.hour > 23 || time.minute > 59 || time.second > 59) return {};
    return time;
}

}  // namespace host
