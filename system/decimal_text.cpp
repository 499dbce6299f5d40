/*
 * Converts between small unsigned numbers and decimal text, one character at a time through far
 * pointers. Parsing builds the value from left to right and moves the caller's pointer as it goes.
 * Formatting gathers the digits in a local buffer first and moves only its own copy of the
 * pointer.
 */
#include "system/decimal_text.hpp"

namespace {

constexpr uint8_t BLANK = 0x20;
constexpr uint8_t COMMA = 0x2C;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint16_t MAX_DIGITS = 5;  // 65535

bool is_separator(uint8_t character) {
    return character == BLANK || character == COMMA || character == CARRIAGE_RETURN;
}

}  // namespace

ParsedByte parse_decimal_byte(platform::FarPtr& position) {
    uint16_t value = 0;
    for (;; position = position + 1) {
        const uint8_t character = platform::peek8(position);
        if (is_separator(character)) {
            return {ParseOutcome::success, static_cast<uint8_t>(value)};
        }
        if (character < '0' || character > '9') {
            return {ParseOutcome::failure, static_cast<uint8_t>(value)};
        }
        const auto tens = static_cast<uint16_t>(value * 10);
        const auto sum = static_cast<uint16_t>(tens + (character - '0'));
        // The value kept is at most 255, so tens is at most 2550 and cannot wrap; after 25, a 6
        // makes 256 and fails with 25 returned.
        if (tens > 255 || sum > 255) return {ParseOutcome::failure, static_cast<uint8_t>(value)};
        value = sum;
    }
}

void format_decimal(uint16_t value, platform::FarPtr destination, int16_t attribute) {
    uint8_t digits[MAX_DIGITS];
    uint16_t count = 0;
    // Digits come out lowest first, 305 as 5, 0, 3, so they are written back from the end; testing
    // last gives 0 its one digit.
    do {
        digits[count++] = static_cast<uint8_t>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);

    const bool as_cells = attribute > 0;
    const auto attribute_byte = static_cast<uint8_t>(attribute);
    const auto put = [&](uint8_t character) {
        platform::poke8(destination, character);
        destination = destination + 1;
        if (as_cells) {
            platform::poke8(destination, attribute_byte);
            destination = destination + 1;
        }
    };
    while (count > 0) put(digits[--count]);
    put(0);
}
