/*
 * Reading gathers the fraction as a numerator over a power of ten and rounds down to a tick;
 * writing rounds to hundredths, so a written time need not read back as the same tick.
 */
#include "host/shared/time/virtual_seconds.hpp"

#include <cstdio>

namespace host {
namespace {

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

}  // namespace

std::optional<machine::Tick> parse_virtual_seconds(std::string_view text) {
    constexpr size_t MAX_FRACTION_DIGITS = 9;
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // Both ".5" and "5." are refused.
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return {};
    if (fraction.size() > MAX_FRACTION_DIGITS) return {};

    uint64_t seconds = 0;
    for (const char character : whole) {
        if (!is_digit(character)) return {};
        seconds = seconds * 10 + static_cast<uint64_t>(character - '0');
        // Tested after each digit, so a long run of digits is refused before the sum can overflow.
        if (seconds > MAX_VIRTUAL_SECONDS) return {};
    }
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    for (const char character : fraction) {
        if (!is_digit(character)) return {};
        numerator = numerator * 10 + static_cast<uint64_t>(character - '0');
        denominator *= 10;
    }
    // For "1.25" the fraction is 25 / 100; multiplying first keeps it from dividing to 0.
    return seconds * machine::TICKS_PER_SECOND +
           numerator * machine::TICKS_PER_SECOND / denominator;
}

std::string format_virtual_seconds(machine::Tick tick) {
    // Adding half the divisor first rounds to nearest: 1.996 s gives 200 hundredths, written "2.00
    // s".
    const uint64_t hundredths =
        (tick * 100 + machine::TICKS_PER_SECOND / 2) / machine::TICKS_PER_SECOND;
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%02llu s",
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

}  // namespace host
